// Writes the starting corpus of a fuzz target: fuzz_seeds (image | tga | ninepatch | bmfont | font |
// glyphprogram) FOLDER. The seeds are the same files the suite's seed runs use, made by the image libraries
// and by hand.
#include "tests/fuzz/TextFuzzSeeds.h"
#include "tests/support/GlyphProgramFonts.h"
#include "tests/support/ImageFixtures.h"

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: %s (image | tga | ninepatch | bmfont | font | glyphprogram) FOLDER\n",
                     argv[0]);
        return 2;
    }
    const std::string target = argv[1];
    std::vector<kite::test::Seed> seeds;
    if (target == "image")
    {
        seeds = kite::test::imageSeeds();
    }
    else if (target == "tga")
    {
        seeds = kite::test::tgaSeeds();
    }
    else if (target == "ninepatch")
    {
        seeds = kite::test::ninePatchSeeds();
    }
    else if (target == "bmfont" || target == "font")
    {
        for (const auto& [name, bytes] :
             target == "font" ? kite::test::fontSeeds() : kite::test::bmFontSeeds())
        {
            seeds.emplace_back(name, kite::test::Bytes(bytes.begin(), bytes.end()));
        }
    }
    else if (target == "glyphprogram")
    {
        for (const auto& [name, bytes] : kite::test::glyphProgramSeeds())
        {
            seeds.emplace_back(name, kite::test::Bytes(bytes.begin(), bytes.end()));
        }
    }
    else
    {
        std::fprintf(stderr, "no seeds for target %s\n", target.c_str());
        return 2;
    }
    for (const kite::test::Seed& seed : seeds)
    {
        std::ofstream out(std::string(argv[2]) + "/" + seed.first, std::ios::binary);
        out.write(reinterpret_cast<const char*>(seed.second.data()),
                  static_cast<std::streamsize>(seed.second.size()));
        if (!out)
        {
            std::fprintf(stderr, "cannot write %s\n", seed.first.c_str());
            return 1;
        }
    }
    std::printf("%zu seeds for %s\n", seeds.size(), target.c_str());
    return 0;
}
