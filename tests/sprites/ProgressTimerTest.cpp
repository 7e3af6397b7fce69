// Progress timers: vertex counts and geometry of the radial sweep and the bar, clamps, rebuilding only
// on change, colours from the sprite, a changed type showing nothing, null sprites, and the progress
// action driving one.
#include "kite/scene/sprites/ProgressTimer.h"
#include "kite/renderer/Renderer.h"
#include "kite/scene/actions/ActionInterval.h"
#include "tests/sprites/SpriteTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kite
{
namespace
{
using test::SpriteSceneTest;

// Fixture whose tests read a timer's vertices back as fractions of its sprite, so the expected
// values do not depend on the sprite's size in points.
class ProgressTimerTest : public SpriteSceneTest
{
protected:
    // A timer over a 40 x 20 sprite whose quad runs from (0, 0) to (40, 20): a vertex at (40x, 20y)
    // is the alpha point (x, y).
    ProgressTimer* makeTimer()
    {
        // 40 x 20 = 800 texels of opaque white, one 32-bit value each.
        Sprite* sprite =
            Sprite::createWithTexture(test::makeTexture(40, 20, std::vector<uint32_t>(800, 0xFFFFFFFF)));
        // Nothing here retains the timer, so a test that steps frames adds it to the scene first.
        return ProgressTimer::create(sprite);
    }

    // The vertices as alpha points.
    static std::vector<Vec2> alphaPoints(const ProgressTimer* timer)
    {
        std::vector<Vec2> points;
        // A timer without vertices gives an empty list, and its vertex data is then not read.
        for (int i = 0; i < timer->getVertexCount(); ++i)
        {
            const Vec2& v = timer->getVertexData()[i].vertices;
            // Dividing by 40 and 20 ties this helper to the sprite of makeTimer(): (40, 10)
            // becomes (1, 0.5). A sprite of another size needs its raw vertices compared instead.
            points.emplace_back(v.x / 40.0f, v.y / 20.0f);
        }
        return points;
    }
};

bool near(const Vec2& a, const Vec2& b)
{
    return std::fabs(a.x - b.x) < 1e-5f && std::fabs(a.y - b.y) < 1e-5f;
}

TEST_F(ProgressTimerTest, RadialSweepsAndBarsBuildTheirVertices)
{
    struct Case
    {
        const char* name;
        ProgressTimer::Type type;
        Vec2 midpoint;
        Vec2 rate;
        float percentage;
        // Expected vertices in exact order. A radial sweep lists the midpoint, the top centre, the
        // corners passed clockwise and then the point where the sweep ends; a bar lists top left,
        // bottom left, top right, bottom right.
        std::vector<Vec2> points;
    };
    const Vec2 mid(0.5f, 0.5f);
    const Vec2 top(0.5f, 1.0f);
    // The sweep angle is measured in alpha space, not in points. 10 % is 36 degrees, or 0.2 pi, so
    // the ray from the centre meets the top edge at x = 0.5 + 0.5 * tan(36 degrees), about 0.863.
    // The first corner comes at 12.5 %, so 25 % already includes (1, 1). At 0 % three vertices
    // remain, but two coincide and the triangle has no area. A centred bar at 50 % spans 0.25 to
    // 0.75 on both axes.
    const std::vector<Case> cases = {
        {"radial 0 %: nothing visible", ProgressTimer::Type::RADIAL, mid, Vec2(1, 1), 0, {mid, top, top}},
        {"radial 10 %: along the top edge",
         ProgressTimer::Type::RADIAL,
         mid,
         Vec2(1, 1),
         10,
         {mid, top, Vec2(0.5f + 0.5f * std::tan(0.2f * 3.14159265f), 1.0f)}},
        {"radial 25 %: the middle of the right edge",
         ProgressTimer::Type::RADIAL,
         mid,
         Vec2(1, 1),
         25,
         {mid, top, Vec2(1, 1), Vec2(1, 0.5f)}},
        {"radial 50 %",
         ProgressTimer::Type::RADIAL,
         mid,
         Vec2(1, 1),
         50,
         {mid, top, Vec2(1, 1), Vec2(1, 0), Vec2(0.5f, 0)}},
        {"radial 100 %: the whole sprite",
         ProgressTimer::Type::RADIAL,
         mid,
         Vec2(1, 1),
         100,
         {mid, top, Vec2(1, 1), Vec2(1, 0), Vec2(0, 0), Vec2(0, 1), top}},
        {"bar from the left at 40 %",
         ProgressTimer::Type::BAR,
         Vec2(0, 0.5f),
         Vec2(1, 0),
         40,
         {Vec2(0, 1), Vec2(0, 0), Vec2(0.4f, 1), Vec2(0.4f, 0)}},
        {"bar from the right at 40 %",
         ProgressTimer::Type::BAR,
         Vec2(1, 0.5f),
         Vec2(1, 0),
         40,
         {Vec2(0.6f, 1), Vec2(0.6f, 0), Vec2(1, 1), Vec2(1, 0)}},
        {"bar from the centre on both axes at 50 %",
         ProgressTimer::Type::BAR,
         mid,
         Vec2(1, 1),
         50,
         {Vec2(0.25f, 0.75f), Vec2(0.25f, 0.25f), Vec2(0.75f, 0.75f), Vec2(0.75f, 0.25f)}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ProgressTimer* timer = makeTimer();
        ASSERT_NE(timer, nullptr);
        timer->setType(c.type);
        timer->setMidpoint(c.midpoint);
        timer->setBarChangeRate(c.rate);
        // Setting the current percentage again rebuilds nothing, so a different value goes first:
        // 1 before a case of 0, and 0 before the others. The next call is then a real change, made
        // after type, midpoint and rate are in place.
        timer->setPercentage(c.percentage == 0 ? 1.0f : 0.0f);
        timer->setPercentage(c.percentage);
        const std::vector<Vec2> points = alphaPoints(timer);
        // Stops on a wrong count, since the loop below indexes both lists with the same i.
        ASSERT_EQ(points.size(), c.points.size());
        for (size_t i = 0; i < points.size(); ++i)
        {
            EXPECT_TRUE(near(points[i], c.points[i])) << i << ": " << points[i].x << ", " << points[i].y;
        }
        // Texture coordinates follow the same alpha points (the texture is the whole sprite).
        const Tex2F& uv = timer->getVertexData()[timer->getVertexCount() - 1].texCoords;
        EXPECT_NEAR(uv.u, c.points.back().x, 1e-5f);
        // Alpha y runs upwards and v downwards: the last vertex of the 40 % bar, (0.4, 0), has the
        // texture coordinates (0.4, 1).
        EXPECT_NEAR(uv.v, 1.0f - c.points.back().y, 1e-5f);
    }
}

TEST_F(ProgressTimerTest, PercentagesAndMidpointsAreClampedAndTheSameValueRebuildsNothing)
{
    ProgressTimer* timer = makeTimer();
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->getType(), ProgressTimer::Type::RADIAL);
    EXPECT_TRUE(timer->getMidpoint().equals(Vec2(0.5f, 0.5f)));
    EXPECT_TRUE(timer->getBarChangeRate().equals(Vec2(1, 1)));
    EXPECT_TRUE(timer->getAnchorPoint().equals(Vec2(0.5f, 0.5f)));
    EXPECT_TRUE(timer->getContentSize().equals(Size(40, 20)));
    // A new timer has no vertices at all, unlike one set to 0 %, which has three.
    EXPECT_EQ(timer->getVertexCount(), 0);

    const std::vector<std::pair<float, float>> clamps = {{150, 100}, {-5, 0}, {42.5f, 42.5f}, {100.01f, 100}};
    for (const auto& [given, kept] : clamps)
    {
        timer->setPercentage(given);
        EXPECT_EQ(timer->getPercentage(), kept) << given;
    }
    timer->setMidpoint(Vec2(-1, 2));
    // Each axis is clamped separately, -1 up to 0 and 2 down to 1.
    EXPECT_TRUE(timer->getMidpoint().equals(Vec2(0, 1)));

    // The same value again rebuilds nothing: a colour change the timer was not told of stays unseen.
    timer->setMidpoint(Vec2(0.5f, 0.5f));
    timer->setPercentage(30);
    // The colour goes straight to the sprite, past the timer, so the vertices still hold white
    // until something rebuilds them.
    timer->getSprite()->setColor(Color3B(10, 20, 30));
    timer->setPercentage(30);
    EXPECT_EQ(timer->getVertexData()[0].colors, Color4B::WHITE);
    timer->setPercentage(31);
    EXPECT_EQ(timer->getVertexData()[0].colors, Color4B(10, 20, 30, 255));
}

TEST_F(ProgressTimerTest, ColourAndOpacityAreTheSpritesTopLeftVertexColour)
{
    ProgressTimer* timer = makeTimer();
    // The vertices are built before the colour changes, so the loop at the end checks that the
    // timer's own setters recolour existing vertices without a new percentage.
    timer->setPercentage(60);
    timer->setColor(Color3B(200, 100, 50));
    timer->setOpacity(128);
    EXPECT_EQ(timer->getColor(), Color3B(200, 100, 50));
    EXPECT_EQ(timer->getOpacity(), 128);
    const Color4B expected = timer->getSprite()->getQuad().tl.colors;
    // The quad holds the colour multiplied by the opacity: 200 * 128 / 255 gives 100, and likewise
    // 100 gives 50 and 50 gives 25. getColor() above still answers the unmultiplied colour.
    EXPECT_EQ(expected, Color4B(100, 50, 25, 128));
    for (int i = 0; i < timer->getVertexCount(); ++i)
    {
        EXPECT_EQ(timer->getVertexData()[i].colors, expected) << i;
    }
}

TEST_F(ProgressTimerTest, AChangedTypeShowsNothingUntilThePercentageChanges)
{
    ProgressTimer* timer = makeTimer();
    scene->addChild(timer);
    timer->setPercentage(50);
    driver().step();
    EXPECT_EQ(director->getRenderer()->getDrawnBatches(), 1);
    // Half a radial sweep: midpoint, top centre, two corners and the end point.
    EXPECT_EQ(director->getRenderer()->getDrawnVertices(), 5);

    timer->setType(ProgressTimer::Type::BAR);
    // The new type drops the old vertices at once, so the next frame has nothing to draw for this
    // timer.
    EXPECT_EQ(timer->getVertexCount(), 0);
    driver().step();
    EXPECT_EQ(director->getRenderer()->getDrawnBatches(), 0);
    timer->setPercentage(70);
    EXPECT_EQ(timer->getVertexCount(), 4);
    driver().step();
    EXPECT_EQ(director->getRenderer()->getDrawnBatches(), 1);
    EXPECT_EQ(director->getRenderer()->getDrawnVertices(), 4);
}

TEST_F(ProgressTimerTest, NullSpritesAreRefusedAndANewSpriteRebuildsTheGeometry)
{
    EXPECT_EQ(ProgressTimer::create(nullptr), nullptr);
    ProgressTimer* timer = makeTimer();
    Sprite* first = timer->getSprite();
    timer->setSprite(nullptr);
    EXPECT_EQ(timer->getSprite(), first);

    // A full sweep gives seven vertices, which the new sprite must get again without another
    // setPercentage().
    timer->setPercentage(100);
    Sprite* wide =
        Sprite::createWithTexture(test::makeTexture(80, 10, std::vector<uint32_t>(800, 0xFFFFFFFF)));
    timer->setSprite(wide);
    EXPECT_EQ(timer->getSprite(), wide);
    EXPECT_TRUE(timer->getContentSize().equals(Size(80, 10)));
    ASSERT_EQ(timer->getVertexCount(), 7);
    // Vertex 2 is the top right corner, alpha (1, 1), which now lies at the new sprite's full
    // size.
    EXPECT_EQ(timer->getVertexData()[2].vertices, Vec2(80, 10));
}

TEST_F(ProgressTimerTest, TheProgressActionDrivesThePercentage)
{
    ProgressTimer* timer = makeTimer();
    scene->addChild(timer);
    driver().step();
    timer->setPercentage(40);
    timer->runAction(ProgressTo::create(2.0f, 0.0f));
    // A frame of zero time gives the action its first tick without using up any of its 2 s. The
    // two one-second frames then take the percentage from 40 to 20 and to 0.
    driver().stepWithDelta(0.0f);
    driver().stepWithDelta(1.0f);
    EXPECT_NEAR(timer->getPercentage(), 20.0f, 0.001f);
    driver().stepWithDelta(1.0f);
    EXPECT_EQ(timer->getPercentage(), 0.0f);
    // The timer is still radial, and a radial sweep at 0 % keeps its three vertices.
    EXPECT_EQ(timer->getVertexCount(), 3);
}
} // namespace
} // namespace kite
