// libFuzzer target over the TGA loader (built and run by scripts/fuzz.sh).
#include "tests/fuzz/ImageFuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return kite::test::tgaFuzzOneInput(data, size);
}
