// The renderer's culling with a running scene: a node is kept while its centre lies within the
// visible rectangle grown by its (rotated) half extent, and only the default camera culls.
#include "kite/director/Director.h"
#include "kite/renderer/Renderer.h"
#include "kite/scene/Camera.h"
#include "kite/scene/Scene.h"
#include "tests/scene/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kite
{
namespace
{
using test::Log;

// Logs "<flag of the visiting camera>:<visible or culled>" for each draw.
class CullProbe : public Node
{
public:
    explicit CullProbe(Log* log) : _log(log) {}

    void draw(Renderer* renderer, const Mat4& transform, uint32_t) override
    {
        const bool visible = renderer->checkVisibility(transform, _contentSize);
        _log->push_back(std::to_string(Camera::getVisitingCamera()->getCameraFlag()) +
                        (visible ? ":visible" : ":culled"));
    }

private:
    Log* _log;
};

struct CullCase
{
    const char* name;
    Vec2 centre;
    float rotation;
    bool visible;
};

class Culling : public test::SceneGLTest, public ::testing::WithParamInterface<CullCase>
{
};

// A 100 x 100 node: half extent 50, or 70.7 turned by 45 degrees.
TEST_P(Culling, KeepsANodeWhoseCentreLiesWithinTheWindowGrownByItsHalfExtent)
{
    const CullCase& c = GetParam();
    Log log;
    Scene* scene = runScene();
    auto* probe = test::makeNode<CullProbe>(&log);
    probe->setContentSize(Size(100, 100));
    probe->setAnchorPoint(Vec2(0.5f, 0.5f));
    probe->setPosition(c.centre);
    probe->setRotation(c.rotation);
    scene->addChild(probe);
    driver().step();
    EXPECT_EQ(log, (Log{c.visible ? "1:visible" : "1:culled"}));
}

INSTANTIATE_TEST_SUITE_P(
    Placements, Culling,
    ::testing::Values(
        CullCase{"inside", {400, 640}, 0, true}, CullCase{"overlappingLeftEdge", {-40, 640}, 0, true},
        // Outside by less than the turned half extent but more than the plain one.
        CullCase{"turnedPastLeftEdge", {-60, 640}, 45, true},
        CullCase{"plainPastLeftEdge", {-60, 640}, 0, false},
        CullCase{"farPastLeftEdge", {-80, 640}, 45, false}, CullCase{"onTheGrownEdge", {850, 1330}, 0, true},
        CullCase{"pastTheTop", {400, 1331}, 0, false}, CullCase{"belowTheBottom", {400, -51}, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Culling, OnlyTheDefaultCameraCulls)
{
    Log log;
    Scene* scene = runScene();
    Camera* second = Camera::create();
    second->setCameraFlag(2);
    second->setDepth(1);
    scene->addChild(second);
    auto* probe = test::makeNode<CullProbe>(&log);
    probe->setContentSize(Size(100, 100));
    probe->setPosition(Vec2(-5000, -5000));
    probe->setCameraMask(1 | 2);
    scene->addChild(probe);
    driver().step();
    EXPECT_EQ(log, (Log{"1:culled", "2:visible"}));
}
} // namespace
} // namespace kite
