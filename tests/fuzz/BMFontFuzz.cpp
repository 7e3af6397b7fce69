// libFuzzer target over the bitmap-font description parser, text and binary (built and run by
// scripts/fuzz.sh).
#include "tests/fuzz/TextFuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return kite::test::bmFontFuzzOneInput(data, size);
}
