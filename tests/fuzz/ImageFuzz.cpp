// libFuzzer target over the image entry (every format, plain or gzip/KTZ-wrapped) (built and run by
// scripts/fuzz.sh).
#include "tests/fuzz/ImageFuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return kite::test::imageFuzzOneInput(data, size);
}
