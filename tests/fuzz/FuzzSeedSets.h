// The starting inputs of every fuzz target, shared by fuzz_seeds (the campaign's corpus) and fuzz_replay
// (the ordinary test run): made in the process by the image and sound libraries, minizip and by hand, or
// read from the project's own files. Plain C++ over those libraries, so neither program needs the engine
// to make them.
#pragma once

#include "tests/support/ImageFixtures.h"

#include <optional>
#include <string>
#include <vector>

namespace kite::test
{
struct FuzzSeed
{
    std::string name;
    Bytes bytes;
    // Takes seconds under the ordinary run's sanitizers: only the clang campaign starts from it.
    bool campaignOnly = false;
};

// The target's seeds; none for a name that is no target. `sourceRoot` is the project's folder.
std::optional<std::vector<FuzzSeed>> fuzzSeeds(const std::string& target, const std::string& sourceRoot);
} // namespace kite::test
