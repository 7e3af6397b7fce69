// The terms and consent screens as the player goes through them: from the launch, pushed over the running
// game as the consent prompt pushes them, and from data settings; the pages come from the data-request
// service's stand-in into the web view.
#include "game/DataSettingsDialog.h"
#include "tests/game/LaunchSupport.h"

#include <gtest/gtest.h>

namespace kite::test
{
namespace
{
// The helpers build on each other: launchToTerms() launches with the terms pending and waits on
// the page, and acceptTerms() goes on from there to the consent page and waits again. The waits
// matter, because a page ignores taps until it has been up for kPageSettleSeconds.
class PrivacySceneTest : public LaunchTest
{
protected:
    // The launch with the terms pending, up to the terms page, which the player has had time to see.
    PrivacyScene* launchToTerms(bool seen = true)
    {
        // Has to be stored before launch(), since it is what makes the splash lead to the terms
        // instead of the game.
        settings()->setBoolForKey(PrivacyScene::kShowTermsKey, true);
        launch();
        passSplash();
        if (seen)
        {
            readPage();
        }
        return privacy();
    }

    // The terms page accepted, up to the consent page, seen as well.
    PrivacyScene* acceptTerms()
    {
        PrivacyScene* scene = launchToTerms();
        // ASSERT macros return without a value and cannot be used in a function that returns a
        // pointer. The check only records a failure, so callers test the returned pointer
        // themselves.
        EXPECT_NE(scene, nullptr);
        tapNode("terms_accept");
        stepFrames(1);
        readPage();
        return privacy();
    }

    // What it takes a player to see a page before a tap on it counts.
    void readPage() { stepSeconds(PrivacyScene::kPageSettleSeconds + 1.0 / 60.0); }

    // Searches below the given scene only, so it can show that a button is gone from that scene
    // after its page has changed.
    static bool has(Node* scene, const std::string& name) { return findNodeByPath(scene, name) != nullptr; }

    float visibleHeight() const { return visibleSize().height; }
};

TEST_F(PrivacySceneTest, TheTermsPageShowsTheServicesPageBetweenTitleTextAndButtonsWithTheBannerHidden)
{
    PrivacyScene* scene = launchToTerms();
    ASSERT_NE(scene, nullptr);
    const float h = visibleHeight();
    EXPECT_EQ(labelTexts(scene).front(), "Terms & Conditions");
    EXPECT_EQ(labelTexts(scene).size(), 2u);
    experimental::ui::WebView* page = scene->getWebView();
    ASSERT_NE(page, nullptr);
    // With the anchor in the middle of the bottom edge, the position sets where the page starts
    // and its height extends upwards from there.
    EXPECT_EQ(page->getAnchorPoint(), Vec2(0.5f, 0.0f));
    EXPECT_EQ(page->getPosition(), Vec2(410.0f, 0.11f * h + 170.0f));
    EXPECT_FLOAT_EQ(page->getContentSize().width, 700.0f);
    // For a visible height of 1000 the page starts at 110 + 170 = 280 and is 1000 - 100 - 110 -
    // 210 = 580 high. Its top is then at 860, 40 units below the upper tenth of the screen.
    EXPECT_FLOAT_EQ(page->getContentSize().height, h - 0.1f * h - 0.11f * h - 210.0f);
    EXPECT_TRUE(pageShown(page, std::string(kEndpoint) + "/license"));
    EXPECT_FALSE(nativeView(page)->isOpaque());
    EXPECT_EQ(findNode("terms_decline")->getPosition(), Vec2(220.0f, 0.055f * h));
    EXPECT_EQ(findNode("terms_accept")->getPosition(), Vec2(580.0f, 0.055f * h));
    EXPECT_EQ(callsNamed("hideBannerAd").size(), 1u) << "the terms can come up over a game with its banner";
    // The fallback is false, so true can only come from the stored mark. Showing the page alone
    // must not clear it.
    EXPECT_TRUE(settings()->getBoolForKey(PrivacyScene::kShowTermsKey, false))
        << "the mark stays until the consent is answered";
}

TEST_F(PrivacySceneTest, DecliningTheTermsExplainsInAMessageBoxAndThePageStays)
{
    PrivacyScene* scene = launchToTerms();
    ASSERT_NE(scene, nullptr);
    // Removes the sounds of the launch, so the single click counted below belongs to the tap on
    // decline.
    clearSoundsPlayed();
    ASSERT_TRUE(tapNode("terms_decline"));
    stepFrames(2);
    ASSERT_EQ(oskit::UIAlertView::shownAlerts().size(), 1u);
    EXPECT_EQ(oskit::UIAlertView::shownAlerts()[0].title(), "");
    EXPECT_EQ(
        oskit::UIAlertView::shownAlerts()[0].message(),
        "If you do not comply with these new terms, we unfortunately cannot allow you to play the game.");
    // The same scene object is still up with its accept button, so the player can close the
    // message and change their mind.
    EXPECT_EQ(privacy(), scene);
    EXPECT_TRUE(has(scene, "terms_accept"));
    EXPECT_EQ(timesPlayed("sounds/Click.mp3"), 1);
    const auto reports = callsNamed("trackEvent");
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().arguments,
              (std::vector<std::string>{"termsAndConditionsDecline", "{\"userCountry\":\"US\"}"}));
    // Declining leaves the mark set, so the terms remain pending.
    EXPECT_TRUE(settings()->getBoolForKey(PrivacyScene::kShowTermsKey, false));
}

TEST_F(PrivacySceneTest, AcceptingTheTermsTurnsTheSameSceneIntoTheConsentPage)
{
    PrivacyScene* terms = launchToTerms();
    ASSERT_NE(terms, nullptr);
    // Both the running scene and the PrivacyScene inside it are kept for comparison. The consent
    // page replaces the content of the same object, so pointers to either stay valid across the
    // tap.
    Scene* holder = runningScene();
    ASSERT_TRUE(tapNode("terms_accept"));
    stepFrames(1);
    EXPECT_EQ(runningScene(), holder) << "no scene change";
    EXPECT_EQ(privacy(), terms);
    EXPECT_FALSE(has(terms, "terms_accept"));
    EXPECT_FALSE(has(terms, "terms_decline"));
    const std::vector<std::string> texts = labelTexts(terms);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], "Ad Consent");
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Terms & Conditions"), 0);
    // The count catches nodes of the terms page that were left behind, which the checks by name
    // and text could miss.
    EXPECT_EQ(terms->getChildrenCount(), 7u) << "backdrop, three texts, the page and two buttons";

    const float h = visibleHeight();
    experimental::ui::WebView* page = terms->getWebView();
    ASSERT_NE(page, nullptr);
    // The consent page has one more text than the terms page, and its web view is 70 units
    // shorter. At a visible height of 1000 it is 510 high instead of 580.
    EXPECT_FLOAT_EQ(page->getContentSize().height, h - 0.1f * h - 70.0f - 0.11f * h - 210.0f);
    EXPECT_TRUE(pageShown(page, std::string(kEndpoint) + "/ad_consent"));
    // The banner is hidden once for each page that is built: once for the terms and once for the
    // consent.
    EXPECT_EQ(callsNamed("hideBannerAd").size(), 2u);
    EXPECT_EQ(callsNamed("trackEvent").back().arguments[0], "termsAndConditionsAccepted");
    EXPECT_TRUE(has(terms, "accept"));
    EXPECT_TRUE(has(terms, "decline"));
}

struct Answer
{
    const char* button;
    // The value handed to setAdConsent, which the bridge records as text: "1" for accept, "0" for
    // decline.
    int status;
    const char* report;
    // Decides where the answer leads: to the completed scene when no question is left, otherwise
    // to the game at the stored question.
    bool allSolved;
};

void PrintTo(const Answer& answer, std::ostream* out)
{
    *out << answer.button << (answer.allSolved ? " with every question solved" : "");
}

class PrivacyAnswerTest : public PrivacySceneTest, public ::testing::WithParamInterface<Answer>
{
};

TEST_P(PrivacyAnswerTest, EitherAnswerReachesTheAdServiceClearsTheTermsMarkAndOpensTheGame)
{
    const Answer& answer = GetParam();
    // Positions count from 0, so a position equal to the number of questions lies just past the
    // last one and means that all are solved.
    setSetting("pos", answer.allSolved ? LevelHelper::getInstance()->getCount() : 4);
    // The line above may already have created the helper through getInstance(). Dropping it makes
    // the launch build a fresh one after the new position has been stored.
    LevelHelper::destroyInstanceForTests();
    ASSERT_NE(acceptTerms(), nullptr);
    clearSoundsPlayed();
    ASSERT_TRUE(tapNode(answer.button));
    stepFrames(2);
    EXPECT_EQ(firstArguments("setAdConsent"), std::vector<std::string>{std::to_string(answer.status)});
    EXPECT_EQ(callsNamed("trackEvent").back().arguments,
              (std::vector<std::string>{answer.report, "{\"userCountry\":\"US\"}"}));
    // The fallback is true here, so the check passes only if false can really be read back.
    EXPECT_FALSE(settings()->getBoolForKey(PrivacyScene::kShowTermsKey, true));
    EXPECT_EQ(timesPlayed("sounds/Click.mp3"), 1);
    if (answer.allSolved)
    {
        EXPECT_NE(dynamic_cast<GameCompletedScene*>(runningScene()), nullptr);
    }
    else
    {
        ASSERT_NE(gameScene(), nullptr);
        EXPECT_EQ(gameScene()->getQuestion(), 4);
    }
}

// Declining leads into the game just as accepting does; only the status and the report differ. The
// third case repeats accept with every question solved.
INSTANTIATE_TEST_SUITE_P(Answers, PrivacyAnswerTest,
                         ::testing::Values(Answer{"accept", 1, "adConsentAccepted", false},
                                           Answer{"decline", 0, "adConsentDeclined", false},
                                           Answer{"accept", 1, "adConsentAccepted", true}));

TEST_F(PrivacySceneTest, TheTermsPushedOverTheRunningGameEndInTheGameWithTheBannerAskedForAgain)
{
    setSetting("pos", 2);
    launch();
    passSplash();
    ASSERT_NE(gameScene(), nullptr);
    ASSERT_EQ(YGame::getInstance()->inGame, 1);
    // The count is taken before the terms come up, so that the second request at the end can be
    // told from the one the game made at its start.
    EXPECT_EQ(callsNamed("showBannerAd").size(), 1u);

    // What the consent prompt does while the game runs.
    settings()->setBoolForKey(PrivacyScene::kShowTermsKey, true);
    // The argument false opens the scene on the terms page. Pushing keeps the running game on the
    // stack below.
    Director::getInstance()->pushScene(PrivacyScene::createScene(false));
    stepFrames(2);
    ASSERT_NE(privacy(), nullptr);
    EXPECT_EQ(callsNamed("hideBannerAd").size(), 1u);

    readPage();
    ASSERT_TRUE(tapNode("terms_accept"));
    stepFrames(1);
    // The consent page starts its own waiting time when it appears, so the wait for the terms page
    // does not cover it.
    readPage();
    ASSERT_TRUE(tapNode("accept"));
    stepFrames(2);
    ASSERT_NE(gameScene(), nullptr);
    EXPECT_EQ(gameScene()->getQuestion(), 2);
    // The terms hid the banner, so the game has to ask for it again once the player is back;
    // without the second request it would stay hidden.
    EXPECT_EQ(callsNamed("showBannerAd").size(), 2u);
    EXPECT_FALSE(settings()->getBoolForKey(PrivacyScene::kShowTermsKey, true));
}

struct UnseenTapCase
{
    const char* name;
    // The page the taps land on: the consent page reached by a tap on "terms_accept", or the terms page
    // pushed over the running game as the consent prompt pushes it.
    bool consentPage;
    // Seconds after the page shows at which the tap comes.
    double after;
    // Whether the tap is expected to act. The delays of 0.45 s and 0.55 s lie on either side of
    // the half second, so a limit that moved noticeably fails one of them.
    bool counts;
};

void PrintTo(const UnseenTapCase& c, std::ostream* out)
{
    *out << c.name;
}

class PrivacyUnseenTapTest : public PrivacySceneTest, public ::testing::WithParamInterface<UnseenTapCase>
{
};

TEST_P(PrivacyUnseenTapTest, ATapWithinHalfASecondOfThePageShowingDoesNothingOnIt)
{
    const UnseenTapCase& c = GetParam();
    const char* button = c.consentPage ? "accept" : "terms_accept";
    if (c.consentPage)
    {
        // Waits on the terms page by default, so the tap on terms_accept counts and the waiting
        // time under test is that of the consent page alone.
        ASSERT_NE(launchToTerms(), nullptr);
        // The first tap of a double tap: the consent page shows at once, its accept button in the same place.
        ASSERT_TRUE(tapNode("terms_accept"));
        ASSERT_TRUE(has(privacy(), "accept"));
    }
    else
    {
        setSetting("pos", 2);
        launch();
        passSplash();
        ASSERT_NE(gameScene(), nullptr);
        settings()->setBoolForKey(PrivacyScene::kShowTermsKey, true);
        Director::getInstance()->pushScene(PrivacyScene::createScene(false));
        // One frame lets the pushed scene become the running one; c.after is stepped from there.
        stepFrames(1);
        ASSERT_NE(privacy(), nullptr);
    }
    stepSeconds(c.after);
    // The button is found and tapped in every case. An ignored tap therefore shows only in what
    // follows, not in the result of tapNode().
    ASSERT_TRUE(tapNode(button));
    stepFrames(2);
    if (c.consentPage)
    {
        EXPECT_EQ(callsNamed("setAdConsent").size(), c.counts ? 1u : 0u);
        // Once consent is answered the privacy scene is gone, so privacy() is null exactly when
        // the tap counted, and the terms mark is cleared in the same cases.
        EXPECT_EQ(privacy() == nullptr, c.counts);
        EXPECT_EQ(settings()->getBoolForKey(PrivacyScene::kShowTermsKey, false), !c.counts);
    }
    else
    {
        ASSERT_NE(privacy(), nullptr);
        // An accepted terms page turns into the consent page, so the presence of its accept button
        // tells whether the tap counted.
        EXPECT_EQ(has(privacy(), "accept"), c.counts);
    }
    if (!c.counts)
    {
        // A later, deliberate tap works as before.
        readPage();
        ASSERT_TRUE(tapNode(button));
        stepFrames(2);
        if (c.consentPage)
        {
            // Exactly one answer is recorded, so the early tap was dropped and not kept for later.
            EXPECT_EQ(firstArguments("setAdConsent"), std::vector<std::string>{"1"});
            EXPECT_NE(gameScene(), nullptr);
        }
        else
        {
            EXPECT_TRUE(has(privacy(), "accept"));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Taps, PrivacyUnseenTapTest,
    ::testing::Values(UnseenTapCase{"DoubleTapOnTermsAccept", true, 0.1, false},
                      UnseenTapCase{"ConsentTappedJustBeforeHalfASecond", true, 0.45, false},
                      UnseenTapCase{"ConsentTappedAfterHalfASecond", true, 0.55, true},
                      UnseenTapCase{"TermsPushedOverTheGameTappedAtOnce", false, 0.1, false},
                      UnseenTapCase{"TermsPushedOverTheGameTappedAfterHalfASecond", false, 0.55, true}),
    [](const ::testing::TestParamInfo<UnseenTapCase>& info) { return std::string(info.param.name); });

TEST_F(PrivacySceneTest, ChangingTheConsentFromDataSettingsStartsOnTheConsentPageAndEndsInTheGame)
{
    // The game scene opens no dialog from a code during its tutorial. Marking the tutorial as
    // shown lets the data settings code open its dialog.
    settings()->setBoolForKey(GameScene::kTutorialShownKey, true);
    setSetting("pos", 5);
    launch();
    passSplash();
    ASSERT_NE(gameScene(), nullptr);
    deliverBridgeReport("EVENT_DATA_SETTINGS");
    stepSeconds(0.5);
    ASSERT_NE(openDialog<DataSettingsDialog>(), nullptr);
    clearSoundsPlayed();
    ASSERT_TRUE(tapNode("change_consent"));
    EXPECT_EQ(callsNamed("trackEvent").back().arguments,
              (std::vector<std::string>{"changeConsentClicked", "{\"userCountry\":\"US\"}"}));
    EXPECT_EQ(timesPlayed("sounds/Click.mp3"), 1);
    stepFrames(2);
    PrivacyScene* consent = privacy();
    ASSERT_NE(consent, nullptr);
    EXPECT_TRUE(consent->isAdConsentMode());
    EXPECT_EQ(labelTexts(consent).front(), "Ad Consent");
    EXPECT_TRUE(has(consent, "accept"));
    // Coming from data settings, the player has no terms to accept again, so the scene opens
    // straight on the consent page.
    EXPECT_FALSE(has(consent, "terms_accept"));
    EXPECT_TRUE(pageShown(consent->getWebView(), std::string(kEndpoint) + "/ad_consent"));

    // The waiting time applies on this way in too; without it the tap on decline would be ignored.
    readPage();
    ASSERT_TRUE(tapNode("decline"));
    stepFrames(2);
    EXPECT_EQ(firstArguments("setAdConsent"), std::vector<std::string>{"0"});
    ASSERT_NE(gameScene(), nullptr);
    EXPECT_EQ(gameScene()->getQuestion(), 5);
}

TEST_F(PrivacySceneTest, TheServicesStandInAnswersTheTwoPagesFromTheBundleAndNothingElse)
{
    for (const char* path : {"/license", "/ad_consent", "/other"})
    {
        SCOPED_TRACE(path);
        const auto request =
            oskit::NSURLRequest::requestWithURL(oskit::NSURL::URLWithString(kEndpoint + std::string(path)));
        // A handler exists for unknown paths as well. It answers them with 404, so a request to
        // the service's address never falls through to the network.
        const auto handler = oskit::NSURLProtocol::handlerForRequest(request);
        ASSERT_TRUE(handler.has_value());
        const oskit::NSURLProtocolReply reply = (*handler)(request);
        if (std::string(path) == "/other")
        {
            EXPECT_EQ(reply.statusCode, 404);
            continue;
        }
        EXPECT_EQ(reply.statusCode, 200);
        const Data file = FileUtils::getInstance()->getDataFromFile(std::string("web") + path + ".html");
        // The body must match the bundled file byte for byte. For "/license" the path is put
        // together as "web" + "/license" + ".html".
        EXPECT_EQ(reply.body, oskit::NSData(file.getBytes(), file.getBytes() + file.getSize()));
    }
}
} // namespace
} // namespace kite::test
