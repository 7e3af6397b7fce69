// Writes the starting corpus of a fuzz target: fuzz_seeds TARGET FOLDER. The seeds are those the replay
// of the ordinary test run starts from (FuzzSeedSets.h), with those kept for the campaign alone.
#include "tests/fuzz/FuzzSeedSets.h"

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: %s TARGET FOLDER\n", argv[0]);
        return 2;
    }
    const std::string target = argv[1];
    const auto seeds = kite::test::fuzzSeeds(target, KITE_FUZZ_SOURCE_DIR);
    if (!seeds)
    {
        std::fprintf(stderr, "no seeds for target %s\n", target.c_str());
        return 2;
    }
    for (const kite::test::FuzzSeed& seed : *seeds)
    {
        if (seed.bytes.empty())
        {
            std::fprintf(stderr, "the seed %s could not be made\n", seed.name.c_str());
            return 1;
        }
        std::ofstream out(std::string(argv[2]) + "/" + seed.name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(seed.bytes.data()), static_cast<std::streamsize>(seed.bytes.size()));
        if (!out)
        {
            std::fprintf(stderr, "cannot write %s\n", seed.name.c_str());
            return 1;
        }
    }
    std::printf("%zu seeds for %s\n", seeds->size(), target.c_str());
    return 0;
}
