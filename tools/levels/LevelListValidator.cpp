// The question-list checks: structure, answer alphabet and rows, key count, pictures, repeats.
#include "tools/levels/LevelListValidator.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <set>

namespace kite::tools
{
namespace
{
// Checks a parsed question list and gathers problems instead of stopping at the first.
// validateLevelList returns early when the list as a whole is unusable, then walks the questions
// in order. A string answer goes through checkAnswer, and only one that added no problem is
// compared with earlier answers and, at index 0, measured by checkFirstQuestion. The pictures of a
// question are checked whatever its answer's result was, by name first and then through the
// caller's imageExists. The helpers share nothing but the problems vector handed to them.
bool isPictureName(const std::string& name)
{
    const std::string suffix = ".png";
    // The length test rejects a bare ".png" and also keeps the unsigned subtraction from wrapping
    // on shorter names.
    if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    // For "1f600.png" (9 characters) this visits indexes 0 to 4. Upper-case hex such as
    // "1F600.png" and joined names holding "-" are refused.
    for (size_t i = 0; i + suffix.size() < name.size(); ++i)
    {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

std::string upperCased(std::string text)
{
    // Only ASCII letters change; bytes of accented UTF-8 letters stay as they are and later fail
    // the alphabet check.
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Checks one answer; returns its letters (space and gaps removed) through `letters`.
void checkAnswer(int index, const std::string& raw, std::vector<LevelListProblem>& problems,
                 std::string& letters)
{
    auto fail = [&](const std::string& message) { problems.push_back({index, message}); };
    const std::string answer = upperCased(raw);
    if (answer.empty())
    {
        fail("the answer is empty");
        return;
    }
    for (char c : answer)
    {
        if (!((c >= 'A' && c <= 'Z') || c == ' ' || c == '^'))
        {
            fail("the answer \"" + raw + "\" holds a character other than A-Z, one space and \"^\"");
            // Stops at the first bad character, so an answer yields one such problem however many
            // it holds.
            return;
        }
    }
    const size_t space = answer.find(' ');
    // The one space is the row break, so an answer has at most two rows.
    if (space != std::string::npos && answer.find(' ', space + 1) != std::string::npos)
    {
        fail("the answer \"" + raw + "\" has more than one space (further gaps are written \"^\")");
        return;
    }
    std::vector<std::string> rows;
    // "AB CD" gives "AB" and "CD"; a space at either end leaves an empty string, which the loop
    // below reports.
    if (space == std::string::npos)
        rows = {answer};
    else
        rows = {answer.substr(0, space), answer.substr(space + 1)};
    for (const std::string& row : rows)
    {
        // This must come before front() and back(), which are undefined on an empty string.
        if (row.empty())
        {
            fail("the answer \"" + raw + "\" has an empty row");
            return;
        }
        if (row.front() == '^' || row.back() == '^')
        {
            fail("the answer \"" + raw + "\" has a \"^\" at the edge of a row");
            return;
        }
        // Gaps take up places, so "AB^CD" uses five places for four letters. There is no return
        // here: the other row and the letter total are still checked.
        if (static_cast<int>(row.size()) > LevelListLimits::kMaxRowPlaces)
            fail("the row \"" + row + "\" has " + std::to_string(row.size()) + " places; at most " +
                 std::to_string(LevelListLimits::kMaxRowPlaces) + " fit the screen");
        for (char c : row)
            if (c != '^')
                letters += c;
    }
    // Counts the letters of both rows together, without "^". After an early return above, letters
    // may be empty or partial, so it is meaningful only when no problem was added.
    if (static_cast<int>(letters.size()) > LevelListLimits::kMaxLetters)
        fail("the answer \"" + raw + "\" has " + std::to_string(letters.size()) + " letters; the keys hold " +
             std::to_string(LevelListLimits::kMaxLetters));
}

void checkFirstQuestion(const std::string& letters, std::vector<LevelListProblem>& problems)
{
    // Both limits must hold: "BANANA" has six letters but three different ones and passes, while
    // eight letters with seven different ones fail.
    const std::set<char> distinct(letters.begin(), letters.end());
    if (static_cast<int>(letters.size()) > LevelListLimits::kFirstQuestionMaxLetters ||
        static_cast<int>(distinct.size()) > LevelListLimits::kFirstQuestionMaxDistinctLetters)
        problems.push_back({0, "the first question teaches the hints: its answer must be short (at most " +
                                   std::to_string(LevelListLimits::kFirstQuestionMaxLetters) + " letters, " +
                                   std::to_string(LevelListLimits::kFirstQuestionMaxDistinctLetters) +
                                   " different ones) so filler keys can be removed"});
}
} // namespace

std::vector<LevelListProblem> validateLevelList(std::string_view json,
                                                const std::function<bool(const std::string&)>& imageExists)
{
    std::vector<LevelListProblem> problems;
    rapidjson::Document document;
    // Iterative: a deeply nested file cannot overflow the stack.
    document.Parse<rapidjson::kParseIterativeFlag>(json.data(), json.size());
    if (document.HasParseError())
    {
        // Index -1 makes describe print the message without a question number.
        problems.push_back({-1, std::string("not JSON: ") +
                                    rapidjson::GetParseError_En(document.GetParseError()) + " at offset " +
                                    std::to_string(document.GetErrorOffset())});
        return problems;
    }
    if (!document.IsArray())
    {
        problems.push_back({-1, "the list is not a JSON array"});
        return problems;
    }
    // Empty() may be asked of an array only, so it follows the IsArray check.
    if (document.Empty())
    {
        problems.push_back({-1, "the list holds no question"});
        return problems;
    }

    std::set<std::string> seenAnswers;
    for (rapidjson::SizeType i = 0; i < document.Size(); ++i)
    {
        const int index = static_cast<int>(i);
        const rapidjson::Value& question = document[i];
        if (!question.IsObject())
        {
            problems.push_back({index, "the question is not an object"});
            continue;
        }
        // FindMember needs an object, hence the check above, and returns MemberEnd for a missing
        // key, which must be ruled out before the value is read.
        const auto answer = question.FindMember("answer");
        if (answer == question.MemberEnd() || !answer->value.IsString())
        {
            problems.push_back({index, "\"answer\" is missing or not a string"});
        }
        else
        {
            // Taking the length keeps an embedded null character in the string, so it fails the
            // alphabet check instead of cutting the answer short.
            const std::string raw(answer->value.GetString(), answer->value.GetStringLength());
            std::string letters;
            // checkAnswer returns no status; an unchanged problem count is how its success is
            // recognised.
            const size_t before = problems.size();
            checkAnswer(index, raw, problems, letters);
            if (problems.size() == before)
            {
                // Case and the kind of gap do not make answers different: "ab^cd" and "AB CD" both
                // become the key "AB CD".
                std::string key = upperCased(raw);
                for (char& c : key)
                    if (c == '^')
                        c = ' ';
                if (!seenAnswers.insert(key).second)
                    problems.push_back({index, "the answer \"" + raw + "\" repeats an earlier one"});
                if (index == 0)
                    checkFirstQuestion(letters, problems);
            }
        }

        const auto images = question.FindMember("images");
        if (images == question.MemberEnd() || !images->value.IsArray())
        {
            problems.push_back({index, "\"images\" is missing or not an array"});
            continue;
        }
        const rapidjson::SizeType count = images->value.Size();
        // No continue here, so with too many pictures each name is still checked; an empty array
        // simply skips the loop.
        if (count < 1 || count > static_cast<rapidjson::SizeType>(LevelListLimits::kMaxImages))
            problems.push_back({index, "\"images\" holds " + std::to_string(count) + " pictures; 1 to " +
                                           std::to_string(LevelListLimits::kMaxImages) + " fit the holder"});
        for (const rapidjson::Value& image : images->value.GetArray())
        {
            if (!image.IsString())
            {
                problems.push_back({index, "a picture name is not a string"});
                continue;
            }
            const std::string name(image.GetString(), image.GetStringLength());
            // The name's form is tested first, so imageExists receives only hex digits followed by
            // ".png", without any folder part.
            if (!isPictureName(name))
                problems.push_back(
                    {index, "the picture \"" + name +
                                "\" is not named by a lower-case hex code point and \".png\""});
            else if (!imageExists(name))
                problems.push_back({index, "the picture \"" + name + "\" is not in the emoji folder"});
        }
    }
    return problems;
}

std::string describe(const LevelListProblem& problem)
{
    if (problem.question < 0)
        return problem.message;
    // The index counts from zero, so the first entry of the array prints as "question 0".
    return "question " + std::to_string(problem.question) + ": " + problem.message;
}
} // namespace kite::tools
