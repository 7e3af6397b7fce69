// Node placement: the node-to-parent transform for each property, the additional transform,
// normalized positions, world conversion, the transform caches, and the camera-ray hit test.
#include "kite/director/Director.h"
#include "kite/scene/Camera.h"
#include "kite/scene/node/Node.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/support/DirectorDriver.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kite
{
namespace
{
// Each test builds a small node tree, changes it through the setters and compares the resulting
// matrices, positions or draw flags with numbers worked out by hand. Several push a local point
// through a matrix with applyTransform. The caching tests read a matrix between two changes, so
// that a stale value would show up in the next expectation. Normalized positions and draw flags
// are brought up to date by a visit, so those tests visit the root themselves after each change.
// The hit tests use their own fixture with a window and a camera, and bring screen points into a
// node's space through its world-to-node matrix.
class NodeTransformTest : public test::SceneGraphTest
{
};

// Passes w = 1 so that the translation column takes part; with w = 0 only rotation, scale and skew
// would act. The z of the result is dropped, which is why a node's Z position leaves the answer
// unchanged.
Vec2 applyTransform(const Mat4& m, const Vec2& point)
{
    Vec3 out;
    m.transformVectorXYZW(point.x, point.y, 0.0f, 1.0f, &out);
    return Vec2(out.x, out.y);
}

struct TransformCase
{
    const char* name;
    // Runs on a newly created node, so a property that the case leaves alone has its default
    // value.
    std::function<void(Node*)> setUp;
    Vec2 local;
    // Exact single-precision results: a quarter turn, for one, leaves 6e-7 of the X axis behind.
    Vec2 expected;
};

TEST_F(NodeTransformTest, TheNodeToParentTransformPlacesLocalPoints)
{
    // Rows give a point in the node's own space and where it must land in the parent's. Positive
    // angles turn clockwise, so (10, 0) at 90 degrees lands near (0, -10).
    const std::vector<TransformCase> cases = {
        {"anchor point in the middle",
         [](Node* n)
         {
             // The anchor in points is (0.5 * 40, 0.5 * 20) = (20, 10). That local point is the
             // one the position places, so it lands on (100, 50).
             n->setPosition(Vec2(100, 50));
             n->setContentSize(Size(40, 20));
             n->setAnchorPoint(Vec2(0.5f, 0.5f));
         },
         {20, 10},
         {100, 50}},
        {"ignoring the anchor point puts the lower-left corner at the position",
         [](Node* n)
         {
             n->setPosition(Vec2(100, 50));
             n->setContentSize(Size(40, 20));
             n->setAnchorPoint(Vec2(0.5f, 0.5f));
             // Without this flag the corner would land at (100 - 20, 50 - 10) = (80, 40); with it
             // the anchor offset is not subtracted.
             n->setIgnoreAnchorPointForPosition(true);
         },
         {0, 0},
         {100, 50}},
        {"scale about the anchor",
         [](Node* n)
         {
             // The anchor is (5, 5) in points: (10, 10) lies (5, 5) from it, doubles to (10, 10)
             // and lands at (60, 60).
             n->setPosition(Vec2(50, 50));
             n->setContentSize(Size(10, 10));
             n->setAnchorPoint(Vec2(0.5f, 0.5f));
             n->setScale(2.0f);
         },
         {10, 10},
         {60, 60}},
        {"scale per axis",
         [](Node* n)
         {
             // x is 3 * 2 + 1 = 7 and y is 4 * -0.5 = -2. Setting only the X position leaves Y at
             // 0.
             n->setScaleXY(2.0f, -0.5f);
             n->setPositionX(1.0f);
         },
         {3, 4},
         {7, -2}},
        {"rotation 90 turns the X axis onto minus Y",
         [](Node* n) { n->setRotation(90.0f); },
         {10, 0},
         {5.96046448e-07f, -9.99999905f}},
        {"rotation -90 turns the X axis onto plus Y",
         [](Node* n) { n->setRotation(-90.0f); },
         {10, 0},
         {5.96046448e-07f, 9.99999905f}},
        {"unequal Z parts shear: X stays, Y leans 30 degrees clockwise",
         [](Node* n) { n->setRotationSkewX(30.0f); },
         {0, 10},
         {5, 8.66025352f}},
        {"unequal Z parts keep the X axis on X",
         [](Node* n) { n->setRotationSkewX(30.0f); },
         {10, 0},
         {10, 0}},
        {"skew X leans the Y axis", [](Node* n) { n->setSkewX(45.0f); }, {0, 10}, {10, 10}},
        {"skew Y leans the X axis", [](Node* n) { n->setSkewY(45.0f); }, {10, 0}, {10, 10}},
        {"skew, scale and anchor in order: anchor, skew, scale, translate",
         [](Node* n)
         {
             // The anchor is (2, 2) in points. (2, 4) becomes (0, 2) relative to it, the 45 degree
             // skew makes that (2, 2), the scale (4, 6), and the position (14, 26). Skewing after
             // scaling would give another x.
             n->setContentSize(Size(4, 4));
             n->setAnchorPoint(Vec2(0.5f, 0.5f));
             n->setSkewX(45.0f);
             n->setScaleXY(2.0f, 3.0f);
             n->setPosition(Vec2(10, 20));
         },
         {2, 4},
         {14, 26}},
        {"position Z does not move x and y",
         [](Node* n) { n->setPosition3D(Vec3(3, 4, 5)); },
         {1, 1},
         {4, 5}},
    };
    for (const TransformCase& c : cases)
    {
        // Names the row in a failure message, since the expectations below are shared by the whole
        // table.
        SCOPED_TRACE(c.name);
        Node* node = Node::create();
        c.setUp(node);
        const Vec2 actual = applyTransform(node->getNodeToParentTransform(), c.local);
        // Compares exactly on purpose: a change in the order of the float operations can alter the
        // last bits and fail here.
        EXPECT_EQ(actual.x, c.expected.x);
        EXPECT_EQ(actual.y, c.expected.y);
    }
}

TEST_F(NodeTransformTest, BoundingBoxIsTheContentRectangleInTheParentsSpace)
{
    Node* node = Node::create();
    node->setPosition(Vec2(100, 50));
    node->setContentSize(Size(40, 20));
    node->setAnchorPoint(Vec2(0.5f, 0.5f));
    // The origin is the position less the anchor in points: (100 - 20, 50 - 10) = (80, 40). The
    // size is unchanged because nothing scales or turns the node.
    const Rect box = node->getBoundingBox();
    EXPECT_EQ(box.origin.x, 80.0f);
    EXPECT_EQ(box.origin.y, 40.0f);
    EXPECT_EQ(box.size.width, 40.0f);
    EXPECT_EQ(box.size.height, 20.0f);

    // The box must move at once by the anchor offset of (20, 10), although position, size and
    // anchor stay as they were.
    node->setIgnoreAnchorPointForPosition(true);
    const Rect ignored = node->getBoundingBox();
    EXPECT_EQ(ignored.origin.x, 100.0f);
    EXPECT_EQ(ignored.origin.y, 50.0f);
}

TEST_F(NodeTransformTest, RotationSettersGuardOnTheXPartAndTheQuaternionFollowsTheAngles)
{
    Node* node = Node::create();
    // Sets only the X part and leaves the Y part at 0, so the two parts differ from here on.
    node->setRotationSkewX(30.0f);
    // The X part already holds 30: nothing changes, although the Y part differs.
    node->setRotation(30.0f);
    EXPECT_EQ(node->getRotationSkewY(), 0.0f);
    // A skewing Z rotation stays out of the quaternion.
    EXPECT_EQ(node->getRotationQuat(), Quaternion::IDENTITY);

    // The X part goes from 30 to 90, so this call passes the guard and writes both parts. Equal
    // parts are a plain turn, which the quaternion can hold.
    node->setRotation(90.0f);
    EXPECT_EQ(node->getRotationSkewY(), 90.0f);
    const Quaternion q = node->getRotationQuat();
    // A quaternion holds half the angle: sin 45 = cos 45 = 0.7071. z is negative because positive
    // node angles run clockwise.
    EXPECT_NEAR(q.z, -0.70710677f, 1e-7f);
    EXPECT_NEAR(q.w, 0.70710677f, 1e-7f);

    Node* fromQuat = Node::create();
    fromQuat->setRotationQuat(q);
    // Going through the quaternion and back to degrees costs some rounding, hence the tolerance.
    // The two parts must still be exactly equal, or the node would count as skewed.
    EXPECT_NEAR(fromQuat->getRotation(), 90.0f, 1e-4f);
    EXPECT_EQ(fromQuat->getRotationSkewX(), fromQuat->getRotationSkewY());
}

TEST_F(NodeTransformTest, AnAnchorPointChangeBelowFloatEpsilonIsIgnored)
{
    Node* node = Node::create();
    // With a width of 100 an accepted anchor of 1e-7 would show up as about 1e-5 in points, so the
    // second expectation also catches a half-applied change.
    node->setContentSize(Size(100, 100));
    node->setAnchorPoint(Vec2(1e-7f, 0.0f));
    EXPECT_EQ(node->getAnchorPoint().x, 0.0f);
    EXPECT_EQ(node->getAnchorPointInPoints().x, 0.0f);
    // FLT_EPSILON is about 1.19e-7: a step of 1e-7 from 0 falls below it, while 2e-7 exceeds it
    // and is stored unrounded.
    node->setAnchorPoint(Vec2(2e-7f, 0.0f));
    EXPECT_EQ(node->getAnchorPoint().x, 2e-7f);
}

TEST_F(NodeTransformTest, AMatrixSetDirectlyHoldsUntilASetterChangesAPropertyAndItsInverseFollows)
{
    Node* node = Node::create();
    node->setPosition(Vec2(7, 9));
    // Starts as the identity, so only the X and Y scale differ from it and the translation in
    // m[12] is 0.
    Mat4 scaled;
    scaled.m[0] = 2.0f;
    scaled.m[5] = 4.0f;
    // Reading the inverse here matters: it is worked out for the position (7, 9) before the matrix
    // is replaced, so an inverse kept too long would still show -7 below.
    EXPECT_EQ(node->getParentToNodeTransform().m[12], -7.0f);

    node->setNodeToParentTransform(scaled);
    // The inverse belongs to the new matrix, not to the one it replaced.
    EXPECT_EQ(node->getParentToNodeTransform().m[0], 0.5f);
    EXPECT_EQ(node->getParentToNodeTransform().m[12], 0.0f);

    node->setPosition(Vec2(7, 9)); // the same value: no change
    EXPECT_EQ(node->getNodeToParentTransform(), scaled);
    // A real change rebuilds the whole matrix from the properties. The scale of 2 set directly is
    // lost, and m[0] returns to the node's own scale of 1.
    node->setPosition(Vec2(1, 9));
    EXPECT_EQ(node->getNodeToParentTransform().m[0], 1.0f);
    EXPECT_EQ(node->getNodeToParentTransform().m[12], 1.0f);
}

TEST_F(NodeTransformTest, TheAdditionalTransformAppliesBeforeTheNodesOwnAndRemovingItRestoresThePlainOne)
{
    Node* node = Node::create();
    node->setPosition(Vec2(10, 0));
    node->setScale(2.0f);
    // Kept by value, because the node's matrix changes several times before the final comparison.
    const Mat4 plain = node->getNodeToParentTransform();

    Mat4 shift;
    Mat4::createTranslation(1, 2, 0, &shift);
    node->setAdditionalTransform(&shift);
    // Applied first: (0, 0) is shifted to (1, 2), then scaled and moved.
    const Vec2 moved = applyTransform(node->getNodeToParentTransform(), Vec2(0, 0));
    // x is (0 + 1) * 2 + 10 = 12 and y is (0 + 2) * 2 + 0 = 4. Applied after the node's own
    // transform, the shift would give (11, 2) instead.
    EXPECT_EQ(moved.x, 12.0f);
    EXPECT_EQ(moved.y, 4.0f);

    // A property change rebuilds the plain part and keeps the additional one.
    node->setPositionX(20);
    const Vec2 again = applyTransform(node->getNodeToParentTransform(), Vec2(0, 0));
    // The shift still counts: 1 * 2 + 20 = 22. Without it the result would be 20.
    EXPECT_EQ(again.x, 22.0f);

    // Puts the position back so that the last matrix can equal the plain one. The read that
    // follows rebuilds the matrix with the shift in it, so removing the shift must really undo it.
    node->setPositionX(10);
    (void)node->getNodeToParentTransform();
    node->setAdditionalTransform(nullptr);
    EXPECT_EQ(node->getNodeToParentTransform(), plain);
}

TEST_F(NodeTransformTest, WorldTransformsWalkUpThroughEveryParent)
{
    Node* parent = Node::create();
    Node* child = Node::create();
    parent->addChild(child);
    parent->setPosition(Vec2(100, 100));
    child->setPosition(Vec2(10, 20));
    const Vec2 world = child->convertToWorldSpace(Vec2(0, 0));
    EXPECT_EQ(world.x, 110.0f);
    EXPECT_EQ(world.y, 120.0f);

    // Changes only the parent after the child's world position has been read; the child must pick
    // it up without being touched.
    parent->setScale(2.0f);
    const Vec2 scaled = child->convertToWorldSpace(Vec2(1, 1));
    // (1, 1) is (11, 21) in the parent, doubles to (22, 42) and moves by 100 to (122, 142).
    EXPECT_EQ(scaled.x, 122.0f);
    EXPECT_EQ(scaled.y, 142.0f);

    const AffineTransform affine = child->getNodeToWorldAffineTransform();
    EXPECT_EQ(affine.a, 2.0f);
    EXPECT_EQ(affine.d, 2.0f);
    // The child's origin: 10 * 2 + 100 = 120.
    EXPECT_EQ(affine.tx, 120.0f);
    const Vec2 back = applyTransform(child->getWorldToNodeTransform(), Vec2(122, 142));
    EXPECT_EQ(back.x, 1.0f);
    EXPECT_EQ(back.y, 1.0f);

    // To an ancestor: the walk stops below it.
    const Mat4 toParent = child->getNodeToAncestorTransform(parent);
    EXPECT_EQ(toParent, child->getNodeToParentTransform());
}

TEST_F(NodeTransformTest, ANormalizedPositionFollowsTheParentsSizeAtEachVisitUntilAPositionIsSet)
{
    Node* parent = Node::create();
    Node* child = Node::create();
    parent->setContentSize(Size(200, 100));
    parent->addChild(child);
    // Stored as a fraction of the parent's size and turned into points during the visit: (0.5 *
    // 200, 0.5 * 100) = (100, 50).
    child->setPositionNormalized(Vec2(0.5f, 0.5f));
    parent->visit(director->getRenderer(), Mat4::IDENTITY, 0);
    EXPECT_EQ(child->getPosition(), Vec2(100, 50));

    parent->setContentSize(Size(400, 100));
    parent->visit(director->getRenderer(), Mat4::IDENTITY, 0);
    EXPECT_EQ(child->getPosition(), Vec2(200, 50));

    // The same position changes nothing, normalized positioning included.
    child->setPosition(Vec2(200, 50));
    parent->setContentSize(Size(300, 100));
    parent->visit(director->getRenderer(), Mat4::IDENTITY, 0);
    // Still half the parent's width, 0.5 * 300 = 150, so the child is still positioned by
    // fraction.
    EXPECT_EQ(child->getPosition(), Vec2(150, 50));

    // A different position ends normalized positioning; otherwise the next visit would move the
    // child to (300, 50).
    child->setPosition(Vec2(1, 2));
    parent->setContentSize(Size(600, 100));
    parent->visit(director->getRenderer(), Mat4::IDENTITY, 0);
    EXPECT_EQ(child->getPosition(), Vec2(1, 2));
}

TEST_F(NodeTransformTest, VisitingRefreshesTheModelViewOnlyWhereSomethingMoved)
{
    // The draw flags tell: bit 1 when this node or an ancestor moved since the last visit.
    struct FlagNode : Node
    {
        // Starts with every bit set, so the expectations of 0 also fail if draw was not reached.
        uint32_t lastFlags = 0xFFFFFFFF;
        void draw(Renderer*, const Mat4&, uint32_t flags) override { lastFlags = flags; }
    };
    auto* parent = test::makeNode<FlagNode>();
    auto* child = test::makeNode<FlagNode>();
    parent->addChild(child);
    auto visit = [&] { parent->visit(director->getRenderer(), Mat4::IDENTITY, 0); };

    visit();
    // Masks out the transform bit, since a first visit may report other changes as well.
    EXPECT_EQ(child->lastFlags & Node::FLAGS_TRANSFORM_DIRTY, Node::FLAGS_TRANSFORM_DIRTY);
    visit();
    EXPECT_EQ(parent->lastFlags, 0u);
    EXPECT_EQ(child->lastFlags, 0u);
    parent->setPosition(Vec2(3, 0));
    visit();
    // Only the parent moved; the child gets the bit from the flags handed down.
    EXPECT_EQ(child->lastFlags, Node::FLAGS_TRANSFORM_DIRTY);
    // A new size can move the anchor in points, so it marks the transform as well as the size.
    parent->setContentSize(Size(5, 5));
    visit();
    EXPECT_EQ(child->lastFlags, Node::FLAGS_TRANSFORM_DIRTY | Node::FLAGS_CONTENT_SIZE_DIRTY);
}

// The hit test needs a window and a projection: a 128 x 128 window with the 2D projection, where
// every coordinate below is exact in binary.
class HitTest : public test::DirectorGLTest
{
protected:
    // Frame and design have the same size, so screen points and design points share the same
    // numbers.
    float viewFrameWidth() const override { return 128.0f; }
    float viewFrameHeight() const override { return 128.0f; }
    float designWidth() const override { return 128.0f; }
    float designHeight() const override { return 128.0f; }

    void SetUp() override
    {
        DirectorGLTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // checked before the Director is used.
        if (HasFatalFailure())
        {
            return;
        }
        Director::getInstance()->setProjection(Director::Projection::_2D);
        camera = Camera::create();
    }

    // Tests against the content rectangle in the node's own space, with its lower-left corner at
    // (0, 0). The camera may be null, which one test relies on.
    bool hits(const Node* node, const Vec2& point, const Camera* withCamera)
    {
        const Size& size = node->getContentSize();
        return isScreenPointInRect(point, withCamera, node->getWorldToNodeTransform(),
                                   Rect(0, 0, size.width, size.height), nullptr);
    }

    Camera* camera = nullptr;
};

TEST_F(HitTest, ScreenPointsHitTheRectangleEdgesIncludedAndMissOutside)
{
    Node* parent = Node::create();
    Node* node = Node::create();
    parent->addChild(node);
    parent->setPosition(Vec2(16, 16));
    // The node's corner lies at (32, 32) in the world, so it covers x from 32 to 64 and y from 32
    // to 48. The missing points lie one unit outside an edge.
    node->setPosition(Vec2(16, 16));
    node->setContentSize(Size(32, 16));

    struct HitCase
    {
        Vec2 point;
        bool hit;
    };
    const std::vector<HitCase> cases = {
        {{40, 40}, true},  {{32, 32}, true},  {{64, 48}, true},  {{64, 32}, true},
        {{31, 40}, false}, {{65, 40}, false}, {{40, 49}, false}, {{40, 31}, false},
    };
    for (const HitCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "(" << c.point.x << ", " << c.point.y << ")");
        EXPECT_EQ(hits(node, c.point, camera), c.hit);
    }

    Vec3 hitPoint;
    ASSERT_TRUE(isScreenPointInRect(Vec2(40, 36), camera, node->getWorldToNodeTransform(), Rect(0, 0, 32, 16),
                                    &hitPoint));
    // The hit point is in the node's space: (40 - 32, 36 - 32) = (8, 4). z is near 0 because the
    // node's plane is where the ray meets it.
    EXPECT_EQ(hitPoint.x, 8.0f);
    EXPECT_EQ(hitPoint.y, 4.0f);
    EXPECT_NEAR(hitPoint.z, 0.0f, 1e-4f);
}

TEST_F(HitTest, NoCameraAnEmptyRectangleOrANodeScaledToNothingNeverHits)
{
    Node* node = Node::create();
    node->setPosition(Vec2(16, 16));
    node->setContentSize(Size(32, 16));
    // The same point hits at the end of this test with a camera, so the missing camera is the only
    // reason for the miss.
    EXPECT_FALSE(hits(node, Vec2(20, 20), nullptr));
    // (16, 16) is the node's corner and edges count as hits, so only the zero width can reject it.
    EXPECT_FALSE(isScreenPointInRect(Vec2(16, 16), camera, node->getWorldToNodeTransform(), Rect(0, 0, 0, 16),
                                     nullptr));
    EXPECT_FALSE(isScreenPointInRect(Vec2(16, 16), camera, node->getWorldToNodeTransform(),
                                     Rect(0, 0, 32, -1), nullptr));

    // A pop-in starts at scale 0: its transform has no inverse, and it must not claim taps anywhere
    // (the forward matrix would map every ray onto its position, inside its rectangle).
    node->setScale(0.0f);
    for (const Vec2& point : {Vec2(16, 16), Vec2(100, 100), Vec2(0, 127)})
    {
        EXPECT_FALSE(hits(node, point, camera));
    }
    // The refusal must not outlast the zero scale: the matrix is invertible again and (20, 20)
    // lies (4, 4) inside the node.
    node->setScale(1.0f);
    EXPECT_TRUE(hits(node, Vec2(20, 20), camera));
}
} // namespace
} // namespace kite
