// The look of pages in the native web view: the game's terms and ad-consent pages at the privacy scene's
// rectangle on a phone and a pad, and a page of the common elements (headings, paragraphs, lists, a
// table, a styled box, bold, italics and links). Transparent pages are shown over white.
#include "oskit/webkit/WKWebView.h"
#include "tests/support/GLTestHarness.h"
#include "tests/support/RunLoopWait.h"

#include <gtest/gtest.h>

#include <string>

namespace kite
{
namespace
{
class RecordingFinish : public oskit::WKNavigationDelegate
{
public:
    void didFinishNavigation(oskit::WKWebView&, const oskit::WKNavigation&) override { ++finished; }
    void didFailProvisionalNavigation(oskit::WKWebView&, const oskit::WKNavigation&,
                                      const oskit::NSError&) override
    {
        ++failed;
    }
    int finished = 0;
    int failed = 0;
};

// Loads the file into a transparent web view of `width` x `height` points and draws it at `scale`.
test::RGBAImage pageImage(const std::string& path, double width, double height, double scale)
{
    auto view = oskit::WKWebView::create();
    RecordingFinish delegate;
    view->setNavigationDelegate(&delegate);
    view->setOpaque(false);
    view->setBackgroundColor(oskit::UIColor::clearColor());
    view->setFrame(oskit::CGRectMake(0, 0, width, height));
    view->loadRequest(oskit::NSURLRequest::requestWithURL(oskit::NSURL::fileURLWithPath(path)));
    EXPECT_TRUE(test::runMainLoopUntil([&] { return delegate.finished + delegate.failed > 0; }));
    EXPECT_EQ(delegate.finished, 1) << path;
    view->layoutSubviews();
    view->displayIfNeeded(scale);
    const auto& contents = view->layer()->contents();
    test::RGBAImage image;
    image.width = contents.width;
    image.height = contents.height;
    image.pixels.resize(contents.pixels.size());
    // Premultiplied over white.
    for (std::size_t i = 0; i < contents.pixels.size(); i += 4)
    {
        const int alpha = contents.pixels[i + 3];
        for (int c = 0; c < 3; ++c)
        {
            image.pixels[i + c] = static_cast<std::uint8_t>(contents.pixels[i + c] + (255 - alpha));
        }
        image.pixels[i + 3] = 255;
    }
    view->setNavigationDelegate(nullptr);
    return image;
}

std::string resource(const std::string& name)
{
    return std::string(KITE_SOURCE_DIR) + "/resources/web/" + name;
}

// The privacy scene's page rectangle, 700 design units wide and H x 0.79 - 210 high (H the visible height
// of the 800-wide design), in the points of a screen `widthPoints` x `heightPoints`.
struct Profile
{
    const char* name;
    double widthPoints;
    double heightPoints;
    double scale;

    double pointsPerUnit() const { return widthPoints / 800; }
    double pageWidth() const { return 700 * pointsPerUnit(); }
    double pageHeight(double lessUnits) const
    {
        const double visible = heightPoints / pointsPerUnit();
        return (visible - 0.1 * visible - lessUnits - 0.11 * visible - 210) * pointsPerUnit();
    }
};

const Profile kPhone{"phone", 390, 844, 2};
const Profile kPad{"pad", 768, 1024, 2};

TEST(WebPageGoldenTest, TheTermsAndConsentPagesAtThePrivacyScenesRectangle)
{
    for (const Profile& profile : {kPhone, kPad})
    {
        SCOPED_TRACE(profile.name);
        EXPECT_TRUE(test::matchesGolden(
            pageImage(resource("license.html"), profile.pageWidth(), profile.pageHeight(0), profile.scale),
            std::string("webview_license_") + profile.name, test::GoldenTolerance::text()));
        EXPECT_TRUE(test::matchesGolden(pageImage(resource("ad_consent.html"), profile.pageWidth(),
                                                  profile.pageHeight(70), profile.scale),
                                        std::string("webview_ad_consent_") + profile.name,
                                        test::GoldenTolerance::text()));
    }
}

// At one pixel a point, where a glyph a pixel off shows as a gap inside a word ("Accep t"), and with
// kerned pairs: each glyph sits where the layout measured it.
TEST(WebPageGoldenTest, GlyphsOfAParagraphSitWhereTheyWereMeasured)
{
    EXPECT_TRUE(test::matchesGolden(
        pageImage(std::string(KITE_SOURCE_DIR) + "/tests/data/web/word_spacing.html", 240, 124, 1),
        "webview_word_spacing", test::GoldenTolerance::text()));
}

TEST(WebPageGoldenTest, CommonElementsOfAPage)
{
    EXPECT_TRUE(test::matchesGolden(
        pageImage(std::string(KITE_SOURCE_DIR) + "/tests/data/web/elements.html", 320, 640, 2),
        "webview_elements", test::GoldenTolerance::text()));
}
} // namespace
} // namespace kite
