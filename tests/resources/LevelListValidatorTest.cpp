// The question-list validator: a sound list passes, and each kind of bad list is caught at its question.
#include "tools/levels/LevelListValidator.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <set>
#include <string>

namespace
{
using kite::tools::validateLevelList;

// Feeds hand-written JSON to validateLevelList and checks the problems it returns. One test
// expects none from a list that sits at the allowed limits. The other runs once per BadList row
// and looks for a problem that carries both the row's question index and its piece of message.
// Most rows build their list with listOf, which puts a good question at index 0 and the entry
// under test at index 1.
const std::set<std::string> kPictures = {"1f988.png", "1f30a.png", "2b50.png"};

// Answers the validator's picture lookups from kPictures, so the tests need no image files. A
// well-formed name outside the set, such as 1f600.png, leads to the "not in the emoji folder"
// report.
bool pictureExists(const std::string& name)
{
    return kPictures.count(name) > 0;
}

// A first question that teaches the hints well, so the cases below only fault what they mean to.
const std::string kFirst = R"({"answer": "JAWS", "images": ["1f988.png", "1f30a.png"]})";

// Splices raw text, so the argument may be malformed on purpose or hold several questions
// separated by commas, as the sound list does.
std::string listOf(const std::string& second)
{
    return "[" + kFirst + ", " + second + "]";
}

TEST(LevelListValidator, SoundListHasNoProblem)
{
    // A space splits an answer into two rows and ^ is a gap that takes a place within a row. These
    // entries reach the limits: six pictures with repeats, and two rows of ten places with twenty
    // letters in all. Lower case is accepted too.
    const std::string list = listOf(R"({"answer": "the lion^king", "images": ["2b50.png"]},
        {"answer": "STAR^WARS NEW^HOPE", "images": ["2b50.png", "1f30a.png", "1f988.png", "2b50.png", "1f30a.png", "1f988.png"]},
        {"answer": "ABCDEFGHIJ KLMNOPQRST", "images": ["2b50.png"]})");
    const auto problems = validateLevelList(list, pictureExists);
    for (const auto& problem : problems)
        ADD_FAILURE() << kite::tools::describe(problem);
}

// One row of the table. The text in what also becomes the test's name, so it must stay distinct
// from the others once punctuation is replaced.
struct BadList
{
    const char* what;
    std::string json;
    int question;        // where the fault is reported (-1: the list)
    const char* message; // a piece of the report
};

// gtest finds this by its name and signature; without it, a parameter would be printed as raw
// bytes.
void PrintTo(const BadList& bad, std::ostream* os)
{
    *os << bad.what;
}

class LevelListValidatorBadList : public testing::TestWithParam<BadList>
{
};

TEST_P(LevelListValidatorBadList, IsReportedAtItsQuestion)
{
    const BadList& bad = GetParam();
    const auto problems = validateLevelList(bad.json, pictureExists);
    // Must be fatal, because the failure message below calls front(), which needs at least one
    // problem.
    ASSERT_FALSE(problems.empty()) << bad.what;
    // Searches the whole report, since one list can break several rules: "ABCDEFGHIJ KLMNO^PQRSTU"
    // has 21 letters, but its second row also takes 5 + 1 + 6 = 12 places.
    bool found = false;
    for (const auto& problem : problems)
        found = found ||
                (problem.question == bad.question && problem.message.find(bad.message) != std::string::npos);
    EXPECT_TRUE(found) << bad.what << ": first report was " << kite::tools::describe(problems.front());
}

// Rows that fault the first question, or need three questions, write out the whole array instead
// of using listOf. "THE^LION KING" and "THE LION^KING" share the letters THELIONKING, so the later
// one, at index 2, is the repeat. The million open brackets check that deep nesting ends in a
// report and not in a stack overflow.
INSTANTIATE_TEST_SUITE_P(
    Table, LevelListValidatorBadList,
    testing::Values(
        BadList{"not JSON", "[{\"answer\": ", -1, "not JSON"},
        BadList{"a million nested arrays", std::string(1000000, '['), -1, "not JSON"},
        BadList{"root is an object", R"({"answer": "JAWS", "images": ["1f988.png"]})", -1,
                "not a JSON array"},
        BadList{"empty list", "[]", -1, "no question"},
        BadList{"question is a string", listOf(R"("JAWS")"), 1, "not an object"},
        BadList{"no answer", listOf(R"({"images": ["2b50.png"]})"), 1, "\"answer\""},
        BadList{"answer is a number", listOf(R"({"answer": 7, "images": ["2b50.png"]})"), 1, "\"answer\""},
        BadList{"no images", listOf(R"({"answer": "UP"})"), 1, "\"images\""},
        BadList{"images is a string", listOf(R"({"answer": "UP", "images": "2b50.png"})"), 1, "\"images\""},
        BadList{"no picture", listOf(R"({"answer": "UP", "images": []})"), 1, "holds 0 pictures"},
        BadList{
            "seven pictures",
            listOf(
                R"({"answer": "UP", "images": ["2b50.png", "2b50.png", "2b50.png", "2b50.png", "2b50.png", "2b50.png", "2b50.png"]})"),
            1, "holds 7 pictures"},
        BadList{"picture name is a number", listOf(R"({"answer": "UP", "images": [12]})"), 1, "not a string"},
        BadList{"digit in the answer", listOf(R"({"answer": "TOY STORY 2", "images": ["2b50.png"]})"), 1,
                "other than A-Z"},
        BadList{"punctuation", listOf(R"({"answer": "E.T.", "images": ["2b50.png"]})"), 1, "other than A-Z"},
        BadList{"accented letter", listOf(R"({"answer": "AMÉLIE", "images": ["2b50.png"]})"), 1,
                "other than A-Z"},
        BadList{"two spaces", listOf(R"({"answer": "THE LION KING", "images": ["2b50.png"]})"), 1,
                "more than one space"},
        BadList{"empty first row", listOf(R"({"answer": " UP", "images": ["2b50.png"]})"), 1, "empty row"},
        BadList{"empty answer", listOf(R"({"answer": "", "images": ["2b50.png"]})"), 1, "empty"},
        BadList{"gap opens a row", listOf(R"({"answer": "THE ^LION", "images": ["2b50.png"]})"), 1,
                "edge of a row"},
        BadList{"gap ends a row", listOf(R"({"answer": "LION^ KING", "images": ["2b50.png"]})"), 1,
                "edge of a row"},
        BadList{"eleven places in a row", listOf(R"({"answer": "ABCDE^FGHIJ", "images": ["2b50.png"]})"), 1,
                "11 places"},
        BadList{"twenty-one letters",
                listOf(R"({"answer": "ABCDEFGHIJ KLMNO^PQRSTU", "images": ["2b50.png"]})"), 1, "21 letters"},
        BadList{"picture not extracted", listOf(R"({"answer": "UP", "images": ["1f600.png"]})"), 1,
                "not in the emoji folder"},
        BadList{"upper-case hex", listOf(R"({"answer": "UP", "images": ["1F988.png"]})"), 1,
                "lower-case hex"},
        BadList{"not a code point", listOf(R"({"answer": "UP", "images": ["shark.png"]})"), 1,
                "lower-case hex"},
        BadList{"repeated answer", listOf(R"({"answer": "jaws", "images": ["2b50.png"]})"), 1, "repeats"},
        BadList{
            "repeat with the gaps moved",
            R"([{"answer": "JAWS", "images": ["2b50.png"]}, {"answer": "THE^LION KING", "images": ["2b50.png"]},
                    {"answer": "THE LION^KING", "images": ["2b50.png"]}])",
            2, "repeats"},
        BadList{"long first question", R"([{"answer": "ARMAGEDDON", "images": ["2b50.png"]}])", 0,
                "first question"},
        BadList{"first question with many letters", R"([{"answer": "BLACKOUT", "images": ["2b50.png"]}])", 0,
                "first question"}),
    [](const testing::TestParamInfo<BadList>& info)
    {
        // gtest accepts only letters, digits and underscores in these names and requires them to
        // be unique: "twenty-one letters" becomes "twenty_one_letters".
        std::string name;
        // The cast matters because std::isalnum is undefined for negative values, which a plain
        // char can hold.
        for (const char* c = info.param.what; *c; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });
} // namespace
