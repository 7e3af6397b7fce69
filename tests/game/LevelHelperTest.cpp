// The question list: reading questions and the saved position, and lists that are damaged or missing,
// which give a log line and no question instead of a read outside the document.
#include "game/LevelHelper.h"
#include "kite/core/files/UserDefault.h"
#include "oskit/foundation/NSUserDefaults.h"
#include "tests/support/GamePlay.h"

#include <gtest/gtest.h>

namespace kite::test
{
namespace
{
// Questions from a list the test writes into a folder searched before the bundle's.
class LevelHelperTest : public GamePlayTest
{
protected:
    // googletest builds a new fixture object for every test, so each test searches its own folder
    // and never meets a list written by another.
    std::string fixtureFolder() const override { return _fixtures.path(); }

    // A fresh question list of this text, read as a new launch reads it.
    LevelHelper* listOf(const std::string& json)
    {
        // The file has to be in place before getInstance() builds the helper again. Pointers from
        // an earlier listOf() call must not be used after this.
        writeFile(_fixtures / "levels.json", json);
        LevelHelper::destroyInstanceForTests();
        return LevelHelper::getInstance();
    }

    TempDirectory _fixtures;
};

// Indexes 0 to 2, with two, three and one images, so a mixed-up index shows in the image count
// too. The answer at index 1 holds a space, which has to survive reading.
const char* const kThreeQuestions = R"([
  {"answer": "JAWS", "images": ["1f988.png", "1f30a.png"]},
  {"answer": "STAR WARS", "images": ["2b50.png", "2694.png", "1f680.png"]},
  {"answer": "UP", "images": ["1f388.png"]}
])";

TEST_F(LevelHelperTest, AFirstLaunchStartsAtTheFirstQuestion)
{
    LevelHelper* levels = listOf(kThreeQuestions);
    EXPECT_EQ(levels->getCount(), 3);
    EXPECT_EQ(levels->getPosition(), 0);
    EXPECT_EQ(levels->getAnswer(1), "STAR WARS");
    EXPECT_EQ(levels->getImages(1), (std::vector<std::string>{"2b50.png", "2694.png", "1f680.png"}));
}

TEST_F(LevelHelperTest, TheNextLevelIsStoredAtOnceAndReachesTheDiskWithTheNextFlush)
{
    LevelHelper* levels = listOf(kThreeQuestions);
    levels->nextLevel();
    EXPECT_EQ(levels->getPosition(), 1);
    // The default of -1 tells a key that was never written from a stored position.
    EXPECT_EQ(UserDefault::getInstance()->getIntegerForKey("pos", -1), 1);
    EXPECT_TRUE(oskit::NSUserDefaults::standardUserDefaults().hasUnsavedChanges());
    // Until these 2.1 s of frames have run the new position is only pending; the check before and
    // the one after bracket the flush.
    stepSeconds(2.1);
    EXPECT_FALSE(oskit::NSUserDefaults::standardUserDefaults().hasUnsavedChanges());
    // What the next process reads: the file alone.
    oskit::NSUserDefaults::resetStandardUserDefaults();
    // UserDefault goes as well as the defaults beneath it, so neither can answer from memory. The
    // old levels pointer is not used past this point.
    UserDefault::destroyInstance();
    resetGameState();
    EXPECT_EQ(LevelHelper::getInstance()->getPosition(), 1);
}

TEST_F(LevelHelperTest, ANegativeSavedPositionReadsAsTheFirstQuestionAndOnlyEverGrows)
{
    UserDefault::getInstance()->setIntegerForKey("pos", -3);
    LevelHelper* levels = listOf(kThreeQuestions);
    EXPECT_EQ(levels->getPosition(), 0);
    levels->nextLevel();
    // The step counts from the position as read, not as saved: 0 + 1 gives 1, where -3 + 1 would
    // have given -2.
    EXPECT_EQ(levels->getPosition(), 1);
    EXPECT_EQ(UserDefault::getInstance()->getIntegerForKey("pos", -1), 1);
}

TEST_F(LevelHelperTest, AnIndexOutsideTheListGivesNothing)
{
    LevelHelper* levels = listOf(kThreeQuestions);
    // One below the first index, the count itself (the first index past the end), and one far
    // beyond.
    for (const int index : {-1, 3, 1000})
    {
        EXPECT_EQ(levels->getAnswer(index), "") << index;
        EXPECT_TRUE(levels->getImages(index).empty()) << index;
    }
}

TEST_F(LevelHelperTest, ADamagedListGivesALogLineAndNothingItCannotRead)
{
    // The brackets balance, so this is well-formed JSON and only its depth, 100 arrays inside an
    // object inside the list, can get it refused.
    const std::string deepQuestion = R"([{"answer": "JAWS", "images": ["a.png"], "more": )" +
                                     std::string(100, '[') + std::string(100, ']') + "}]";
    const struct
    {
        const char* what;
        std::string json;
        // Expected count, then answer and images of question 0. A list refused as a whole counts
        // 0, while a bad element still counts as 1 and loses just the unreadable field. One bad
        // image name empties the whole image list: "a.png" beside 7 gives none.
        int count;
        const char* answer;
        std::vector<std::string> images;
    } cases[] = {
        {"not JSON", R"([{"answer": "JAWS", "images": [)", 0, "", {}},
        {"a million nested arrays", std::string(1000000, '['), 0, "", {}},
        {"a question nested too deep", deepQuestion, 0, "", {}},
        {"empty text", "", 0, "", {}},
        {"a root that is an object", R"({"answer": "JAWS", "images": ["a.png"]})", 0, "", {}},
        {"an element that is not an object", R"(["JAWS"])", 1, "", {}},
        {"no answer", R"([{"images": ["a.png"]}])", 1, "", {"a.png"}},
        {"an answer that is a number", R"([{"answer": 5, "images": ["a.png"]}])", 1, "", {"a.png"}},
        {"images that are a string", R"([{"answer": "JAWS", "images": "a.png"}])", 1, "JAWS", {}},
        {"an image name that is a number", R"([{"answer": "JAWS", "images": ["a.png", 7]}])", 1, "JAWS", {}},
    };
    for (const auto& c : cases)
    {
        // The capture spans loading and all three getters, since a case passes whichever of them
        // writes the log line.
        testing::internal::CaptureStdout();
        LevelHelper* levels = listOf(c.json);
        const int count = levels->getCount();
        const std::string answer = levels->getAnswer(0);
        const std::vector<std::string> images = levels->getImages(0);
        const std::string logged = testing::internal::GetCapturedStdout();
        EXPECT_EQ(count, c.count) << c.what;
        EXPECT_EQ(answer, c.answer) << c.what;
        EXPECT_EQ(images, c.images) << c.what;
        EXPECT_NE(logged.find("LevelHelper:"), std::string::npos) << c.what << ": no log line";
    }
}

// A bundle without a question list.
class MissingLevelListTest : public GamePlayTest
{
protected:
    std::string bundleFolder() const override { return _bundle.path(); }
    TempDirectory _bundle;
};

TEST_F(MissingLevelListTest, AMissingListIsLoggedByNameAndHasNoQuestions)
{
    testing::internal::CaptureStdout();
    LevelHelper* levels = LevelHelper::getInstance();
    // The capture closes before any getter runs, so the line must come from getInstance() itself.
    const std::string logged = testing::internal::GetCapturedStdout();
    EXPECT_EQ(levels->getCount(), 0);
    EXPECT_EQ(levels->getAnswer(0), "");
    EXPECT_TRUE(levels->getImages(0).empty());
    EXPECT_NE(logged.find("\"levels.json\" is missing"), std::string::npos) << logged;
}
} // namespace
} // namespace kite::test
