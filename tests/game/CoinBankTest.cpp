// The coin bank and the claim-coins dialog, played: coins waiting to be claimed open the dialog on entry,
// "claim" credits them at once and flies up to 20 coins into the coin bar, the dialog closes after the last
// one; the coin label follows every change even while a dialog holds the input. The navigation bar and the
// panels of the coin bank and the completed scene sit where their anchors put them on every screen.
#include "game/ClaimCoinsDialog.h"
#include "game/CoinFlight.h"
#include "game/DailyRewardsDialog.h"
#include "game/HelpDialog.h"
#include "game/NavBar.h"
#include "game/SideMenu.h"
#include "game/YGame.h"
#include "game/YLabel.h"
#include "kite/scene/Layer.h"
#include "kite/scene/sprites/ProgressTimer.h"
#include "oskit/foundation/NSUserDefaults.h"
#include "tests/game/AroundGameSupport.h"
#include "tests/game/GameSceneSupport.h"
#include "tests/support/TempDirectory.h"

#include <gtest/gtest.h>

namespace kite::test
{
namespace
{
const char* const kCoinPlus = "sounds/Coin_Plus.mp3";

class CoinBankTest : public AroundGameTest
{
protected:
    // The coin sprites flying on the popup layer.
    size_t coinsInFlight(YScene* scene) const
    {
        size_t count = 0;
        for (Node* child : scene->getPopupLayer()->getChildren())
        {
            count += dynamic_cast<Sprite*>(child) != nullptr ? 1 : 0;
        }
        return count;
    }

    std::string coinLabel(CoinsScene* scene) const { return scene->getNavBar().coinsLabel->getString(); }

    // Enters the bank with coins pending and lets the claim dialog pop in.
    CoinsScene* enterWithPending(int pending)
    {
        setSetting(ClaimCoinsDialog::kPendingCoinsKey, pending);
        CoinsScene* scene = runCoinsScene();
        stepSeconds(0.5);
        return scene;
    }
};

TEST_F(CoinBankTest, EnteringOpensTheClaimDialogOnlyWhenCoinsArePending)
{
    for (int pending : {0, 5})
    {
        SCOPED_TRACE(pending);
        CoinsScene* scene = enterWithPending(pending);
        EXPECT_EQ(openDialog<ClaimCoinsDialog>() != nullptr, pending > 0);
        EXPECT_EQ(scene->getPopupLayer()->getChildrenCount(), pending > 0 ? 1u : 0u);
        EXPECT_EQ(scene->isInputEnabled(), pending == 0);
        EXPECT_EQ(coinLabel(scene), "30");
    }
}

TEST_F(CoinBankTest, ClaimCreditsAtOnceFliesFiveCoinsIntoTheBarAndClosesAfterTheLast)
{
    CoinsScene* scene = enterWithPending(5);
    ClaimCoinsDialog* dialog = openDialog<ClaimCoinsDialog>();
    ASSERT_NE(dialog, nullptr);
    clearSoundsPlayed();

    const double tapped = driver().now();
    ASSERT_TRUE(tapNode("claim"));
    // The claim and its coins are on disk before the first coin lands.
    EXPECT_EQ(setting(ClaimCoinsDialog::kPendingCoinsKey), 0);
    EXPECT_EQ(YGame::getInstance()->getCoins(), 35);
    EXPECT_FALSE(oskit::NSUserDefaults::standardUserDefaults().hasUnsavedChanges());
    // The label counts the coins up as they land.
    EXPECT_EQ(coinLabel(scene), "30");
    EXPECT_EQ(coinsInFlight(scene), 5u);

    Node* bar = findNode("nav/coins");
    const Vec2 landing = bar->getParent()->convertToWorldSpace(bar->getPosition()) + Vec2(-83.0f, -2.0f);
    // The first coin reaches the coin bar about half a second after the tap.
    const auto oneAtTheBar = [&]
    {
        for (Node* child : scene->getPopupLayer()->getChildren())
        {
            if (dynamic_cast<Sprite*>(child) != nullptr && (child->getPosition() - landing).length() < 0.5f)
            {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(stepUntil(oneAtTheBar, 36));
    EXPECT_GE(driver().now() - tapped, 0.49);

    stepSeconds(0.35);
    EXPECT_EQ(dialog->getParent(), scene->getPopupLayer());
    EXPECT_FALSE(scene->isInputEnabled());
    stepSeconds(0.2);
    EXPECT_EQ(timesPlayed(kCoinPlus), 5);
    EXPECT_EQ(coinsInFlight(scene), 0u);
    stepSeconds(0.45);
    EXPECT_EQ(scene->getPopupLayer()->getChildrenCount(), 0u);
    EXPECT_TRUE(scene->isInputEnabled());
    EXPECT_EQ(YGame::getInstance()->getCoins(), 35);
}

struct CountUpCase
{
    int pending;
    std::vector<std::string> labels;
};

void PrintTo(const CountUpCase& c, std::ostream* out)
{
    *out << c.pending << " pending";
}

class CoinCountUpTest : public CoinBankTest, public ::testing::WithParamInterface<CountUpCase>
{
};

TEST_P(CoinCountUpTest, TheLabelRisesFromTheOldBalanceAsCoinsLandAndEndsOnTheBalance)
{
    const CountUpCase& c = GetParam();
    CoinsScene* scene = enterWithPending(c.pending);
    ASSERT_TRUE(tapNode("claim"));
    EXPECT_EQ(YGame::getInstance()->getCoins(), 30 + c.pending);
    // From the tap until the last coin of the flight has landed.
    const std::vector<std::string> shown = labelTextsOver(scene->getNavBar().coinsLabel, 3.2);
    EXPECT_EQ(shown, c.labels);
    EXPECT_EQ(timesPlayed(kCoinPlus), CoinFlight::spriteCount(c.pending));
}

std::vector<std::string> countFrom(int first, int last)
{
    std::vector<std::string> texts;
    for (int value = first; value <= last; ++value)
    {
        texts.push_back(std::to_string(value));
    }
    return texts;
}

std::vector<std::string> withLast(std::vector<std::string> texts, const std::string& last)
{
    texts.push_back(last);
    return texts;
}

INSTANTIATE_TEST_SUITE_P(Amounts, CoinCountUpTest,
                         ::testing::Values(CountUpCase{7, countFrom(30, 37)},
                                           // Twenty sprites: one coin each, the last brings the rest.
                                           CountUpCase{50, withLast(countFrom(30, 49), "80")}),
                         [](const ::testing::TestParamInfo<CountUpCase>& info)
                         { return "Pending" + std::to_string(info.param.pending); });

TEST_F(CoinBankTest, FiftyCoinsFlyTwentySpritesAndASecondTapDoesNothing)
{
    CoinsScene* scene = enterWithPending(50);
    ASSERT_TRUE(tapNode("claim"));
    EXPECT_EQ(coinsInFlight(scene), 20u);
    EXPECT_EQ(YGame::getInstance()->getCoins(), 80);
    stepSeconds(0.3);
    ASSERT_TRUE(tapNode("claim"));
    EXPECT_EQ(coinsInFlight(scene), 20u);
    EXPECT_EQ(YGame::getInstance()->getCoins(), 80);
    stepSeconds(3.5);
    EXPECT_EQ(timesPlayed(kCoinPlus), 20);
    EXPECT_EQ(scene->getPopupLayer()->getChildrenCount(), 0u);
    EXPECT_EQ(YGame::getInstance()->getCoins(), 80);
}

TEST_F(CoinBankTest, ADialogOpenedWithNothingPendingClosesOnItsTap)
{
    CoinsScene* scene = runCoinsScene();
    // The bridge announces coins that another dialog has paid meanwhile.
    deliverBridgeReport("EVENT_CLAIM_COINS");
    stepSeconds(0.5);
    ASSERT_NE(openDialog<ClaimCoinsDialog>(), nullptr);
    EXPECT_FALSE(scene->isInputEnabled());
    ASSERT_TRUE(tapNode("claim"));
    stepSeconds(0.5);
    EXPECT_EQ(scene->getPopupLayer()->getChildrenCount(), 0u);
    EXPECT_TRUE(scene->isInputEnabled());
    EXPECT_EQ(YGame::getInstance()->getCoins(), 30);
}

TEST_F(CoinBankTest, AFlightCutShortByAnotherDialogLosesNoCoin)
{
    GameCompletedScene* scene = runCompletedScene();
    deliverBridgeReport("EVENT_CLAIM_COINS", [] { setSetting(ClaimCoinsDialog::kPendingCoinsKey, 50); });
    stepSeconds(0.5);
    ASSERT_TRUE(tapNode("claim"));
    stepSeconds(0.7);
    // The completed scene opens what is asked for over any dialog, clearing the layer and the coins.
    ASSERT_NE(scene->getNavBar().coinsLabel->getString(), "80") << "the count-up is under way";
    YGame::getInstance()->dispatchGameEvent("EVENT_HELP_DIALOG");
    EXPECT_NE(openDialog<HelpDialog>(), nullptr);
    EXPECT_EQ(scene->getPopupLayer()->getChildrenCount(), 1u);
    EXPECT_EQ(scene->getNavBar().coinsLabel->getString(), "80") << "the balance shows at once";
    stepSeconds(3.0);
    EXPECT_EQ(YGame::getInstance()->getCoins(), 80);
    EXPECT_EQ(setting(ClaimCoinsDialog::kPendingCoinsKey), 0);
    EXPECT_EQ(scene->getNavBar().coinsLabel->getString(), "80");
}

TEST_F(CoinBankTest, TheCoinLabelFollowsChangesWhileADialogHoldsTheInput)
{
    CoinsScene* scene = runCoinsScene();
    ASSERT_TRUE(tapNode("nav/menu"));
    stepSeconds(0.35);
    ASSERT_TRUE(tapNode("help"));
    stepSeconds(0.9);
    ASSERT_FALSE(scene->isInputEnabled());
    YGame::getInstance()->addCoins(1234);
    EXPECT_EQ(coinLabel(scene), "1,264");
}

// The bank hides the banner; the bridge's report of the banner gone comes a little later, to whatever
// scene runs then: after a shortage (no transition) that is the bank, after the coin bar the slide.
class BankAfterBannerTest : public GameSceneTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(BankAfterBannerTest, TheBankFillsTheFrameDownToItsLastRow)
{
    const bool byShortage = GetParam();
    setSetting("coins", 10);
    startGame(1);
    NativeHelper::_handleBannerAdLoaded(400, 100);
    ASSERT_NE(game()->getBannerStrip(), nullptr);
    if (byShortage)
    {
        ASSERT_TRUE(tapNode("expose"));
        stepSeconds(0.45);
        ASSERT_TRUE(tapNode("coin"));
        ASSERT_TRUE(stepUntil([this] { return dynamic_cast<CoinsScene*>(runningScene()) != nullptr; }, 40));
    }
    else
    {
        ASSERT_TRUE(tapNode("nav/coins"));
        stepFrames(2);
    }
    NativeHelper::_handleBannerAdLoaded(0, 0);
    ASSERT_TRUE(stepUntil([this] { return dynamic_cast<CoinsScene*>(runningScene()) != nullptr; }, 40));
    stepFrames(2);
    const RGBAImage frame = readFrame();
    const std::uint32_t panelBackground = frame.at(frame.width / 2, frame.height - 10);
    for (int row = frame.height - 4; row < frame.height; ++row)
    {
        EXPECT_EQ(frame.at(frame.width / 2, row), panelBackground) << "row " << row;
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, BankAfterBannerTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info)
                         { return info.param ? std::string("ByShortage") : std::string("ByTheCoinBar"); });

TEST_F(CoinBankTest, TheLevelDisplayShowsTenQuestionsALevel)
{
    struct Case
    {
        int position;
        const char* level;
        float percent;
    };
    for (const Case& c : {Case{0, "1", 9.0f}, Case{37, "4", 79.0f}, Case{400, "41", 9.0f}})
    {
        SCOPED_TRACE(c.position);
        resetGameState();
        setSetting("pos", c.position);
        for (bool completed : {false, true})
        {
            const NavBar& nav = completed ? runCompletedScene()->getNavBar() : runCoinsScene()->getNavBar();
            EXPECT_EQ(nav.levelLabel->getString(), c.level);
            EXPECT_FLOAT_EQ(nav.levelBar->getPercentage(), c.percent);
        }
    }
}

// Both scenes on three screens: 4:3 (class 1), 16:9 (class 4) and the tallest (class 5).
struct SceneScreen
{
    int frameWidth;
    int frameHeight;
    float visibleHeight;
    float navHeight;
    float itemY;
    // The coin bank's panel and the completed scene's: height, scale and centre y.
    float bankHeight, bankScale, bankY;
    float doneHeight, doneScale, doneY;
};

class SceneLayoutTest : public CoinBankTest, public ::testing::WithParamInterface<SceneScreen>
{
protected:
    int frameWidth() const override { return GetParam().frameWidth; }
    int frameHeight() const override { return GetParam().frameHeight; }

    void checkBar(const SceneScreen& screen, bool withBack)
    {
        Node* bar = findNode("nav");
        ASSERT_NE(bar, nullptr);
        EXPECT_NEAR(bar->getContentSize().height, screen.navHeight, 0.01f);
        const Vec2 barBottomLeft = bar->convertToWorldSpace(Vec2::ZERO);
        EXPECT_NEAR(barBottomLeft.x, 0.0f, 0.01f);
        EXPECT_NEAR(barBottomLeft.y, screen.visibleHeight - screen.navHeight, 0.01f);
        for (const char* name : {"coins", "menu", "back"})
        {
            SCOPED_TRACE(name);
            Node* item = bar->getChildByName(name);
            if (std::string(name) == "back" && !withBack)
            {
                EXPECT_EQ(item, nullptr);
                continue;
            }
            ASSERT_NE(item, nullptr);
            EXPECT_NEAR(bar->convertToWorldSpace(item->getPosition()).y,
                        screen.visibleHeight - screen.navHeight + screen.itemY, 0.01f);
        }
    }

    static void checkPanel(LayerColor* panel, float height, float scale, float centreY)
    {
        EXPECT_NEAR(panel->getContentSize().height, height, 0.01f);
        EXPECT_NEAR(panel->getScale(), scale, 0.0001f);
        const Size size = panel->getContentSize();
        const Vec2 centre = panel->convertToWorldSpace(Vec2(size.width / 2.0f, size.height / 2.0f));
        EXPECT_NEAR(centre.x, 400.0f, 0.01f);
        EXPECT_NEAR(centre.y, centreY, 0.01f);
    }
};

TEST_P(SceneLayoutTest, TheBarTopsTheScreenAndThePanelsCentreInTheRoomBelow)
{
    const SceneScreen& screen = GetParam();
    CoinsScene* bank = runCoinsScene();
    ASSERT_FLOAT_EQ(visibleSize().height, screen.visibleHeight);
    {
        SCOPED_TRACE("coin bank");
        checkBar(screen, true);
        checkPanel(bank->getContentPanel(), screen.bankHeight, screen.bankScale, screen.bankY);
    }
    GameCompletedScene* done = runCompletedScene();
    {
        SCOPED_TRACE("completed scene");
        checkBar(screen, false);
        checkPanel(done->getContentPanel(), screen.doneHeight, screen.doneScale, screen.doneY);
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, SceneLayoutTest,
                         ::testing::Values(SceneScreen{600, 800, 1067.0f, 106.7f, 53.35f, 1100.0f, 0.78327f,
                                                       506.825f, 900.0f, 0.87850f, 544.17f},
                                           SceneScreen{400, 711, 1422.0f, 142.2f, 71.1f, 1138.612f, 1.0f,
                                                       675.45f, 1022.9616f, 1.0f, 725.22f},
                                           SceneScreen{320, 693, 1733.0f, 207.96f, 68.6268f, 1200.0f, 1.0f,
                                                       805.845f, 1180.9808f, 1.0f, 866.5f}));
} // namespace
} // namespace kite::test

namespace kite::test
{
namespace
{
// A bundle with none of the pictures, fonts, sheets or settings files.
class EmptyBundleTest : public AroundGameTest
{
protected:
    std::string bundleFolder() const override { return _bundle.path(); }
    TempDirectory _bundle;
};

TEST_F(EmptyBundleTest, EveryScreenStillBuildsOpensAndPaysWithoutItsPictures)
{
    setWallClock(1.7e9);
    DailyRewardsDialog::scheduleAtLaunch();
    advanceWallClock(130);
    testing::internal::CaptureStdout();
    // Without pictures the buttons have no area to tap: the back key closes each dialog, and a dialog
    // that pays pays first.
    GameCompletedScene* scene = runCompletedScene();
    struct Step
    {
        const char* code;
        int coinsAfter;
    };
    for (const Step& step : {Step{"EVENT_CLAIM_COINS", 35}, Step{"EVENT_DAILY_REWARDS_DIALOG", 45},
                             Step{"EVENT_HELP_DIALOG", 45}, Step{"EVENT_DATA_SETTINGS", 45},
                             Step{"EVENT_RATE_APP", 45}, Step{"EVENT_MORE_APPS", 45}})
    {
        SCOPED_TRACE(step.code);
        const bool grants = std::string(step.code) == "EVENT_CLAIM_COINS";
        deliverBridgeReport(step.code,
                            [grants] { setSetting(ClaimCoinsDialog::kPendingCoinsKey, grants ? 5 : 0); });
        stepSeconds(0.5);
        const bool opensDialog = std::string(step.code) != "EVENT_MORE_APPS";
        EXPECT_EQ(scene->getPopupLayer()->getChildrenCount(), opensDialog ? 1u : 0u);
        // With no dialog open the back key leaves the completed scene: the game ends, and the process.
        if (opensDialog)
        {
            pressBack();
        }
        stepSeconds(2.5);
        EXPECT_EQ(YGame::getInstance()->getCoins(), step.coinsAfter);
        EXPECT_EQ(scene->getPopupLayer()->getChildrenCount(), 0u);
        EXPECT_TRUE(scene->isInputEnabled());
    }
    SideMenu::create(scene)->show();
    stepSeconds(0.4);
    pressBack();
    stepSeconds(0.5);
    EXPECT_EQ(scene->getPopupLayer()->getChildrenCount(), 0u);

    CoinsScene* bank = runCoinsScene();
    deliverBridgeReport("EVENT_SHOW_MESSAGE_POPUP");
    stepSeconds(0.5);
    EXPECT_FALSE(bank->isInputEnabled());
    pressBack();
    stepSeconds(0.5);
    EXPECT_TRUE(bank->isInputEnabled());
    const std::string logged = testing::internal::GetCapturedStdout();
    EXPECT_NE(logged.find("Services.plist"), std::string::npos);
    EXPECT_TRUE(RecordingApplication::instance().openedURLs.empty());
}
} // namespace
} // namespace kite::test
