// The whole program played headless as a player plays it: start, splash, the game with a banner, a
// hint paid by a rewarded video, five solves and the interstitial after the fifth, every tap through
// the backend's touches; the session's analytics and attribution events are then exactly those in
// events.jsonl. KITE_E2E_FRAMES=<folder> keeps the frames of the banner, the video and the interstitial
// there as PNGs to look at.
#include "app/AdHelper.h"
#include "app/NativeHelper.h"
#include "game/GameScene.h"
#include "game/HintDialog.h"
#include "game/Key.h"
#include "game/StartScene.h"
#include "kite/core/GLView.h"
#include "kite/director/Director.h"
#include "kite/scene/sprites/Sprite.h"
#include "oskit/foundation/NSUserDefaults.h"
#include "oskit/services/AdMediation.h"
#include "oskit/services/ServiceEventLog.h"
#include "tests/support/GamePlay.h"
#include "tests/support/ShellGamePlay.h"
#include "tests/support/TempDirectory.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace kite::test
{
namespace
{
class EndToEndTest : public ShellGamePlayTest
{
protected:
    void keepFrame(const char* name)
    {
        const char* folder = std::getenv("KITE_E2E_FRAMES");
        if (folder != nullptr)
        {
            std::string error;
            EXPECT_TRUE(backend->writeLastFrame(std::string(folder) + "/" + name + ".png", &error)) << error;
        }
    }
};

TEST_F(EndToEndTest, ASessionFromStartToTheInterstitialAfterTheFifthSolve)
{
    device.screenWidth = 400;
    device.screenHeight = 711;
    if (std::getenv("KITE_E2E_FRAMES") != nullptr)
    {
        drawFramesInFull();
    }
    // A returning player past the tutorial, outside the consent regions.
    launch();
    oskit::NSUserDefaults::standardUserDefaults().setBool(true, GameScene::kTutorialShownKey);
    relaunch();
    oskit::ServiceEventLog::clear();
    const std::string file = dataFolder() + "/services/events.jsonl";
    const size_t sessionStart = readFile(file).size();
    relaunch();
    ASSERT_NE(dynamic_cast<StartScene*>(Director::getInstance()->getRunningScene()), nullptr);
    ASSERT_TRUE(runUntil([this] { return game() != nullptr; }, 30)) << "the splash leads to the game";
    runFor(1.5);

    // The banner: asked for by the game, shown once the ad service is up, with its strip in the scene.
    ASSERT_NE(AdHelper::instance()->bannerAdView(), nullptr);
    EXPECT_NE(game()->getBannerStrip(), nullptr);
    keepFrame("e2e_banner");

    // A hint paid by a rewarded video.
    tapNamed("expose");
    runFor(0.5);
    tapNamed("watch");
    runFor(0.2);
    ASSERT_NE(oskit::AdMediation::presentedAdView(), nullptr);
    runFor(2);
    keepFrame("e2e_video");
    runFor(5);
    EXPECT_EQ(oskit::AdMediation::presentedAdView(), nullptr);
    runFor(0.5);
    const std::string slots = [this] {
        std::string letters;
        for (Sprite* slot : game()->getSlots())
        {
            letters += slot->getName().empty() ? "_" : slot->getName();
        }
        return letters;
    }();
    EXPECT_NE(slots.find_first_not_of('_'), std::string::npos) << "the video paid for a letter";

    // Five solves; the fifth brings the interstitial.
    for (int solve = 1; solve <= 5; ++solve)
    {
        SCOPED_TRACE(solve);
        ASSERT_NE(game(), nullptr);
        solveQuestion();
        runFor(0.5);
        if (solve == 5)
        {
            runUntil([] { return AdHelper::instance()->interstitialAd()->presentedView() != nullptr; }, 5);
        }
        EXPECT_EQ(AdHelper::instance()->interstitialAd()->presentedView() != nullptr, solve == 5);
    }
    keepFrame("e2e_interstitial");
    tapView(AdHelper::instance()->interstitialAd()->closeButton());
    EXPECT_EQ(AdHelper::instance()->interstitialAd()->presentedView(), nullptr);

    // The file holds exactly this session's analytics and attribution events, in order.
    std::vector<std::string> recorded;
    for (const oskit::ServiceEvent& event : oskit::ServiceEventLog::events())
    {
        if (event.service == "analytics" || event.service == "attribution")
        {
            recorded.push_back(oskit::ServiceEventLog::jsonLine(event));
        }
    }
    std::vector<std::string> inFile;
    std::istringstream lines(readFile(file).substr(sessionStart));
    std::string line;
    while (std::getline(lines, line))
    {
        rapidjson::Document document;
        document.Parse(line.c_str());
        ASSERT_FALSE(document.HasParseError()) << line;
        const std::string service = document["service"].GetString();
        if (service == "analytics" || service == "attribution")
        {
            inFile.push_back(line);
        }
    }
    EXPECT_EQ(inFile, recorded);
    std::vector<std::string> names;
    for (const oskit::ServiceEvent& event : oskit::ServiceEventLog::events())
    {
        if (event.service == "analytics" && event.name == "logEvent")
        {
            names.push_back(event.field("name"));
        }
    }
    const std::vector<std::string> expected{"video_ad_view",   "hint_used",       "puzzle_complete",
                                            "puzzle_complete", "puzzle_complete", "puzzle_complete",
                                            "puzzle_complete", "interstitial_ad_view"};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(countEvents("attribution", "event"), expected.size());
}
} // namespace
} // namespace kite::test
