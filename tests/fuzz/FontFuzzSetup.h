// Start-up shared by the libFuzzer targets that read font files: a scratch folder for the fuzzed
// file, stubbed GL and the director.
#pragma once

#include "bench/StubGL.h"
#include "kite/director/Director.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace kite::test
{
// The font file goes to a scratch folder: KITE_DATA_DIR when set (the script makes one), else a new
// folder under /tmp made from `scratchPattern` (ending in XXXXXX). Returns the path to write to.
inline std::string prepareFontFuzz(std::string scratchPattern)
{
    const char* given = std::getenv("KITE_DATA_DIR");
    std::string folder;
    if (given && *given)
    {
        folder = given;
    }
    else
    {
        const char* made = ::mkdtemp(scratchPattern.data());
        if (!made)
        {
            std::abort();
        }
        folder = made;
    }
    kite::bench::installStubGL();
    kite::Director::getInstance();
    return folder + "/fuzzed.ttf";
}
} // namespace kite::test
