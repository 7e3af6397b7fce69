// The loading bar: percentages clamped and kept, the cut from either end, nine-slice stretching, insets
// that undo a cut, the progress action, clones, and a bar at nothing.
#include "kite/widgets/LoadingBar.h"
#include "kite/scene/actions/ActionInterval.h"
#include "kite/scene/actions/ActionManager.h"
#include "kite/widgets/Scale9Sprite.h"
#include "tests/widgets/WidgetImages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kite
{
namespace
{
using ui::LoadingBar;
using ui::Scale9Sprite;
using Direction = LoadingBar::Direction;

class LoadingBarTest : public test::WidgetImageTest
{
protected:
    LoadingBar* loadedBar()
    {
        LoadingBar* loading = LoadingBar::create();
        loading->loadTexture(bar);
        scene->addChild(loading);
        return loading;
    }
};

TEST_F(LoadingBarTest, PercentagesAreClampedAndKeptUntilTheBarHasALength)
{
    LoadingBar* empty = LoadingBar::create();
    EXPECT_EQ(empty->getPercent(), 100.0f);
    const Rect before = empty->getBarRenderer()->getTextureRect();
    struct Case
    {
        float given;
        float stored;
    };
    for (const Case& c : std::vector<Case>{{150, 100}, {-5, 0}, {37.5f, 37.5f}, {37.5f, 37.5f}, {100, 100}})
    {
        empty->setPercent(c.given);
        EXPECT_EQ(empty->getPercent(), c.stored) << c.given;
    }
    EXPECT_EQ(empty->getTotalLength(), 0.0f);
    EXPECT_EQ(empty->getBarRenderer()->getTextureRect(), before) << "no length, nothing cut";

    // A percentage given before the image applies once it is there.
    empty->setPercent(25);
    empty->loadTexture(bar);
    EXPECT_EQ(empty->getTotalLength(), 200.0f);
    EXPECT_EQ(empty->getBarRenderer()->getTextureRect().size, Size(50, 40));
}

TEST_F(LoadingBarTest, SimpleModeCutsTheImageFromTheStartOfItsDirection)
{
    LoadingBar* loading = loadedBar();
    EXPECT_EQ(loading->getContentSize(), Size(200, 40));
    loading->setPercent(25);
    Scale9Sprite* renderer = loading->getBarRenderer();
    EXPECT_EQ(renderer->getTextureRect(), Rect(0, 0, 50, 40));
    EXPECT_EQ(renderer->getContentSize(), Size(50, 40)) << "cut, not squeezed";
    EXPECT_EQ(renderer->getAnchorPoint(), Vec2(0, 0.5f));
    EXPECT_FALSE(renderer->isFlippedX());
    driver().step();
    EXPECT_EQ(renderer->getPosition(), Vec2(0, 20));

    loading->setDirection(Direction::RIGHT);
    EXPECT_EQ(renderer->getAnchorPoint(), Vec2(1, 0.5f));
    EXPECT_TRUE(renderer->isFlippedX());
    EXPECT_EQ(renderer->getPosition(), Vec2(200, 20));
    EXPECT_EQ(renderer->getTextureRect(), Rect(0, 0, 50, 40));

    // Asked for a size of its own, the bar scales its image to it.
    loading->ignoreContentAdaptWithSize(false);
    loading->setContentSize(Size(400, 20));
    driver().step();
    EXPECT_FLOAT_EQ(renderer->getScaleX(), 2.0f);
    EXPECT_FLOAT_EQ(renderer->getScaleY(), 0.5f);
    EXPECT_EQ(renderer->getPosition(), Vec2(400, 10));
}

TEST_F(LoadingBarTest, NineSliceModeStretchesToItsShareOfTheLengthAfterUndoingACut)
{
    LoadingBar* loading = loadedBar();
    loading->setPercent(25);
    Scale9Sprite* renderer = loading->getBarRenderer();
    ASSERT_EQ(renderer->getTextureRect().size.width, 50.0f);

    loading->setScale9Enabled(true);
    EXPECT_FALSE(loading->isIgnoreContentAdaptWithSize());
    EXPECT_EQ(renderer->getTextureRect(), Rect(0, 0, 200, 40)) << "the whole image again";
    EXPECT_EQ(renderer->getRenderingType(), Scale9Sprite::RenderingType::SLICE);
    loading->setCapInsets(Rect(30, 10, 140, 20));
    EXPECT_EQ(renderer->getCapInsets(), Rect(30, 10, 140, 20));

    loading->setContentSize(Size(300, 60));
    loading->setPercent(40);
    driver().step();
    EXPECT_EQ(loading->getTotalLength(), 300.0f);
    EXPECT_EQ(renderer->getPreferredSize(), Size(120, 60));

    // Back to simple: the ignoring in force before comes back.
    loading->setScale9Enabled(false);
    EXPECT_TRUE(loading->isIgnoreContentAdaptWithSize());
    EXPECT_EQ(loading->getContentSize(), Size(200, 40));
}

TEST_F(LoadingBarTest, TheProgressActionDrivesTheBar)
{
    LoadingBar* loading = loadedBar();
    loading->setPercent(0);
    loading->runAction(ProgressTo::create(2.0f, 100.0f));
    driver().step();
    driver().step(60); // a second, at the display link's rate
    EXPECT_NEAR(loading->getPercent(), 50.0f, 1.0f);
    EXPECT_NEAR(loading->getBarRenderer()->getTextureRect().size.width, 2.0f * loading->getPercent(), 1e-3f);
    driver().step(65);
    EXPECT_NEAR(loading->getPercent(), 100.0f, 1e-3f);
    EXPECT_EQ(director->getActionManager()->countActionsOfTarget(loading), 0);
}

TEST_F(LoadingBarTest, AClonedBarShowsTheModelsShareOfTheWholeImage)
{
    LoadingBar* model = loadedBar();
    model->setPercent(25);
    model->setDirection(Direction::RIGHT);
    auto* copy = dynamic_cast<LoadingBar*>(model->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getPercent(), 25.0f);
    EXPECT_EQ(copy->getDirection(), Direction::RIGHT);
    EXPECT_EQ(copy->getTotalLength(), 200.0f);
    EXPECT_EQ(copy->getVirtualRendererSize(), Size(200, 40));
    EXPECT_EQ(copy->getBarRenderer()->getTextureRect(), Rect(0, 0, 50, 40));
    EXPECT_TRUE(copy->getBarRenderer()->isFlippedX());
    EXPECT_EQ(copy->getTextureFileName(), bar);
}

TEST_F(LoadingBarTest, ABarAtNothingDrawsFinitelyInBothModes)
{
    LoadingBar* simple = loadedBar();
    simple->setPercent(0);
    LoadingBar* sliced = loadedBar();
    sliced->setScale9Enabled(true);
    sliced->setPercent(0);
    driver().step();
    for (LoadingBar* loading : {simple, sliced})
    {
        const PolygonInfo& polygon = loading->getBarRenderer()->getPolygonInfo();
        for (int i = 0; i < polygon.triangles.vertCount; ++i)
        {
            EXPECT_TRUE(std::isfinite(polygon.triangles.verts[i].vertices.x));
            EXPECT_TRUE(std::isfinite(polygon.triangles.verts[i].vertices.y));
        }
    }
}
} // namespace
} // namespace kite
