// The device's back key (the desktop's Escape) as a player presses it on the launched program, through
// the backend: an ad card over the game takes it as its close button, the other sheets over the game
// take it too, and the game hears it only when nothing covers it (its own pages included). A mouse
// button held on a sheet that the key closes is let go of with the sheet gone.
#include "app/AdHelper.h"
#include "app/RootViewController.h"
#include "game/GameScene.h"
#include "game/PrivacyScene.h"
#include "kite/core/events/EventDispatcher.h"
#include "kite/core/events/EventKeyboard.h"
#include "kite/core/events/EventListenerKeyboard.h"
#include "kite/director/Director.h"
#include "oskit/foundation/NSUserDefaults.h"
#include "oskit/messageui/MFMailComposeViewController.h"
#include "oskit/services/AdMediation.h"
#include "oskit/uikit/UIActivityViewController.h"
#include "oskit/uikit/UIAlertView.h"
#include "oskit/uikit/UIButton.h"
#include "tests/support/ShellGamePlay.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kite::test
{
namespace
{
class BackKeyTest : public ShellGamePlayTest
{
protected:
    // A returning player past the tutorial, at the given question, with the game scene up and the ads
    // service ready; from then on the game's dispatcher is listened to.
    void playAsReturningPlayer(int position = 0)
    {
        device.screenWidth = 400;
        device.screenHeight = 711;
        launch();
        oskit::NSUserDefaults& settings = oskit::NSUserDefaults::standardUserDefaults();
        settings.setBool(true, GameScene::kTutorialShownKey);
        settings.setInteger(position, "pos");
        relaunch();
        ASSERT_TRUE(runUntil([this] { return game() != nullptr; }, 30)) << "the splash leads to the game";
        runFor(1.5);
        listenAheadOfTheGame();
    }

    // What of the back key reaches the game: a listener ahead of every listener of the game records it
    // and, when `stops`, keeps it from the game (whose scene ends the program on it).
    void listenAheadOfTheGame(bool stops = true)
    {
        auto* listener = EventListenerKeyboard::create();
        const auto hear = [this, stops](const char* phase, EventKeyboard::KeyCode code, Event* event)
        {
            if (code == EventKeyboard::KeyCode::KEY_BACK)
            {
                heard.emplace_back(phase);
                if (stops)
                {
                    event->stopPropagation();
                }
            }
        };
        listener->onKeyPressed = [hear](EventKeyboard::KeyCode code, Event* event)
        { hear("pressed", code, event); };
        listener->onKeyReleased = [hear](EventKeyboard::KeyCode code, Event* event)
        { hear("released", code, event); };
        Director::getInstance()->getEventDispatcher()->addEventListenerWithFixedPriority(listener, -1);
    }

    oskit::UIView* interstitial() const { return AdHelper::instance()->interstitialAd()->presentedView(); }

    const std::vector<std::string> heardOnce{"pressed", "released"};
    std::vector<std::string> heard;
};

TEST_F(BackKeyTest, TheInterstitialTakesTheBackKeyAsItsCloseButtonAndTheGameHearsItOnlyAfter)
{
    // The fifth question's solve brings the interstitial.
    playAsReturningPlayer(4);
    ASSERT_FALSE(HasFatalFailure());
    pressBack();
    EXPECT_EQ(heard, heardOnce) << "with nothing over it, the game hears the key";
    heard.clear();

    answerQuestion();
    ASSERT_FALSE(HasFatalFailure());
    tapNamed("continue");
    // Pressed on the game just before the card comes up, let go over the card.
    ASSERT_EQ(interstitial(), nullptr);
    backend->injectPress(oskit::BackendKey::Back, true);
    ASSERT_TRUE(runUntil([this] { return interstitial() != nullptr; }, 5));
    backend->injectPress(oskit::BackendKey::Back, false);
    runFor(0.05);
    EXPECT_EQ(heard, std::vector<std::string>{"pressed"})
        << "the game does not act on a key let go over the card";
    EXPECT_NE(interstitial(), nullptr) << "nor does the card, whose press it was not";
    heard.clear();

    const size_t loads = countEvents("ads", "loadInterstitial");
    pressBack();
    EXPECT_EQ(heard, std::vector<std::string>{}) << "the game under the card hears nothing";
    EXPECT_EQ(interstitial(), nullptr) << "the back key closes the card";
    EXPECT_EQ(countEvents("ads", "adClosed"), 1u);
    // The same close as the card's button: the helper hears it and loads the next one a second later.
    runFor(1.1);
    EXPECT_EQ(countEvents("ads", "loadInterstitial"), loads + 1);

    ASSERT_NE(game(), nullptr);
    pressBack();
    EXPECT_EQ(heard, heardOnce) << "with the card gone, the game hears the key again";
}

TEST_F(BackKeyTest, TheRewardedVideoTakesTheBackKeyAsItsCloseButtonAndTheHintDialogStaysForTheNextChoice)
{
    playAsReturningPlayer();
    ASSERT_FALSE(HasFatalFailure());
    tapNamed("expose");
    runFor(0.5);
    tapNamed("watch");
    runFor(1.2);
    ASSERT_NE(oskit::AdMediation::presentedAdView(), nullptr);
    ASSERT_NE(named("watch"), nullptr) << "the hint dialog waits under the video";

    pressBack();
    // Checked before anything else is pressed: a key that reached the game would end the program.
    ASSERT_EQ(oskit::AdMediation::presentedAdView(), nullptr) << "the back key closes the video";
    EXPECT_EQ(heard, std::vector<std::string>{}) << "the game under the video hears nothing";
    const std::vector<oskit::ServiceEvent> closes = eventsNamed("ads", "rewardedVideoDidClose");
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].field("rewarded"), "false") << "closed before its end, as its close button closes it";
    runFor(6);
    EXPECT_EQ(countEvents("ads", "rewardedVideoDidReceiveReward"), 0u);
    EXPECT_NE(named("watch"), nullptr) << "the hint dialog is still open for another choice";
}

TEST_F(BackKeyTest, ABackKeyHeldWhileTheVideoClosesItselfIsTheVideosToTheEnd)
{
    playAsReturningPlayer();
    ASSERT_FALSE(HasFatalFailure());
    tapNamed("expose");
    runFor(0.5);
    tapNamed("watch");
    runFor(0.2);
    ASSERT_NE(oskit::AdMediation::presentedAdView(), nullptr);
    // Pressed while the video plays, let go once it has paid and closed itself.
    backend->injectPress(oskit::BackendKey::Back, true);
    ASSERT_TRUE(runUntil([] { return oskit::AdMediation::presentedAdView() == nullptr; }, 10));
    EXPECT_EQ(countEvents("ads", "rewardedVideoDidReceiveReward"), 1u);
    backend->injectPress(oskit::BackendKey::Back, false);
    runFor(0.05);
    EXPECT_EQ(heard, std::vector<std::string>{})
        << "the key went down on the video: its release is not the game's";

    pressBack();
    EXPECT_EQ(heard, heardOnce) << "the next press is the game's";
}

TEST_F(BackKeyTest, TheTermsPageAtLaunchIsTheGamesOwnAndItsAlertTakesTheBackKeyAsItsButton)
{
    launch();
    oskit::NSUserDefaults::standardUserDefaults().setBool(true, PrivacyScene::kShowTermsKey);
    relaunch();
    ASSERT_TRUE(runUntil([this] { return named("terms_decline") != nullptr; }, 30));
    runFor(PrivacyScene::kPageSettleSeconds + 0.5);
    listenAheadOfTheGame();
    pressBack();
    EXPECT_EQ(heard, heardOnce) << "the page is the game's: the game hears the key";
    heard.clear();

    tapNamed("terms_decline");
    ASSERT_NE(oskit::UIAlertBoxView::presented(), nullptr);
    pressBack();
    EXPECT_EQ(oskit::UIAlertBoxView::presented(), nullptr)
        << "the back key closes the alert as its one button does";
    EXPECT_EQ(heard, std::vector<std::string>{}) << "the game under the alert hears nothing";
    ASSERT_NE(named("terms_decline"), nullptr) << "the terms page stays for the player's answer";
}

TEST_F(BackKeyTest, SheetsOverTheGameTakeTheBackKey)
{
    playAsReturningPlayer();
    ASSERT_FALSE(HasFatalFailure());
    RootViewController* root = RootViewController::instance();
    ASSERT_NE(root, nullptr);

    // A mail composer whose mail has not gone yet cannot be taken back: the key is swallowed.
    auto composer = std::make_shared<oskit::MFMailComposeViewController>();
    root->presentViewController(composer, true);
    runFor(0.1);
    pressBack();
    EXPECT_EQ(heard, std::vector<std::string>{}) << "mail composer";
    EXPECT_EQ(root->presentedViewController(), composer);
    composer->dismissViewControllerAnimated(false);
    heard.clear();

    // An alert's back key is its cancel action; an alert without one waits for its answer.
    struct Case
    {
        const char* name;
        oskit::UIAlertActionStyle secondStyle;
        std::vector<std::string> handled;
    };
    const Case cases[] = {
        {"with a cancel action", oskit::UIAlertActionStyle::Cancel, {"Not now"}},
        {"without a cancel action", oskit::UIAlertActionStyle::Destructive, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        heard.clear();
        std::vector<std::string> handled;
        auto alert = oskit::UIAlertController::alertControllerWithTitle("Rate the game?", std::nullopt);
        const auto handler = [&handled](const oskit::UIAlertAction& action)
        { handled.push_back(action.title); };
        alert->addAction({"Rate", oskit::UIAlertActionStyle::Default, handler});
        alert->addAction({"Not now", c.secondStyle, handler});
        alert->present();
        pressBack();
        EXPECT_EQ(heard, std::vector<std::string>{});
        EXPECT_EQ(handled, c.handled);
        EXPECT_EQ(oskit::UIAlertBoxView::presented() == nullptr, !c.handled.empty());
        if (const std::shared_ptr<oskit::UIAlertBoxView> box = oskit::UIAlertBoxView::presented())
        {
            const oskit::CGRect button = box->buttonFrame(0);
            tapAt(button.origin.x + button.size.width / 2, button.origin.y + button.size.height / 2);
        }
    }
    heard.clear();

    pressBack();
    EXPECT_EQ(heard, heardOnce) << "with every sheet gone, the game hears the key";
}
TEST_F(BackKeyTest, AButtonHeldOnASheetThatClosesUnderItIsLetGoOfWithNothingLeftToHearIt)
{
    playAsReturningPlayer();
    ASSERT_FALSE(HasFatalFailure());
    const auto shareSheet = []
    {
        return std::dynamic_pointer_cast<oskit::UIActivityViewController>(
            RootViewController::instance()->presentedViewController());
    };
    // Where the mouse goes down on what is over the game, in screen points.
    const auto sheetPage = [](oskit::UIView*) { return oskit::CGPoint{200, 20}; };
    const auto sheetButton = [&shareSheet](const char* title)
    {
        for (const auto& child : shareSheet()->sheetView()->subviews())
        {
            if (const auto* button = dynamic_cast<const oskit::UIButton*>(child.get());
                button != nullptr && button->text() == title)
            {
                return button->convertPointToWindow(
                    oskit::CGPoint{button->bounds().size.width / 2, button->bounds().size.height / 2});
            }
        }
        return oskit::CGPoint{-1, -1};
    };
    const auto copyButton = [&sheetButton](oskit::UIView*) { return sheetButton("Copy"); };
    const auto cancelButton = [&sheetButton] { return sheetButton("Cancel"); };
    const auto videoCard = [](oskit::UIView* card)
    {
        return card->convertPointToWindow(
            oskit::CGPoint{card->bounds().size.width / 2, card->bounds().size.height / 2});
    };
    struct Case
    {
        const char* name;
        // Opens the sheet; answers the view the mouse goes down on (the sheet's page for the share sheet).
        std::function<oskit::UIView*()> open;
        std::function<oskit::CGPoint(oskit::UIView*)> pressAt;
        // Closed by a second finger on the sheet's Cancel instead of the back key.
        bool cancelledByASecondFinger = false;
    };
    const auto openShareSheet = [this, &shareSheet]() -> oskit::UIView*
    {
        tapNamed("menu");
        runFor(0.5);
        tapNamed("share");
        runUntil([&shareSheet] { return shareSheet() != nullptr; }, 2);
        return shareSheet() ? shareSheet()->view().get() : nullptr;
    };
    const auto openVideo = [this]() -> oskit::UIView*
    {
        tapNamed("expose");
        runFor(0.5);
        tapNamed("watch");
        runFor(1.2);
        return oskit::AdMediation::presentedAdView();
    };
    const Case cases[] = {
        {"the share sheet's dimmed page", openShareSheet, sheetPage},
        {"the share sheet's Copy button", openShareSheet, copyButton},
        {"the rewarded video's card", openVideo, videoCard},
        {"the share sheet's dimmed page, a second finger on Cancel", openShareSheet, sheetPage, true},
    };
    std::intptr_t finger = 9000;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        oskit::UIView* sheet = c.open();
        ASSERT_NE(sheet, nullptr);
        const oskit::CGPoint at = c.pressAt(sheet);
        ++finger;
        backend->injectTouch(finger, oskit::BackendTouch::Phase::Began, at.x, at.y);
        runFor(0.05);
        if (c.cancelledByASecondFinger)
        {
            tapAt(cancelButton().x, cancelButton().y);
        }
        else
        {
            pressBack();
        }
        EXPECT_EQ(RootViewController::instance()->presentedViewController(), nullptr);
        EXPECT_EQ(oskit::AdMediation::presentedAdView(), nullptr);
        // Let go where the finger went down: nothing that was on the sheet hears it (the copy is not made).
        backend->injectTouch(finger, oskit::BackendTouch::Phase::Moved, at.x + 3, at.y);
        backend->injectTouch(finger, oskit::BackendTouch::Phase::Ended, at.x + 3, at.y);
        runFor(0.1);
        EXPECT_EQ(backend->clipboardText(), "");
        EXPECT_EQ(heard, std::vector<std::string>{}) << "the key was the sheet's";
        if (Node* close = named("close"))
        {
            tapNode(close);
            runFor(0.6);
        }
        ASSERT_NE(game(), nullptr);
        ASSERT_EQ(named("close"), nullptr) << "what the sheet was opened from is closed";
    }
    EXPECT_EQ(countEvents("ads", "rewardedVideoDidClose"), 1u);
    pressBack();
    EXPECT_EQ(heard, heardOnce) << "with every sheet gone, the game hears the key again";
}
} // namespace
} // namespace kite::test
