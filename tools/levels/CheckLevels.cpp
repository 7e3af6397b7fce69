// kite_check_levels LEVELS_JSON EMOJI_DIR: prints every problem of the question list; exit 1 when any.
#include "tools/levels/LevelListValidator.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

// Exits with 2 for wrong usage, 1 for an unreadable list or any problem found, and 0 otherwise.
int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: kite_check_levels LEVELS_JSON EMOJI_DIR\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in)
    {
        std::cerr << "cannot read " << argv[1] << "\n";
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    const std::filesystem::path emojis = argv[2];
    // The validator gets the text and a way to ask whether a picture exists, so it needs no
    // knowledge of the directory. A directory with the right name does not count as a picture.
    const auto problems = kite::tools::validateLevelList(
        text.str(), [&](const std::string& name) { return std::filesystem::is_regular_file(emojis / name); });
    for (const auto& problem : problems)
        std::cerr << argv[1] << ": " << kite::tools::describe(problem) << "\n";
    return problems.empty() ? 0 : 1;
}
