// The application object: language codes and ids, platform codes, the bundle version, opening URLs,
// launching, and the screen density.
#include "kite/platform/ios/Application.h"
#include "kite/platform/ios/Device.h"
#include "kite/platform/ios/KTDirectorCaller.h"
#include "oskit/backend/HeadlessBackend.h"
#include "oskit/foundation/DeviceProfile.h"
#include "oskit/foundation/NSBundle.h"
#include "oskit/uikit/UIApplication.h"
#include "tests/support/TempDirectory.h"

#include <gtest/gtest.h>

#include <fstream>

namespace kite
{
namespace
{
class TestApplication : public Application
{
public:
    explicit TestApplication(bool launches = true) : _launches(launches) {}
    bool applicationDidFinishLaunching() override
    {
        ++launchCount;
        return _launches;
    }
    void applicationDidEnterBackground() override {}
    void applicationWillEnterForeground() override {}
    int launchCount = 0;

private:
    bool _launches;
};

TEST(ApplicationTest, LanguageCodeAndIdComeFromTheFirstPreferredLanguage)
{
    TestApplication application;
    const struct
    {
        const char* preferred;
        const char* code;
        LanguageId id;
    } cases[] = {
        {"pt-BR", "pt", LanguageId::PORTUGUESE},
        {"zh-Hans-CN", "zh", LanguageId::CHINESE},
        {"en-GB", "en", LanguageId::ENGLISH},
        {"nb-NO", "nb", LanguageId::NORWEGIAN},
        {"no", "no", LanguageId::ENGLISH},
        {"be-BY", "be", LanguageId::BELARUSIAN},
        {"ja", "ja", LanguageId::JAPANESE},
        {"uk-UA", "uk", LanguageId::UKRAINIAN},
        // A three-letter language keeps its first two letters instead of leaving the last code behind.
        {"haw-US", "ha", LanguageId::ENGLISH},
    };
    for (const auto& c : cases)
    {
        oskit::DeviceProfile::current().preferredLanguages = {c.preferred, "fr"};
        EXPECT_STREQ(application.getCurrentLanguageCode(), c.code) << c.preferred;
        EXPECT_EQ(application.getCurrentLanguage(), c.id) << c.preferred;
    }
    // Every call writes the one shared buffer.
    oskit::DeviceProfile::current().preferredLanguages = {"de"};
    const char* first = application.getCurrentLanguageCode();
    oskit::DeviceProfile::current().preferredLanguages = {"it"};
    EXPECT_EQ(application.getCurrentLanguageCode(), first);
    EXPECT_STREQ(first, "it");
}

TEST(ApplicationTest, ThePadIdiomAloneMakesAnIPad)
{
    TestApplication application;
    oskit::DeviceProfile::current().idiom = oskit::DeviceProfile::Idiom::Pad;
    EXPECT_EQ(application.getTargetPlatform(), ApplicationProtocol::OS_IPAD);
    oskit::DeviceProfile::current().idiom = oskit::DeviceProfile::Idiom::Phone;
    EXPECT_EQ(application.getTargetPlatform(), ApplicationProtocol::OS_IPHONE);
    oskit::DeviceProfile::current().idiom = oskit::DeviceProfile::Idiom::Unspecified;
    EXPECT_EQ(application.getTargetPlatform(), ApplicationProtocol::OS_IPHONE);
}

TEST(ApplicationTest, VersionIsTheBundlesShortVersionOrEmpty)
{
    TestApplication application;
    test::TempDirectory bundle;
    oskit::NSBundle::setMainBundlePath(bundle.path());
    EXPECT_EQ(application.getVersion(), "");

    std::ofstream(bundle.path() + "/Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>CFBundleName</key><string>Kite</string></dict></plist>\n";
    EXPECT_EQ(application.getVersion(), "");

    std::ofstream(bundle.path() + "/Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>CFBundleShortVersionString</key><string>2.4.1</string></dict></plist>\n";
    EXPECT_EQ(application.getVersion(), "2.4.1");
    oskit::NSBundle::setMainBundlePath("");
}

TEST(ApplicationTest, TheSingletonLivesExactlyAsLongAsTheApplicationObject)
{
    EXPECT_EQ(Application::getInstance(), nullptr);
    {
        TestApplication application;
        EXPECT_EQ(Application::getInstance(), &application);
    }
    EXPECT_EQ(Application::getInstance(), nullptr);
}

TEST(ApplicationTest, RunStartsTheDisplayLinkOnlyWhenLaunchingSucceeds)
{
    oskit::HeadlessBackend backend;
    oskit::Backend::setCurrent(&backend);
    {
        TestApplication failing(false);
        EXPECT_EQ(failing.run(), 0);
        EXPECT_EQ(failing.launchCount, 1);
        EXPECT_EQ(KTDirectorCaller::sharedDirectorCaller()->displayLink(), nullptr);
    }
    {
        TestApplication launching(true);
        EXPECT_EQ(launching.run(), 0);
        EXPECT_NE(KTDirectorCaller::sharedDirectorCaller()->displayLink(), nullptr);
    }
    KTDirectorCaller::destroy();
    oskit::Backend::setCurrent(nullptr);
}

TEST(ApplicationTest, OpenURLRefusesTextThatIsNotAURLAndHandsTheRestToTheSystem)
{
    class Shell : public oskit::UIApplicationDelegate
    {
    };
    auto backend = std::make_unique<oskit::HeadlessBackend>();
    oskit::HeadlessBackend* headless = backend.get();
    ASSERT_TRUE(backend->open({}, nullptr));
    ASSERT_NE(oskit::UIApplication::launch(std::make_unique<Shell>(), std::move(backend), nullptr), nullptr);

    TestApplication application;
    EXPECT_FALSE(application.openURL("not a url"));
    EXPECT_FALSE(application.openURL(""));
    EXPECT_TRUE(application.openURL("https://example.com/help"));
    EXPECT_TRUE(application.openURL("mailto:help@example.com"));
    EXPECT_EQ(oskit::UIApplication::sharedApplication()->requestedURLs(),
              (std::vector<std::string>{"https://example.com/help", "mailto:help@example.com"}));
    // Pages and mail both go to the desktop's handler.
    EXPECT_EQ(headless->openedURLs(),
              (std::vector<std::string>{"https://example.com/help", "mailto:help@example.com"}));
    oskit::UIApplication::tearDown();
}

// What may hold a user's name, password or token never reaches the log: the lines name scheme, host
// and path only.
TEST(ApplicationTest, OpenURLLogsNoUserInformationOrQuery)
{
    class Shell : public oskit::UIApplicationDelegate
    {
    };
    auto backend = std::make_unique<oskit::HeadlessBackend>();
    ASSERT_TRUE(backend->open({}, nullptr));
    ASSERT_NE(oskit::UIApplication::launch(std::make_unique<Shell>(), std::move(backend), nullptr), nullptr);
    TestApplication application;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(application.openURL("not a url secret-token"));
    EXPECT_TRUE(application.openURL("ftp://someone:secret-word@files.example.com/pub/list?secret-token=1"));
    const std::string logged =
        ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(logged.find("secret"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("someone"), std::string::npos) << logged;
    EXPECT_NE(logged.find("ftp://files.example.com/pub/list"), std::string::npos) << logged;
    oskit::UIApplication::tearDown();
}

// The density is computed once per process, so each device is its own test.
TEST(DeviceTest, DensityOfAnIPhoneAtScaleThree)
{
    oskit::DeviceProfile::current().idiom = oskit::DeviceProfile::Idiom::Phone;
    oskit::DeviceProfile::current().scale = 3;
    EXPECT_EQ(Device::getDPI(), 489);
    oskit::DeviceProfile::current().scale = 1;
    EXPECT_EQ(Device::getDPI(), 489);
}

TEST(DeviceTest, DensityOfAnIPadAtScaleTwo)
{
    oskit::DeviceProfile::current().idiom = oskit::DeviceProfile::Idiom::Pad;
    oskit::DeviceProfile::current().scale = 2;
    EXPECT_EQ(Device::getDPI(), 264);
}
} // namespace
} // namespace kite
