// The image view: cap-inset clamps, sizes against nine-slice mode, loading and missing images, creation
// by class name, clones, and a nine-slice centre of no size.
#include "kite/widgets/ImageView.h"
#include "kite/core/base/ObjectFactory.h"
#include "kite/renderer/GLProgram.h"
#include "kite/renderer/GLProgramCache.h"
#include "kite/widgets/LoadingBar.h"
#include "kite/widgets/Scale9Sprite.h"
#include "tests/widgets/WidgetImages.h"
#include "tests/widgets/WidgetRegistration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace kite
{
namespace
{
using ui::ImageView;
using ui::LoadingBar;
using ui::Scale9Sprite;

// Builds image views from small pictures, changes their insets, size, mode or shader program, and
// reads the outcome from the view or from the renderer inside it. A view keeps its own insets and
// custom size, while the renderer receives them only under certain conditions, so several tests
// compare both sides. The renderer is laid out by a frame, so a test that reads its laid-out size,
// its polygon or the screen first adds the view to the scene and calls draw(). The cloning,
// class-name and loading bar checks use the same pictures.
class ImageViewTest : public test::WidgetImageTest
{
protected:
    // Draws one frame, which lays the renderers out.
    void draw() { driver().step(); }
};

// Infinity and NaN both fail the check, and the first bad vertex ends it. Only x and y are looked
// at, and a polygon without vertices passes.
bool allFinite(const PolygonInfo& polygon)
{
    for (int i = 0; i < polygon.triangles.vertCount; ++i)
    {
        const Vec3& p = polygon.triangles.verts[i].vertices;
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
        {
            return false;
        }
    }
    return true;
}

// An extent larger than the texture moves that axis to the middle of the texture with an extent of
// 1, and the other axis keeps its values. "too wide" asks for 200 of 100, so x becomes 50 and the
// width 1, while y 10 and height 20 stay. An extent equal to the texture is still accepted, and
// one pixel more, as in "both", is not.
TEST_F(ImageViewTest, CapInsetsAreClampedToTheTextureAxisByAxis)
{
    struct Case
    {
        const char* name;
        Rect insets;
        Rect stored;
    };
    // On the 100 x 60 picture (the loading bar's 200 x 40 bar takes the same clamp).
    const std::vector<Case> cases = {
        {"inside", Rect(10, 10, 30, 20), Rect(10, 10, 30, 20)},
        {"too wide", Rect(10, 10, 200, 20), Rect(50, 10, 1, 20)},
        {"too tall", Rect(10, 10, 20, 100), Rect(10, 30, 20, 1)},
        {"both", Rect(5, 5, 101, 61), Rect(50, 30, 1, 1)},
        {"exactly the texture", Rect(0, 0, 100, 60), Rect(0, 0, 100, 60)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ImageView* view = ImageView::create(quarters);
        view->setCapInsets(c.insets);
        // The view clamps when the insets are set, before nine-slice is on, so the getter never
        // shows the raw request.
        EXPECT_EQ(view->getCapInsets(), c.stored);
        // Passed on only in nine-slice mode.
        EXPECT_EQ(view->getImageRenderer()->getRenderingType(), Scale9Sprite::RenderingType::SIMPLE);
        // Switching the mode on has to hand over insets stored earlier; without that the renderer
        // would slice by its own values.
        view->setScale9Enabled(true);
        EXPECT_EQ(view->getImageRenderer()->getCapInsets(), c.stored);
    }
    // With no texture area the result is all zero, not the middle with an extent of 1.
    EXPECT_EQ(ui::clampCapInsets(Rect(1, 1, 5, 5), Size::ZERO), Rect(0, 0, 0, 0)) << "a texture of no size";

    LoadingBar* loading = LoadingBar::create();
    loading->loadTexture(bar);
    loading->setCapInsets(Rect(10, 10, 300, 20));
    // The width of 300 exceeds 200, so x becomes 100 and the width 1; a height of 20 fits into 40
    // and stays.
    EXPECT_EQ(loading->getCapInsets(), Rect(100, 10, 1, 20));
}

TEST_F(ImageViewTest, TheImagesSizeRulesUntilNineSliceOrAdaptationOffTakesTheCustomSize)
{
    ImageView* view = ImageView::create(quarters);
    EXPECT_EQ(view->getContentSize(), Size(100, 60));
    // The custom size is remembered although the getter goes on reporting the image's size;
    // turning adaptation off below brings it out without setting it again.
    view->setContentSize(Size(200, 120));
    EXPECT_EQ(view->getContentSize(), Size(100, 60));
    view->ignoreContentAdaptWithSize(false);
    EXPECT_EQ(view->getContentSize(), Size(200, 120));
    scene->addChild(view);
    draw();
    EXPECT_EQ(view->getImageRenderer()->getContentSize(), Size(200, 120)) << "the image stretches";
    // The renderer sits at the middle of the view, half of 200 x 120.
    EXPECT_EQ(view->getImageRenderer()->getPosition(), Vec2(100, 60));

    // Nine-slice refuses to follow the image, and ending it brings back the rule before it.
    ImageView* other = ImageView::create(quarters);
    // Stored while the image still rules, so entering nine-slice mode must pick up 300 x 90 from
    // here.
    other->setContentSize(Size(300, 90));
    other->setScale9Enabled(true);
    EXPECT_EQ(other->getContentSize(), Size(300, 90));
    // The request is dropped, not kept for later: the flag stays false and the size does not move.
    other->ignoreContentAdaptWithSize(true);
    EXPECT_FALSE(other->isIgnoreContentAdaptWithSize());
    EXPECT_EQ(other->getContentSize(), Size(300, 90));
    // The view followed its image before nine-slice mode, so it does so again and the 300 x 90
    // gives way to 100 x 60.
    other->setScale9Enabled(false);
    EXPECT_TRUE(other->isIgnoreContentAdaptWithSize());
    EXPECT_EQ(other->getContentSize(), Size(100, 60));

    // A second image of another size is followed; an empty name changes nothing.
    other->loadTexture(panel);
    EXPECT_EQ(other->getContentSize(), Size(90, 90));
    other->loadTexture("");
    EXPECT_EQ(other->getContentSize(), Size(90, 90));
    EXPECT_EQ(other->getTextureFileName(), panel);
}

TEST_F(ImageViewTest, AMissingImageIsLoggedAndTheViewStillMade)
{
    ::testing::internal::CaptureStdout();
    ImageView* view = ImageView::create(dir / "missing.png");
    ImageView* frameView = ImageView::create("missing_frame.png", ui::Widget::TextureSource::SPRITE_FRAME);
    // Capturing ends before the first assertion, so that failure messages reach the real output.
    const std::string output = ::testing::internal::GetCapturedStdout();
    ASSERT_NE(view, nullptr);
    ASSERT_NE(frameView, nullptr);
    EXPECT_NE(output.find("missing.png"), std::string::npos) << output;
    EXPECT_NE(output.find("missing_frame.png"), std::string::npos) << output;
    // Without a texture there is no image size to follow, so the view reports zero.
    EXPECT_EQ(view->getContentSize(), Size::ZERO);
}

TEST_F(ImageViewTest, BothWidgetsAreMadeByClassNameThroughTheObjectFactory)
{
    // The factory's registrations are shared by the whole process, so the outcome depends on which
    // tests ran earlier. Skipping keeps an emptied registry from looking like a broken class.
    if (test::registryMayBeEmptied())
    {
        GTEST_SKIP() << "an earlier test of this process may have emptied the registry";
    }
    test::expectMadeByClassName(scene, {"ImageView", "LoadingBar", "Layout"});
}

TEST_F(ImageViewTest, AClonedViewShowsTheSameImageInTheSameMode)
{
    ImageView* model = ImageView::create(panel);
    model->setScale9Enabled(true);
    model->setCapInsets(Rect(20, 20, 50, 50));
    model->setContentSize(Size(300, 200));
    // The cast also checks that the clone has the model's own class; the assertion after it guards
    // the reads below from a null pointer.
    ImageView* copy = dynamic_cast<ImageView*>(model->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->isScale9Enabled());
    EXPECT_EQ(copy->getCapInsets(), Rect(20, 20, 50, 50));
    EXPECT_EQ(copy->getContentSize(), Size(300, 200));
    // This is the image's own size, which the custom 300 x 200 must not replace.
    EXPECT_EQ(copy->getVirtualRendererSize(), Size(90, 90));
    // Both renderers point at one texture object, so the clone shows the image although it has no
    // file name to load it by.
    EXPECT_EQ(copy->getImageRenderer()->getTexture(), model->getImageRenderer()->getTexture());
    EXPECT_TRUE(copy->getTextureFileName().empty()) << "the name is not copied";
    scene->addChild(copy);
    draw();
    EXPECT_EQ(copy->getImageRenderer()->getContentSize(), Size(300, 200));
}

// The grey-scale program turns the image grey, in either rendering mode.
TEST_F(ImageViewTest, AViewGivenTheGreyScaleProgramDrawsInGrey)
{
    GLProgram* grey = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_GRAYSCALE);
    ASSERT_NE(grey, nullptr);
    for (bool nineSlice : {false, true})
    {
        // Takes away the view of the previous round, which would otherwise still be drawn at the
        // same place. In the first round this test has added none yet.
        scene->removeChildByTag(7);
        ImageView* view = ImageView::create(quarters);
        view->setScale9Enabled(nineSlice);
        // Only the nine-slice view takes this size; the simple one still follows its image and
        // stays 100 x 60.
        view->setContentSize(Size(60, 40));
        view->setPosition(Vec2(48, 48));
        view->setGLProgram(grey);
        scene->addChildWithTag(view, 0, 7);
        draw();
        // The red top-left quarter, the green top-right one.
        const test::RGBAImage frame = readFrame();
        // The points lie 18 to each side of the view's x of 48, so they stay within the narrower
        // 60 wide view as well as the 100 wide one.
        for (const auto& at : {std::pair<int, int>{30, 40}, std::pair<int, int>{66, 40}})
        {
            // Red is in the highest byte and alpha in the lowest, which is left out of the
            // comparison.
            const uint32_t pixel = frame.at(at.first, at.second);
            const uint32_t r = pixel >> 24, g = (pixel >> 16) & 0xFF, b = (pixel >> 8) & 0xFF;
            EXPECT_TRUE(r == g && g == b)
                << (nineSlice ? "nine-slice" : "simple") << ": " << std::hex << pixel;
        }
    }
}

TEST_F(ImageViewTest, NineSliceCentresOfNoSizeDrawFinitely)
{
    ImageView* view = ImageView::create(panel);
    view->setScale9Enabled(true);
    // The whole image as border: a centre of no size, and a widget narrower than its borders.
    view->setCapInsets(Rect(45, 45, 0, 0));
    // The borders take 45 on each side, 90 together, against a width of 40. Dividing by the empty
    // centre would give infinity or NaN.
    view->setContentSize(Size(40, 300));
    scene->addChild(view);
    draw();
    // Shows that the vertices checked next belong to the sliced mesh and not to a plain quad.
    EXPECT_EQ(view->getImageRenderer()->getDrawMode(), Sprite::DrawMode::SLICE_9);
    EXPECT_TRUE(allFinite(view->getImageRenderer()->getPolygonInfo()));
}
} // namespace
} // namespace kite
