// Writes the starting corpus of a fuzz target: fuzz_seeds (image | tga | ninepatch | bmfont | font |
// glyphprogram | web) FOLDER. The seeds are the same files the suite's seed runs use, made by the image
// libraries and by hand; the web target's are pages nested tens of thousands of levels deep, in their
// elements or their style, one of thousands of small pages each with its own style sheet, pages importing
// themselves, thousands of floats, and text in lists left open thousands deep, in the target's repeated
// form.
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
        std::fprintf(stderr,
                     "usage: %s (image | tga | ninepatch | bmfont | font | glyphprogram | web) FOLDER\n",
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
    else if (target == "web")
    {
        // 0xFE, a repeat count, then head, unit and tail parted by NUL bytes.
        const auto repeated = [](const char* name, unsigned count, const std::string& head,
                                 const std::string& unit, const std::string& tail)
        {
            std::string bytes{'\xFE', static_cast<char>(count & 0xFF), static_cast<char>(count >> 8)};
            bytes += head + '\0' + unit + '\0' + tail;
            return kite::test::Seed(name, kite::test::Bytes(bytes.begin(), bytes.end()));
        };
        seeds = {
            repeated("deep-div.html", 20000, "<body>", "<div>", "text"),
            repeated("deep-b.html", 50000, "", "<b>", "text"),
            repeated("deep-list.html", 20000, "", "<ul><li>", "text"),
            repeated("deep-table.html", 5000, "", "<table><tr><td>", "text"),
            repeated("deep-inline-block.html", 60, "", "<span style=\"display:inline-block\">", "text"),
            repeated("styled-copies.html", 2200, "<body>",
                     "<div class=\"card\"><style>.theme .card p span{color:#eee} .wide div div p{margin:0} "
                     "main .card ul li{list-style-type:square} .print div span em{color:black}</style>"
                     "<p class=\"title\"><b>Copy</b> <em>one</em></p><p><span>A page of its own</span></p>"
                     "<ul><li><a href=\"#a\">first</a></li><li><span>second</span></li></ul>",
                     "text"),
            // Style nested tens of thousands deep: selectors, blocks, a linked sheet (the page itself, read
            // as one; a comment to the page) and a style attribute.
            repeated("deep-not.html", 50000, "<style>p", ":not(",
                     "a{color:red} p{height:50px}</style><p>text"),
            repeated("deep-media.html", 30000, "<style>", "@media all{", "p{color:red}</style><p>text"),
            repeated("deep-media-linked.html", 65000,
                     "<link rel=\"stylesheet\" href=\"https://fuzz.test/sheet.css\"><!--{}", "@media all{",
                     "p{color:red}-->"),
            repeated("deep-style-attribute.html", 50000, "<p style=\"color:", "rgb(", "\">text"),
            // Sheets importing themselves and one another, many times over.
            repeated("import-cycle.html", 1, "@import \"a.css\"; @import url(b.css);",
                     "<style>@import 'https://fuzz.test/a.css';</style>", "<p>text</p>"),
            repeated("imports-many-times.html", 100, "<style>@import 'https://fuzz.test/a.css';</style>{}",
                     "@import \"a.css\";@import \"b.css\";@import url(c.css);@import url('d.css');",
                     "<p>text</p>"),
            repeated("floats-left.html", 4000, "<style>i{float:left;width:9px;height:9px}</style>", "<i></i>",
                     "text"),
            repeated("floats-right.html", 4000, "<style>i{float:right;width:9px;height:9px}</style>",
                     "<i></i>", "text"),
            repeated(
                "open-lists.html", 1024, "",
                "<ul><li>Every question shows a film in a row of emoji. Type the title with the letter keys; "
                "a hint opens a letter or removes the keys that are not in the answer. Coins pay for hints "
                "and come from daily rewards and solved questions. A question solved without a hint pays "
                "twice. The longer lists of questions open as the player solves the earlier ones, and every "
                "list keeps its own progress. Sounds and music can be turned off in the settings. ",
                "text"),
        };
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
