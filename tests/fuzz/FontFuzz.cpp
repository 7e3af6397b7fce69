// libFuzzer target over font files: FontFreeType::create and glyph preparation into atlases, plain,
// as distance fields and outlined (built and run by scripts/fuzz.sh). GL is stubbed: the atlas's
// uploads are not what is tested here.
#include "tests/fuzz/TextFuzzTargets.h"

#include "tests/fuzz/FontFuzzSetup.h"

#include <string>

namespace
{
std::string g_fontPath;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_fontPath = kite::test::prepareFontFuzz("/tmp/kite-font-fuzz-XXXXXX");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return kite::test::fontFuzzOneInput(data, size, g_fontPath);
}
