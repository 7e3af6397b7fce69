// libFuzzer target over glyph-program fonts: the module's decoder, scaling and fitting, and the
// FreeType font drawing the glyphs plain and outlined (built and run by scripts/fuzz.sh). GL is
// stubbed: the atlas's uploads are not what is tested here.
#include "tests/fuzz/GlyphProgramFuzzTarget.h"

#include "bench/StubGL.h"
#include "kite/director/Director.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace
{
std::string g_fontPath;
} // namespace

// The font file goes to a scratch folder: KITE_DATA_DIR when set (the script makes one), else a new
// folder under /tmp.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* given = std::getenv("KITE_DATA_DIR");
    std::string folder;
    if (given && *given)
    {
        folder = given;
    }
    else
    {
        char pattern[] = "/tmp/kite-glyph-program-fuzz-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (!made)
        {
            std::abort();
        }
        folder = made;
    }
    g_fontPath = folder + "/fuzzed.ttf";
    kite::bench::installStubGL();
    kite::Director::getInstance();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return kite::test::glyphProgramFuzzOneInput(data, size, g_fontPath);
}
