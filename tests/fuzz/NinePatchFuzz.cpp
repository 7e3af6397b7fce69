// libFuzzer target over the nine-patch parser over decoded images (built and run by scripts/fuzz.sh).
#include "tests/fuzz/ImageFuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return kite::test::ninePatchFuzzOneInput(data, size);
}
