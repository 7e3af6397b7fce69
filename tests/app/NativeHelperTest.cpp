// The native bridge as the game meets it before the app shell lands: every crossing is recorded in memory
// and in the data folder, and the device answers as one with no ad ready and no service: the placement of
// a video is kept, hiding the banner is announced, the time comes in UTC and the region from the locale.
#include "app/NativeHelper.h"
#include "game/YGame.h"
#include "kite/core/files/UserDefault.h"
#include "oskit/foundation/DeviceProfile.h"
#include "tests/support/GameRecorders.h"
#include "tests/support/GamePlay.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace kite::test
{
namespace
{
class NativeHelperTest : public RecordingScenePlayTest
{
protected:
    void SetUp() override
    {
        _profile = oskit::DeviceProfile::current();
        RecordingScenePlayTest::SetUp();
    }
    void TearDown() override
    {
        oskit::DeviceProfile::setCurrent(_profile);
        RecordingScenePlayTest::TearDown();
    }

private:
    oskit::DeviceProfile _profile;
};

TEST_F(NativeHelperTest, EveryCallIsRecordedInMemoryAndAsAJsonLineInTheDataFolder)
{
    NativeHelper::showBannerAd();
    NativeHelper::trackEvent("share", R"({"shareTriggeredBy":"MENU"})");
    NativeHelper::scheduleDailyRewardNotification(3600);

    ASSERT_EQ(bridgeCalls().size(), 3u);
    EXPECT_EQ(bridgeCalls()[1].name, "trackEvent");
    EXPECT_EQ(bridgeCalls()[1].arguments,
              (std::vector<std::string>{"share", R"({"shareTriggeredBy":"MENU"})"}));
    EXPECT_EQ(
        readFile(dataFolder() + "/services/events.jsonl"),
        "{\"service\":\"bridge\",\"event\":\"showBannerAd\",\"fields\":{}}\n"
        "{\"service\":\"bridge\",\"event\":\"trackEvent\",\"fields\":{\"arg0\":\"share\",\"arg1\":"
        "\"{\\\"shareTriggeredBy\\\":\\\"MENU\\\"}\"}}\n"
        "{\"service\":\"bridge\",\"event\":\"scheduleDailyRewardNotification\",\"fields\":{\"arg0\":\"3600\"}}\n");
    // With no application launched, no native service answers: the game hears nothing back.
    EXPECT_TRUE(scene->log.empty());
    EXPECT_EQ(NativeHelper::getBannerHeight(), 0.0);
}

TEST_F(NativeHelperTest, ARewardVideoKeepsItsPlacementAndNothingComesBack)
{
    NativeHelper::showRewardVideo("EXPOSE_A_LETTER");
    EXPECT_EQ(UserDefault::getInstance()->getStringForKey("video_placement", ""), "EXPOSE_A_LETTER");
    stepSeconds(1.0);
    EXPECT_TRUE(scene->log.empty());
}

TEST_F(NativeHelperTest, HidingTheBannerAnnouncesItToTheGame)
{
    NativeHelper::hideBannerAd();
    EXPECT_EQ(scene->log, (std::vector<std::string>{"scene EVENT_BANNER_HIDING"}));
}

TEST_F(NativeHelperTest, TheTimestampIsInUtcWhateverTheLocalZone)
{
    const char* zone = std::getenv("TZ");
    const std::string saved = zone != nullptr ? zone : "";
    setenv("TZ", "Asia/Tokyo", 1);
    tzset();
    setWallClock(1709647629.75); // 2024-03-05 14:07:09.75 UTC
    const std::string stamp = NativeHelper::getUTCTimestamp();
    if (zone != nullptr)
    {
        setenv("TZ", saved.c_str(), 1);
    }
    else
    {
        unsetenv("TZ");
    }
    tzset();
    EXPECT_EQ(stamp, "2024-03-05 14:07:09");
}

TEST_F(NativeHelperTest, TheCountryIsTheLocalesRegionOrUS)
{
    const struct
    {
        const char* locale;
        const char* country;
    } cases[] = {{"fr_FR", "FR"}, {"de_AT", "AT"}, {"en", "US"}, {"pt", "US"}};
    for (const auto& c : cases)
    {
        oskit::DeviceProfile profile = oskit::DeviceProfile::current();
        profile.localeIdentifier = c.locale;
        oskit::DeviceProfile::setCurrent(profile);
        EXPECT_EQ(NativeHelper::getCountryCode(), c.country) << c.locale;
    }
}
} // namespace
} // namespace kite::test
