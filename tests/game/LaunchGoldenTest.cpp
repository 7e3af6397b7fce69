// The launch's screens as the player sees them at 800 x 1280: the splash with its gears at two moments,
// and the terms and consent pages with the bundled pages in the web view.
#include "kite/platform/ios/KTEAGLView.h"
#include "kite/platform/ios/KTES2Renderer.h"
#include "oskit/uikit/NativeViewCompositor.h"
#include "tests/game/LaunchSupport.h"

#include <gtest/gtest.h>

namespace kite::test
{
namespace
{
class LaunchGoldenTest : public LaunchTest
{
protected:
    // The design screen itself, at half its size in pixels.
    int frameWidth() const override { return 400; }
    int frameHeight() const override { return 640; }

    // The page shown and drawn: its load runs on the main run loop, its frame follows the next draws.
    void showPage(const char* path)
    {
        ASSERT_NE(privacy(), nullptr);
        ASSERT_TRUE(pageShown(privacy()->getWebView(), std::string(kEndpoint) + path));
        // The first draws place the view; the layout pass the application's run loop makes over its
        // window (these tests have none) lays the page out, and the next draws show it.
        stepFrames(2);
        oskit::WKWebView* page = nativeView(privacy()->getWebView());
        page->layoutIfNeeded();
        ASSERT_GT(page->contentHeight(), 0);
        stepFrames(2);
        // The native views go over the frame as the present puts them there, into the frame read back.
        auto* eagl = static_cast<KTEAGLView*>(view()->getEAGLView());
        eagl->nativeViewCompositor()->composite(*eagl, eagl->renderer()->defaultFrameBuffer(),
                                                eagl->getWidth(), eagl->getHeight());
        ASSERT_EQ(eagl->nativeViewCompositor()->lastComposited().size(), 1u);
    }
};

TEST_F(LaunchGoldenTest, TheSplashWithItsGearsTurned)
{
    launch();
    stepSeconds(0.5);
    EXPECT_TRUE(frameMatchesGolden("launch_splash_early", GoldenTolerance::text()));
    stepSeconds(0.7);
    EXPECT_TRUE(frameMatchesGolden("launch_splash_later", GoldenTolerance::text()));
}

TEST_F(LaunchGoldenTest, TheTermsPage)
{
    settings()->setBoolForKey(PrivacyScene::kShowTermsKey, true);
    launch();
    passSplash();
    showPage(PrivacyScene::kTermsPath);
    EXPECT_TRUE(frameMatchesGolden("launch_terms_page", GoldenTolerance::text()));
}

TEST_F(LaunchGoldenTest, TheConsentPage)
{
    settings()->setBoolForKey(PrivacyScene::kShowTermsKey, true);
    launch();
    passSplash();
    // A tap counts once the player has had time to see the page.
    stepSeconds(PrivacyScene::kPageSettleSeconds + 1.0 / 60.0);
    ASSERT_TRUE(tapNode("terms_accept"));
    stepFrames(1);
    showPage(PrivacyScene::kConsentPath);
    EXPECT_TRUE(frameMatchesGolden("launch_consent_page", GoldenTolerance::text()));
}
} // namespace
} // namespace kite::test
