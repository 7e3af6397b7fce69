// The program launched as the device launches it: the launch order, the consent prompt by region and
// across launches, the daily-reward notification and the badge, the director's set-up, the screen's
// design scale, and the sound around the background.
#include "app/NativeHelper.h"
#include "kite/audio/AudioEngine.h"
#include "kite/core/GLView.h"
#include "kite/core/files/FileUtils.h"
#include "kite/director/Director.h"
#include "oskit/foundation/NSUserDefaults.h"
#include "oskit/uikit/UIApplication.h"
#include "tests/support/AppShell.h"
#include "tests/support/SoundFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace kite::test
{
namespace
{
// Stays true once a prompt is in the record, so a test that looks at one launch clears the record
// first.
bool prompted()
{
    const auto& calls = NativeHelper::recordedCalls();
    return std::any_of(calls.begin(), calls.end(),
                       [](const NativeHelper::RecordedCall& call) { return call.name == "_handlePromptConsent"; });
}

// Reads the stored mark, which outlives a relaunch. A key never written reads as false, so a new
// player counts as outside the region.
bool gdprUser()
{
    return oskit::NSUserDefaults::standardUserDefaults().boolForKey("gdpr_user");
}

// The numbers lifecycle() takes. A full trip away sends 0 then 1, and the way back sends 2 then 3.
constexpr int kBackground = 1;
constexpr int kForeground = 2;
constexpr int kResignActive = 0;
constexpr int kBecomeActive = 3;
} // namespace

TEST_F(AppShellTest, LaunchConfiguresAnalyticsThenRunsTheEngineThenStartsTheOtherServicesInOrder)
{
    launch();
    runFor(0.1);
    std::vector<std::string> names = eventNames();
    // Bridge reports of analytics events are dropped, so that the comparison covers only the calls
    // made to the services.
    names.erase(std::remove(names.begin(), names.end(), "bridge.trackAnalyticsEvent"), names.end());
    // The start scene greets a new player while the engine starts: between the analytics and the
    // attribution service.
    const std::vector<std::string> expected{"analytics.configure",        "analytics.logEvent",
                                            "attribution.configure",
                                            "attribution.launch",         "social.setAdvertiserTrackingEnabled",
                                            "ads.initialize",             "ads.setRewardedVideoDelegate",
                                            "ads.setReachabilityTracking", "push.setDelegate",
                                            "attribution.requestTrackingAuthorization"};
    // This has to be an assertion that stops the test: with fewer names, the range built below
    // would run past the end of the vector. Only the first ten names are compared, so later events
    // may follow freely.
    ASSERT_GE(names.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + expected.size()), expected);
    EXPECT_EQ(eventsNamed("analytics", "logEvent")[0].field("name"), "new_player");
    EXPECT_NE(Director::getInstance()->getRunningScene(), nullptr);
    // The keys are settings of the build; the record says a key was given, never which.
    EXPECT_EQ(eventsNamed("attribution", "configure")[0].field("hasAppToken"), "true");
    EXPECT_EQ(eventsNamed("ads", "initialize")[0].field("hasAppKey"), "true");
    // Looks inside every field of every event, and searches for the text instead of comparing
    // whole values, so a key embedded in a longer string would be found too.
    for (const oskit::ServiceEvent& event : oskit::ServiceEventLog::events())
    {
        for (const auto& [key, value] : event.fields)
        {
            EXPECT_EQ(value.find("q7rtz2pk4hm9"), std::string::npos);
            EXPECT_EQ(value.find("31942206"), std::string::npos);
        }
    }
    // The tracking question is answered "denied" on the main run loop.
    EXPECT_EQ(eventsNamed("attribution", "trackingAuthorization")[0].field("status"), "denied");
}

TEST_F(AppShellTest, ConsentPromptFollowsTheRegionOfEachLaunch)
{
    struct Launch
    {
        const char* locale;
        bool prompts;
        bool gdprAfter;
    };
    struct Case
    {
        const char* name;
        std::vector<Launch> launches;
    };
    // The region decides, not the language: "de_DE" prompts but "de_CH" does not, and a bare "fr"
    // has no region to match. Launches within a case share their stored settings, so the second
    // French launch stays quiet because the first already asked.
    const Case cases[] = {
        {"FR, then again", {{"fr_FR", true, true}, {"fr_FR", false, true}}},
        {"US, then DE", {{"en_US", false, false}, {"de_DE", true, true}}},
        {"no region", {{"fr", false, false}}},
        {"the last code, SE", {{"sv_SE", true, true}}},
        {"a region outside the list, CH", {{"de_CH", false, false}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        for (size_t i = 0; i < c.launches.size(); ++i)
        {
            SCOPED_TRACE(i);
            device.localeIdentifier = c.launches[i].locale;
            if (i == 0)
            {
                launch();
            }
            else
            {
                relaunch();
            }
            // Leaves only this launch's calls in the record; a prompt from the launch before would
            // otherwise be able to pass for a new one.
            NativeHelper::clearRecordedCalls();
            runFor(0.1);
            // Marked at once, before the prompt comes.
            EXPECT_EQ(gdprUser(), c.launches[i].gdprAfter);
            // The prompt is due about three seconds after launch: none at 0.1 + 2.8 = 2.9 seconds,
            // present by 3.1. The five seconds after that show that launches without a prompt stay
            // without one.
            runFor(2.8);
            EXPECT_FALSE(prompted());
            runFor(0.2);
            EXPECT_EQ(prompted(), c.launches[i].prompts);
            runFor(5);
            EXPECT_EQ(prompted(), c.launches[i].prompts);
        }
    }
}

TEST_F(AppShellTest, AProcessEndingBeforeThePromptAsksForTheTermsAtTheNextLaunch)
{
    device.localeIdentifier = "fr_FR";
    launch();
    // One second falls between the two steps: the region is already marked, but the prompt due at
    // about three seconds has not come.
    runFor(1);
    ASSERT_TRUE(gdprUser());
    ASSERT_FALSE(prompted());

    // The next launch may even be outside the region: the player was never asked.
    device.localeIdentifier = "en_US";
    relaunch();
    runFor(3.1);
    EXPECT_TRUE(prompted());
    EXPECT_TRUE(oskit::NSUserDefaults::standardUserDefaults().boolForKey("consent_dialog_shown"));

    // Asked once: the launch after that asks nothing.
    relaunch();
    // The launch before did prompt, so its call has to go before this one can be judged. Four
    // seconds then run well past the moment a prompt would appear.
    NativeHelper::clearRecordedCalls();
    runFor(4);
    EXPECT_FALSE(prompted());
}

TEST_F(AppShellTest, TheDailyRewardNotificationRaisesTheDialogOnlyWhileActive)
{
    struct Case
    {
        const char* id;
        bool active;
        bool raises;
    };
    const Case cases[] = {
        {"daily-rewards", true, true},
        {"something-else", true, false},
        {"daily-rewards", false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.id) + (c.active ? " active" : " in the background"));
        TearDown();
        SetUp();
        launch();
        // Past the start scene's launch work, which schedules the game's own daily reward.
        runFor(3);
        oskit::UILocalNotification notification;
        // Two seconds ahead on the application's own clock, so the 2.5 seconds run below carry it
        // past the fire date.
        notification.fireDate = application()->currentDate() + 2;
        notification.applicationIconBadgeNumber = 1;
        notification.userInfo = {{"id", std::string(c.id)}};
        application()->scheduleLocalNotification(notification);
        if (!c.active)
        {
            lifecycle(kBackground);
        }
        // Cleared after the scheduling and the move to the background, so that only what the
        // firing itself causes is counted.
        NativeHelper::clearRecordedCalls();
        runFor(2.5);
        const auto& calls = NativeHelper::recordedCalls();
        const bool raised = std::any_of(calls.begin(), calls.end(), [](const NativeHelper::RecordedCall& call) {
            return call.name == "_handleDailyRewardsAvailable";
        });
        EXPECT_EQ(raised, c.raises);
        // A fired notification leaves the schedule whether or not it raised the dialog. Each
        // remaining one is compared, not counted, because the game's own daily reward may still be
        // waiting.
        for (const oskit::UILocalNotification& left : application()->scheduledLocalNotifications())
        {
            EXPECT_NE(left, notification);
        }
        // Away from the foreground the notification sets the badge; becoming active clears it.
        EXPECT_EQ(application()->applicationIconBadgeNumber(), c.active ? 0 : 1);
        if (!c.active)
        {
            lifecycle(kBecomeActive);
            EXPECT_EQ(application()->applicationIconBadgeNumber(), 0);
        }
    }
}

TEST_F(AppShellTest, ScheduledNotificationsOutliveTheProcess)
{
    launch();
    runFor(0.1);
    NativeHelper::scheduleDailyRewardNotification(3600);
    // The second request replaces the first instead of adding to it, so exactly one notification
    // remains.
    NativeHelper::scheduleDailyRewardNotification(3600);
    ASSERT_EQ(application()->scheduledLocalNotifications().size(), 1u);
    const double now = application()->currentDate();
    relaunch();
    const auto kept = application()->scheduledLocalNotifications();
    ASSERT_EQ(kept.size(), 1u);
    // The fire date lies two seconds beyond the 3600 asked for: 3600 + 2 = 3602 from the moment of
    // scheduling. It is measured from a time read before the relaunch, so a launch that
    // rescheduled from its own start would shift it.
    EXPECT_NEAR(kept[0].fireDate - now, 3602, 0.5);
    EXPECT_EQ(kept[0].alertBody, "Your daily rewards are available! Come claim them now!");
    EXPECT_EQ(kept[0].applicationIconBadgeNumber, 1);
}

TEST_F(AppShellTest, OpeningAURLFromOutsideIsAnsweredYesAndDoesNothing)
{
    launch();
    runFor(0.1);
    // Drops the calls the launch itself made, so an empty record afterwards means that opening the
    // URL told the game nothing.
    NativeHelper::clearRecordedCalls();
    EXPECT_TRUE(application()->delegate()->openURL(*application(), "qblt://videoad5", "other.app"));
    runFor(0.1);
    EXPECT_TRUE(NativeHelper::recordedCalls().empty());
}

TEST_F(AppShellTest, TheEngineApplicationSetsTheDirectorUp)
{
    launch();
    runFor(0.1);
    Director* director = Director::getInstance();
    // One sixtieth of a second, as a float.
    EXPECT_FLOAT_EQ(director->getAnimationInterval(), 0.016666668f);
    EXPECT_FALSE(director->isDisplayStats());
    EXPECT_FLOAT_EQ(director->getContentScaleFactor(), 2.0f);
    const std::vector<std::string> paths = FileUtils::getInstance()->getSearchPaths();
    ASSERT_GE(paths.size(), 2u);
    // The order matters, since search paths are tried from first to last: a file present in both
    // folders is taken from the sprite frames. More paths may follow these two.
    EXPECT_NE(paths[0].find("sprite_frames"), std::string::npos);
    EXPECT_NE(paths[1].find("textures"), std::string::npos);
}

TEST_F(AppShellTest, TheDesignWidthFillsTheScreenWhateverItsAspect)
{
    struct Case
    {
        double widthPoints;
        double heightPoints;
        double scale;
        float designScale;
        float visibleHeight;
    };
    // Both rows follow from a design width of 800. For the first, 390 × 3 = 1170 pixels, 1170 /
    // 800 = 1.4625, and 844 × 3 = 2532 pixels of height divided by 1.4625 gives about 1731.3. The
    // second gives 1536 / 800 = 1.92 and 2048 / 1.92, about 1066.7.
    const Case cases[] = {
        {390, 844, 3, 1.4625f, 1731.3f},
        {768, 1024, 2, 1.92f, 1066.7f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.widthPoints);
        TearDown();
        SetUp();
        device.screenWidth = c.widthPoints;
        device.screenHeight = c.heightPoints;
        device.scale = c.scale;
        launch();
        runFor(0.1);
        GLView* view = Director::getInstance()->getOpenGLView();
        EXPECT_FLOAT_EQ(view->getFrameSize().width, static_cast<float>(c.widthPoints * c.scale));
        EXPECT_NEAR(view->getScaleX(), c.designScale, 1e-5);
        EXPECT_NEAR(view->getFrameSize().height / view->getScaleX(), c.visibleHeight, 0.05);
        // The GL view keeps its design height in whole units.
        EXPECT_FLOAT_EQ(view->getVisibleSize().height, std::ceil(c.visibleHeight));
    }
}

TEST_F(AppShellTest, TheBackgroundPausesAPlayingSoundAndTheForegroundResumesIt)
{
    launch();
    runFor(0.1);
    const std::string path = dataFolder() + "/tone.wav";
    // 44100 × 4 samples at 44100 a second make a four-second tone, long enough not to end by
    // itself while the states are checked.
    writeSound(path, SoundFormat::WAV, sineSignal(44100 * 4, 1, 44100, 440, 0.5));
    const int id = experimental::AudioEngine::play2d(path);
    ASSERT_GE(id, 0);
    // Playback does not have to start at once, so this steps a frame at a time until it does. It
    // gives up after 200 frames, about 3.3 seconds, and the assertion below then fails.
    for (int i = 0; i < 200 && experimental::AudioEngine::getState(id) != experimental::AudioPlayState::PLAYING; ++i)
    {
        runFor(1.0 / 60);
    }
    ASSERT_EQ(experimental::AudioEngine::getState(id), experimental::AudioPlayState::PLAYING);

    lifecycle(kResignActive);
    lifecycle(kBackground);
    EXPECT_EQ(experimental::AudioEngine::getState(id), experimental::AudioPlayState::PAUSED);
    lifecycle(kForeground);
    lifecycle(kBecomeActive);
    // The same id is asked throughout, so this shows the paused sound itself going on, not a new
    // one started in its place.
    EXPECT_EQ(experimental::AudioEngine::getState(id), experimental::AudioPlayState::PLAYING);
}
} // namespace kite::test
