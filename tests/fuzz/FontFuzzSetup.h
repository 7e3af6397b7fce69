// Start-up shared by the libFuzzer targets that read font files: a scratch folder for the fuzzed
// file, stubbed GL and the director.
#pragma once

#include "bench/StubGL.h"
#include "kite/director/Director.h"
#include "tests/fuzz/FuzzScratch.h"

#include <string>
#include <utility>

namespace kite::test
{
// The font file goes to the scratch folder (fuzzScratchFolder). Returns the path to write to.
inline std::string prepareFontFuzz(std::string scratchPattern)
{
    const std::string folder = fuzzScratchFolder(std::move(scratchPattern));
    kite::bench::installStubGL();
    kite::Director::getInstance();
    return folder + "/fuzzed.ttf";
}
} // namespace kite::test
