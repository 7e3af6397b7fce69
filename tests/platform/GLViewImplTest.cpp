// The device GL view: context attributes as EAGL formats, the content scale, and the safe area in
// design units.
#include "kite/platform/ios/GLViewImpl.h"
#include "kite/director/Director.h"
#include "kite/platform/ios/KTEAGLView.h"
#include "oskit/foundation/DeviceProfile.h"
#include "oskit/quartzcore/CALayer.h"
#include "tests/support/DirectorDriver.h"

#include <gtest/gtest.h>

namespace kite
{
namespace
{
TEST(GLViewImplFormatsTest, ContextAttributesBecomeEAGLFormatsOrKeepThePreviousOnes)
{
    const std::string rgba8 = oskit::kEAGLColorFormatRGBA8;
    const std::string rgb565 = oskit::kEAGLColorFormatRGB565;
    const struct
    {
        GLContextAttrs attrs;
        std::string pixelFormat;
        GLenum depthFormat;
    } cases[] = {
        // Each case starts from the start-up formats: RGB565 and a 16-bit depth buffer.
        {{8, 8, 8, 8, 24, 8, 0}, rgba8, GL_DEPTH24_STENCIL8_OES},
        {{8, 8, 8, 0, 24, 8, 0}, rgb565, GL_DEPTH24_STENCIL8_OES},
        {{5, 6, 5, 0, 0, 0, 0}, rgb565, 0},
        {{8, 8, 8, 8, 16, 0, 0}, rgba8, GL_DEPTH_COMPONENT16},
        {{8, 8, 8, 8, 24, 0, 4}, rgba8, GL_DEPTH_COMPONENT16},
    };
    for (const auto& c : cases)
    {
        GLViewImpl::resetContextFormats();
        GLContextAttrs attrs = c.attrs;
        GLView::setGLContextAttrs(attrs);
        GLViewImpl::convertContextAttrs();
        EXPECT_EQ(GLViewImpl::getPixelFormat(), c.pixelFormat);
        EXPECT_EQ(GLViewImpl::getDepthFormat(), c.depthFormat);
        EXPECT_EQ(GLViewImpl::getMultisamplingCount(), c.attrs.multisamplingCount);
    }
    // Formats persist between conversions: 8/8/8/0 after 5/6/5/0 keeps RGB565.
    GLContextAttrs rgb565Attrs{5, 6, 5, 0, 24, 8, 0};
    GLView::setGLContextAttrs(rgb565Attrs);
    GLViewImpl::convertContextAttrs();
    GLContextAttrs odd{8, 8, 8, 0, 24, 8, 0};
    GLView::setGLContextAttrs(odd);
    GLViewImpl::convertContextAttrs();
    EXPECT_EQ(GLViewImpl::getPixelFormat(), rgb565);
}

class GLViewImplTest : public test::DirectorGLTest
{
};

TEST_F(GLViewImplTest, ContentScaleComesFromTheViewAndOnlyTwoIsRetina)
{
    auto* eaglView = static_cast<KTEAGLView*>(view()->getEAGLView());
    ASSERT_NE(eaglView, nullptr);
    eaglView->setContentScaleFactor(3);
    EXPECT_FLOAT_EQ(view()->getContentScaleFactor(), 3.0f);
    EXPECT_FALSE(view()->isRetinaDisplay());
    eaglView->setContentScaleFactor(2);
    EXPECT_TRUE(view()->isRetinaDisplay());
    EXPECT_TRUE(view()->isOpenGLReady());

    // Setting the engine's scale sets both design scales and asks the view for a layout.
    eaglView->layoutIfNeeded();
    EXPECT_TRUE(view()->setContentScaleFactor(1.5f));
    EXPECT_FLOAT_EQ(view()->getScaleX(), 1.5f);
    EXPECT_FLOAT_EQ(view()->getScaleY(), 1.5f);
    EXPECT_TRUE(eaglView->needsLayout());
}

// A 390 x 844 point screen at scale 3 with a notch and a home indicator.
class GLViewImplSafeAreaTest : public test::DirectorGLTest
{
protected:
    float viewFrameWidth() const override { return 390.0f; }
    float viewFrameHeight() const override { return 844.0f; }
    float designWidth() const override { return 780.0f; }
    float designHeight() const override { return 1688.0f; }
};

TEST_F(GLViewImplSafeAreaTest, InsetsShrinkTheVisibleRectangleInDesignUnits)
{
    auto& profile = oskit::DeviceProfile::current();
    profile.screenWidth = 390;
    profile.screenHeight = 844;
    profile.safeAreaInsets = {47, 0, 34, 0};
    auto* eaglView = static_cast<KTEAGLView*>(view()->getEAGLView());
    eaglView->setContentScaleFactor(3);
    GLViewImpl* glView =
        GLViewImpl::createWithEAGLView(std::static_pointer_cast<KTEAGLView>(eaglView->shared_from_this()));
    Director* director = Director::getInstance();
    director->setGLView(glView);
    glView->setDesignResolutionSize(780, 1688, ResolutionPolicy::FIXED_WIDTH);
    EXPECT_FLOAT_EQ(glView->getScaleX(), 1.5f);
    director->setProjection(Director::Projection::_2D);

    const Rect safe = glView->getSafeAreaRect();
    EXPECT_NEAR(safe.origin.x, 0.0f, 1e-3);
    EXPECT_NEAR(safe.origin.y, 68.0f, 1e-3);
    EXPECT_NEAR(safe.size.width, 780.0f, 1e-3);
    EXPECT_NEAR(safe.size.height, 1526.0f, 1e-3);

    // Before iOS 11 there are no insets: the visible rectangle.
    profile.systemVersion = "10.3";
    const Rect visible = glView->getSafeAreaRect();
    EXPECT_EQ(visible.size.height, 1688.0f);
    profile.systemVersion = "15.6";
    profile.safeAreaInsets = {};
}
} // namespace
} // namespace kite
