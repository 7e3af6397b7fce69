// libFuzzer target over glyph-program fonts: the module's decoder, scaling and fitting, and the
// FreeType font drawing the glyphs plain and outlined (built and run by scripts/fuzz.sh). GL is
// stubbed: the atlas's uploads are not what is tested here.
#include "tests/fuzz/GlyphProgramFuzzTarget.h"

#include "tests/fuzz/FontFuzzSetup.h"

#include <string>

namespace
{
std::string g_fontPath;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_fontPath = kite::test::prepareFontFuzz("/tmp/kite-glyph-program-fuzz-XXXXXX");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return kite::test::glyphProgramFuzzOneInput(data, size, g_fontPath);
}
