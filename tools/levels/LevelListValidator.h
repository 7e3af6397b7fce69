// Checks a question list ("levels.json") against what the game scene can lay out: letters, rows, keys,
// pictures. Shared by the tool that checks the list before it is committed and by the resource tests.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kite::tools
{
struct LevelListProblem
{
    int question = -1; // index of the question at fault, -1 for the list as a whole
    std::string message;
};

struct LevelListLimits
{
    // The scene has twenty keys.
    static constexpr int kMaxLetters = 20;
    // Places sit 76.66 apart around x 400: an eleventh would leave the 800-wide area.
    static constexpr int kMaxRowPlaces = 10;
    static constexpr int kMaxImages = 6;
    // The tutorial's remove step needs filler keys whose letter is not in the first answer.
    static constexpr int kFirstQuestionMaxLetters = 8;
    static constexpr int kFirstQuestionMaxDistinctLetters = 6;
};

// Every problem of the list, in question order; empty when the list is sound. `imageExists` answers
// whether a picture name (as written in "images") is present under the emoji folder.
std::vector<LevelListProblem> validateLevelList(std::string_view json,
                                                const std::function<bool(const std::string&)>& imageExists);

// "question 12: ..." or the bare message for list-wide problems.
std::string describe(const LevelListProblem& problem);
} // namespace kite::tools
