// The start scene as a launch plays it: the splash and its turning gears, the new-player report written
// at once, the launch work 2 s later (cohort, reports, daily schedule, caches), and the hand-over to the
// terms page, the game or the completed scene; a later launch and a second start scene in one process.
#include "game/Key.h"
#include "kite/audio/AudioCache.h"
#include "kite/audio/AudioEngine.h"
#include "kite/audio/AudioEngineImpl.h"
#include "kite/renderer/textures/TextureCache.h"
#include "oskit/foundation/NSUserDefaults.h"
#include "oskit/openal/OpenALDevice.h"
#include "tests/game/LaunchSupport.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace kite::test
{
namespace
{
using experimental::AudioEngine;

// Plays the start scene in stepped frames and checks what it leaves behind: nodes, stored
// settings, recorded native calls, the texture, frame and audio caches, and the scene running at
// the end. The stored marks that choose a path are written before launch() opens the scene; after
// it the tests step time themselves, call passSplash() or deliver a login report. YGame,
// LevelHelper, the caches and the settings are shared with the game code, so a test that changes
// them in mid-run also has to drop or reset what was built from them. The parameterised fixtures
// reuse the same steps with other marks or with an edited splash sheet.
class StartSceneTest : public LaunchTest
{
protected:
    // The settings file as it is on the disk now.
    static std::string settingsOnDisk()
    {
        // Reads the file behind the settings object and not the object's values, so a value that
        // was set but not yet flushed does not show up. If the file cannot be opened the result is
        // an empty string.
        std::ifstream file(oskit::NSUserDefaults::standardUserDefaults().filePath());
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    static bool imagesCached()
    {
        for (const std::string& image : LaunchPreloads::images())
        {
            // Textures are looked up by their resolved full path, so the short preload name has to
            // go through FileUtils first.
            if (Director::getInstance()->getTextureCache()->getTextureForKey(
                    FileUtils::getInstance()->fullPathForFilename(image)) == nullptr)
            {
                // Names the first image that is absent. ADD_FAILURE does not leave the function,
                // so the return below is what ends the search.
                ADD_FAILURE() << image << " is not in the texture cache";
                return false;
            }
        }
        return true;
    }
};

TEST_F(StartSceneTest, TheSplashIsRedWithTwoGearsTurningTheSameWayTheSmallOneFaster)
{
    StartScene* scene = launch();
    EXPECT_EQ(scene->getBackground()->getColor(), Color3B(224, 12, 12));
    Node* logo = findNode("logo");
    Node* brain = findNode("brain");
    ASSERT_NE(logo, nullptr);
    ASSERT_NE(brain, nullptr);
    EXPECT_EQ(logo->getPosition(), Vec2(400.0f, 711.0f));
    // The expected height is cut to a whole number: a logo 101 high would give 711 + 151.5 =
    // 862.5, and so 862.
    EXPECT_FLOAT_EQ(brain->getPositionY(), std::trunc(711.0f + 1.5f * logo->getContentSize().height));
    Node* big = findNode("brain/big_gear");
    Node* small = findNode("brain/small_gear");
    ASSERT_NE(big, nullptr);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(big->getColor(), Color3B(224, 12, 12));
    EXPECT_EQ(big->getPosition(),
              Vec2(0.75f * brain->getContentSize().width, 0.3f * brain->getContentSize().height));
    EXPECT_EQ(small->getPosition(),
              Vec2(0.65f * brain->getContentSize().width, 0.625f * brain->getContentSize().height));

    // The gears may already have turned during launch(), so the check is on the difference between
    // two readings and not on the angle itself.
    const float bigBefore = big->getRotation();
    const float smallBefore = small->getRotation();
    stepSeconds(0.4);
    const float bigTurn = big->getRotation() - bigBefore;
    const float smallTurn = small->getRotation() - smallBefore;
    // At 45 degrees a second, 0.4 s gives 18 degrees for the big gear and 18 / 0.8 = 22.5 for the
    // small one. The tolerance of 1 degree is well below the gap of 4.5, so neither speed can pass
    // for the other, and two positive values mean the same direction.
    EXPECT_NEAR(bigTurn, 45.0f * 0.4f, 1.0f);
    EXPECT_NEAR(smallTurn, 45.0f * 0.4f / 0.8f, 1.0f);
}

TEST_F(StartSceneTest, AFirstLaunchReportsTheNewPlayerAtOnceAndDoesTheLaunchWorkTwoSecondsLater)
{
    // A sound device, so the sounds land in the audio cache.
    oskit::OpenALOutput::select(oskit::AudioOutput::SteppedLoopback);
    oskit::OpenALOutput::setDeviceUnavailable(false);

    launch();
    EXPECT_EQ(firstArguments("trackAnalyticsEvent"), std::vector<std::string>{"new_player"});
    // Taken before the test steps the clock, because a later save would write the mark as well and
    // hide a missing flush.
    const std::string onDisk = settingsOnDisk();
    EXPECT_NE(onDisk.find("<key>new_user_event_tracked</key>"), std::string::npos)
        << "the mark is flushed at once, not with the next deferred save";

    // Stops 0.05 s short of the delay to show that none of the delayed work has run yet: the
    // splash is still up, the cohort is still 0 and no launch report exists.
    stepSeconds(StartScene::kLoadingDelay - 0.05);
    EXPECT_NE(dynamic_cast<StartScene*>(runningScene()), nullptr);
    EXPECT_EQ(setting(StartScene::kCohortKey), 0);
    EXPECT_TRUE(callsNamed("trackKeyEvent").empty());

    // At 2 s, within the frame the timer's sum of frame times reaches it.
    EXPECT_TRUE(stepUntil([] { return setting(StartScene::kCohortKey) != 0; }, 6));
    // The number is not known beforehand, so it is read back and built into the expected report: a
    // cohort of 7 must give {"cohortNumber":7,"userCountry":"US"}. As valid cohorts run from 1 to
    // 10, 0 can stand for "not chosen yet" in the wait above.
    const int cohort = setting(StartScene::kCohortKey);
    EXPECT_GE(cohort, 1);
    EXPECT_LE(cohort, 10);
    const auto newPlayer = callsNamed("trackEvent");
    ASSERT_EQ(newPlayer.size(), 1u);
    EXPECT_EQ(newPlayer[0].arguments,
              (std::vector<std::string>{"newPlayer", "{\"cohortNumber\":" + std::to_string(cohort) +
                                                         ",\"userCountry\":\"US\"}"}));
    const auto appLaunch = callsNamed("trackKeyEvent");
    ASSERT_EQ(appLaunch.size(), 1u);
    EXPECT_EQ(appLaunch[0].arguments,
              (std::vector<std::string>{"AppLaunch", "{\"coinBalance\":30,\"questionNumber\":0}"}));
    EXPECT_EQ(firstArguments("scheduleDailyRewardNotification"), std::vector<std::string>{"120"});
    // The delay handed to the notification and the stored moment have to agree: 120 seconds from
    // kWallClock in both.
    EXPECT_EQ(setting("nextRewardScheduledTime"), static_cast<int>(kWallClock) + 120);

    EXPECT_TRUE(imagesCached());
    for (const char* frame : {"key_color.png", "menu.png", "decline.png", "rounded_accept.png"})
    {
        EXPECT_NE(SpriteFrameCache::getInstance()->getSpriteFrameByName(frame), nullptr) << frame;
    }
    auto* audio = AudioEngine::getImpl();
    ASSERT_NE(audio, nullptr);
    // The count shows that the preloads have entries and nothing else has, but not that their
    // decoding is done; that is what the wait below is for.
    EXPECT_EQ(audio->getCacheCount(), LaunchPreloads::sounds().size());
    const auto allDecoded = [&]
    {
        for (const std::string& sound : LaunchPreloads::sounds())
        {
            // A missing entry counts as not decoded, so it ends in the failed expectation after
            // the deadline and not in a null dereference.
            experimental::AudioCache* cache = audio->findCache(sound);
            if (cache == nullptr || !cache->isLoadingFinished())
            {
                return false;
            }
        }
        return true;
    };
    // The decoders are threads of their own: frames go on while they work, in real time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The deadline keeps a decoder that never finishes from hanging the test, and the steady clock
    // is not moved by changes to the system time. The condition is tested again after the loop, so
    // running out of time is reported as a failure.
    while (!allDecoded() && std::chrono::steady_clock::now() < deadline)
    {
        stepFrames(1);
        std::this_thread::yield();
    }
    EXPECT_TRUE(allDecoded()) << "the decoders finish while the game runs";

    stepFrames(2);
    GameScene* game = gameScene();
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(game->getQuestion(), 0);
    EXPECT_TRUE(game->isTutorialActive());
    EXPECT_EQ(YGame::getInstance()->inGame, 1);
    // The tutorial is active in this game scene, and the banner is not asked for while it runs.
    EXPECT_TRUE(callsNamed("showBannerAd").empty());
}

TEST_F(StartSceneTest, ALaterLaunchReportsNoNewPlayerKeepsTheCohortAndLeavesTheScheduleAlone)
{
    // These values stand for what an earlier launch stored, so they must be in place before
    // launch() reads them.
    settings()->setBoolForKey(StartScene::kNewPlayerTrackedKey, true);
    setSetting(StartScene::kCohortKey, 7);
    // Lies in the future and differs from the 120 seconds a new schedule would store, so a
    // rewritten schedule cannot go unnoticed.
    setSetting("nextRewardScheduledTime", static_cast<int>(kWallClock) + 5000);
    setSetting("nextRewardScheduledDay", 3);

    launch();
    passSplash();
    EXPECT_TRUE(callsNamed("trackAnalyticsEvent").empty());
    EXPECT_TRUE(callsNamed("trackEvent").empty());
    // The launch report does not depend on the new-player mark: a later launch still sends exactly
    // one.
    EXPECT_EQ(callsNamed("trackKeyEvent").size(), 1u);
    EXPECT_EQ(setting(StartScene::kCohortKey), 7);
    EXPECT_TRUE(callsNamed("scheduleDailyRewardNotification").empty());
    EXPECT_EQ(setting("nextRewardScheduledTime"), static_cast<int>(kWallClock) + 5000);
    EXPECT_EQ(setting("nextRewardScheduledDay"), 3);
    EXPECT_NE(gameScene(), nullptr);
}

// One row of the hand-over table: the marks set before the launch and the scene expected after the
// splash.
struct Route
{
    const char* name;
    // Held in the YGame singleton, unlike showTerms, which is written to the settings. Either one
    // is enough to lead to the terms page.
    int pendingPrivacy;
    bool showTerms;
    bool allSolved;
    // What runs after the loading step.
    enum
    {
        Terms,
        Game,
        Completed
    } expected;
};

// GoogleTest finds this overload through the namespace of Route and prints the row's name in its
// messages; without it the row would appear as raw bytes.
void PrintTo(const Route& route, std::ostream* out)
{
    *out << route.name;
}

// WithParamInterface adds just the parameter. TestWithParam would bring a second testing::Test
// base beside the one from StartSceneTest.
class StartSceneRouteTest : public StartSceneTest, public ::testing::WithParamInterface<Route>
{
};

TEST_P(StartSceneRouteTest, TheLoadingStepHandsOverByTheTermsMarksAndTheQuestionsLeft)
{
    const Route& route = GetParam();
    YGame::getInstance()->pendingPrivacy = route.pendingPrivacy;
    settings()->setBoolForKey(StartScene::kShowTermsKey, route.showTerms);
    if (route.allSolved)
    {
        // Questions count from 0, so a position equal to the count is one past the last: with 50
        // questions they are 0 to 49, and 50 means none is left.
        setSetting("pos", LevelHelper::getInstance()->getCount());
        // The count is read first and the instance dropped after "pos" is stored, so the next
        // getInstance() starts from the new position.
        LevelHelper::destroyInstanceForTests();
    }

    launch();
    passSplash();
    // Holds on every route: a prompt that came in during the splash is used up by the hand-over,
    // and 0 stays 0.
    EXPECT_EQ(YGame::getInstance()->pendingPrivacy, 0);
    switch (route.expected)
    {
    case Route::Terms:
        ASSERT_NE(privacy(), nullptr);
        EXPECT_FALSE(privacy()->isAdConsentMode());
        EXPECT_EQ(YGame::getInstance()->inGame, 0);
        break;
    case Route::Game:
        EXPECT_NE(gameScene(), nullptr);
        EXPECT_EQ(YGame::getInstance()->inGame, 1);
        break;
    case Route::Completed:
        EXPECT_NE(dynamic_cast<GameCompletedScene*>(runningScene()), nullptr)
            << "no question is left, so no hint can be charged for one";
        break;
    }
}

// The "both" row shows that two marks together still end on the terms page. The last argument
// turns each row's name into the test's suffix, so names must be unique and use letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Routes, StartSceneRouteTest,
                         ::testing::Values(Route{"prompt_during_splash", 1, false, false, Route::Terms},
                                           Route{"terms_pending", 0, true, false, Route::Terms},
                                           Route{"both", 1, true, false, Route::Terms},
                                           Route{"nothing_pending", 0, false, false, Route::Game},
                                           Route{"every_question_solved", 0, false, true, Route::Completed}),
                         [](const ::testing::TestParamInfo<Route>& info)
                         { return std::string(info.param.name); });

TEST_F(StartSceneTest, ASecondStartSceneInOneProcessGoesToTheGameWithoutTheWaitOrThePreloads)
{
    launch();
    passSplash();
    ASSERT_NE(gameScene(), nullptr);
    // Emptying the texture cache and the recorded calls after the first run means that whatever is
    // found later comes from the second start scene.
    Director::getInstance()->getTextureCache()->removeAllTextures();
    NativeHelper::clearRecordedCalls();

    Director::getInstance()->replaceScene(StartScene::create());
    // Three frames take the place of passSplash(): a second scene that waited for the loading
    // delay would still be the running one here.
    stepFrames(3);
    EXPECT_NE(gameScene(), nullptr);
    EXPECT_TRUE(callsNamed("trackKeyEvent").empty());
    // The game scene is already running at this point, so the check needs an image that this scene
    // does not load for itself.
    EXPECT_EQ(Director::getInstance()->getTextureCache()->getTextureForKey(
                  FileUtils::getInstance()->fullPathForFilename("sunburst.png")),
              nullptr)
        << "nothing is loaded again";

    // With every question solved the same way ends in the completed scene.
    setSetting("pos", LevelHelper::getInstance()->getCount());
    LevelHelper::destroyInstanceForTests();
    Director::getInstance()->replaceScene(StartScene::create());
    stepFrames(3);
    EXPECT_NE(dynamic_cast<GameCompletedScene*>(runningScene()), nullptr);
}

TEST_F(StartSceneTest, ALoginDuringTheSplashRoutesByTheQuestionsLeft)
{
    for (bool allSolved : {false, true})
    {
        SCOPED_TRACE(allSolved ? "every question solved" : "questions left");
        // Position 3 is an ordinary question with more to come, and is the number the game scene
        // must open with below.
        setSetting("pos", allSolved ? LevelHelper::getInstance()->getCount() : 3);
        LevelHelper::destroyInstanceForTests();
        // The first pass has no scene yet and goes through launch(); the second stays in the same
        // process and replaces the scene the first pass ended in.
        if (runningScene() == nullptr)
        {
            launch();
        }
        else
        {
            // A splash that waits again, as in a fresh process.
            StartScene::resetLoadingStartedForTests();
            Director::getInstance()->replaceScene(StartScene::create());
            stepFrames(1);
        }
        // Makes sure the splash is still waiting, so that the change of scene after the report is
        // due to the login and not to the timer.
        ASSERT_NE(dynamic_cast<StartScene*>(runningScene()), nullptr);
        deliverBridgeReport("EVENT_USER_LOGIN");
        stepFrames(2);
        if (allSolved)
        {
            EXPECT_NE(dynamic_cast<GameCompletedScene*>(runningScene()), nullptr);
        }
        else
        {
            ASSERT_NE(gameScene(), nullptr);
            EXPECT_EQ(gameScene()->getQuestion(), 3);
        }
    }
}
TEST_F(StartSceneTest, ALoginDuringTheSplashLoadsWhatTheGameShowsBeforeItOpensIt)
{
    setSetting("pos", 3);
    settings()->setBoolForKey(GameScene::kTutorialShownKey, true);
    launch();
    // Well inside the loading delay, so the preloads found below can only have been brought
    // forward by the login.
    stepSeconds(0.5);
    deliverBridgeReport("EVENT_USER_LOGIN");
    stepFrames(2);
    GameScene* game = gameScene();
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(YGame::getInstance()->inGame, 1);
    EXPECT_TRUE(imagesCached());
    // What the player sees: key tiles, slots, hint buttons and the bar's pictures, from the sheets.
    for (const char* frame : {"key_color.png", "key_white.png", "expose_a_letter.png", "coins_bar.png"})
    {
        EXPECT_NE(SpriteFrameCache::getInstance()->getSpriteFrameByName(frame), nullptr) << frame;
    }
    // The casts give the list a single element type, which a braced list in a range-based for
    // needs.
    for (Node* node : {static_cast<Node*>(game->getKeys().front()), game->getHintButtons().front(),
                       static_cast<Node*>(game->getSlots().front())})
    {
        EXPECT_GT(node->getContentSize().width, 0.0f);
    }
    EXPECT_EQ(callsNamed("trackKeyEvent").size(), 1u);
    EXPECT_EQ(setting("nextRewardScheduledTime"), static_cast<int>(kWallClock) + 120);

    // The splash's own timer does not run the work again.
    stepSeconds(StartScene::kLoadingDelay);
    // The wait passes the moment the timer was due. A count still at 1 and the same scene pointer
    // show that neither the work nor the hand-over ran twice.
    EXPECT_EQ(callsNamed("trackKeyEvent").size(), 1u);
    EXPECT_EQ(gameScene(), game);
}

// The splash sheet of the bundle with one frame taken out, read before the bundle's own.
class StartSceneMissingFrameTest : public StartSceneTest, public ::testing::WithParamInterface<const char*>
{
protected:
    // Points the file lookup at the test's data folder, where SetUp() puts the edited sheet.
    std::string fixtureFolder() const override { return dataFolder() + "/"; }

    void SetUp() override
    {
        StartSceneTest::SetUp();
        // A fatal failure in the base SetUp() leaves only that function, so it has to be asked for
        // here before going on.
        if (HasFatalFailure())
        {
            return;
        }
        std::ifstream in(std::string(KITE_SOURCE_DIR) + "/resources/sprite_frames/splash-screen.plist");
        std::stringstream text;
        text << in.rdbuf();
        std::string sheet = text.str();
        const std::string key = std::string("<key>") + GetParam() + "</key>";
        const size_t start = sheet.find(key);
        ASSERT_NE(start, std::string::npos);
        // A frame is a key followed by its dict, and the cut runs from the key to the first
        // closing dict tag after it. This works as long as the frame's dict holds no dict of its
        // own; the neighbouring frames stay as they were.
        const size_t end = sheet.find("</dict>", start) + std::string("</dict>").size();
        sheet.erase(start, end - start);
        // The temporary stream is closed at the end of the statement, so the sheet is completely
        // written before a test calls launch().
        std::ofstream(dataFolder() + "/splash-screen.plist") << sheet;
    }
};

TEST_P(StartSceneMissingFrameTest, TheSplashShowsWithoutTheMissingPartAndTheLaunchGoesOn)
{
    const std::string missing = GetParam();
    launch();
    // Each comparison reads "present unless its own frame is the missing one": with velloro.png
    // missing, the logo must be absent and the brain present.
    EXPECT_EQ(findNode("logo") != nullptr, missing != "velloro.png");
    EXPECT_EQ(findNode("brain") != nullptr, missing != "brain.png");
    // The gears turn inside the brain: they go with it.
    EXPECT_EQ(findNode("big_gear") != nullptr, missing != "brain.png" && missing != "big-gear.png");
    EXPECT_EQ(findNode("small_gear") != nullptr, missing != "brain.png" && missing != "small-gear.png");
    if (missing == "velloro.png")
    {
        // Without a logo the offset of 1.5 logo heights falls away and the brain stands at 711,
        // the height the logo would have had.
        EXPECT_FLOAT_EQ(findNode("brain")->getPositionY(), 711.0f) << "no logo to stand above";
    }
    passSplash();
    EXPECT_NE(gameScene(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Frames, StartSceneMissingFrameTest,
                         ::testing::Values("velloro.png", "brain.png", "big-gear.png", "small-gear.png"),
                         [](const ::testing::TestParamInfo<const char*>& info)
                         {
                             std::string name = info.param;
                             for (char& c : name)
                             {
                                 // Test names allow no dots or hyphens, so "big-gear.png" becomes
                                 // "big_gear_png". The cast matters because isalnum is undefined
                                 // for negative char values.
                                 c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });
} // namespace
} // namespace kite::test
