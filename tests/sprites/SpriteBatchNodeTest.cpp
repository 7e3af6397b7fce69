// Sprite batch nodes: the atlas in drawing order through appends, removals, sorting and growth; what
// a batch node and its batched sprites refuse; letters inserted directly; one draw call or none; and
// sprites leaving a batch, also when the batch node goes first.
#include "kite/scene/sprites/SpriteBatchNode.h"
#include "kite/renderer/Renderer.h"
#include "kite/renderer/textures/TextureAtlas.h"
#include "tests/sprites/SpriteTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace kite
{
namespace
{
using test::SpriteSceneTest;

// Exposes the reorder flag the batch node keeps.
class InspectedBatchNode : public SpriteBatchNode
{
public:
    // The node enters the autorelease pool before it is initialised, so when initWithTexture()
    // fails the caller gets null and the pool frees the node.
    static InspectedBatchNode* create(Texture2D* texture, ssize_t capacity)
    {
        auto* node = new InspectedBatchNode();
        node->autorelease();
        return node->initWithTexture(texture, capacity) ? node : nullptr;
    }
    // Only reads the flag: sortAllChildren() lowers it, and a reorder to a different z-order
    // raises it.
    bool reorderPending() const { return _reorderChildDirty; }
};

// Fixture that makes each sprite recognisable by its texture coordinates. The shared texture is 64
// texels wide and one high, and a sprite's tag is also the texel it shows, so the quads in the
// atlas can be matched to sprites without trusting the indices the sprites store. Tags therefore
// have to stay within 0 to 63.
class SpriteBatchNodeTest : public SpriteSceneTest
{
protected:
    void SetUp() override
    {
        SpriteSceneTest::SetUp();
        texture = test::makeTexture(64, 1, std::vector<uint32_t>(64, 0xFFFFFFFF));
    }

    // A sprite whose texture rectangle starts at texel `id`, so its quad tells which sprite it is.
    Sprite* tagged(int id)
    {
        Sprite* sprite = Sprite::createWithTextureRect(texture, Rect(static_cast<float>(id), 0, 1, 1));
        sprite->setTag(id);
        return sprite;
    }

    // The sprites in atlas order, checked against the atlas itself and their indices.
    std::vector<int> order(SpriteBatchNode* batch)
    {
        std::vector<int> ids;
        const auto& descendants = batch->getDescendants();
        // The atlas and the list of descendants are kept separately, so their lengths are compared
        // before their contents.
        EXPECT_EQ(batch->getTextureAtlas()->getTotalQuads(), static_cast<ssize_t>(descendants.size()));
        const V3F_C4B_T2F_Quad* quads = batch->getTextureAtlas()->getQuads();
        for (size_t i = 0; i < descendants.size(); ++i)
        {
            ids.push_back(descendants[i]->getTag());
            EXPECT_EQ(descendants[i]->getAtlasIndex(), static_cast<ssize_t>(i));
            // The left edge of tag 4 is at u = 4 / 64 = 0.0625, which times 64 gives 4 again;
            // rounding removes the float error.
            EXPECT_EQ(std::lround(quads[i].bl.texCoords.u * 64), descendants[i]->getTag())
                << "atlas slot " << i;
        }
        return ids;
    }

    // Shared by the tagged sprites and the batch nodes, because a batch takes only sprites of its
    // own texture.
    Texture2D* texture = nullptr;
};

// Runs a list of edits on one batch and checks the whole atlas after each. The steps build on each
// other, so inserting, dropping or moving one changes what the later ones must expect.
TEST_F(SpriteBatchNodeTest, TheAtlasFollowsAppendsRemovalsAndSortingInDrawingOrder)
{
    InspectedBatchNode* batch = InspectedBatchNode::create(texture, 0);
    ASSERT_NE(batch, nullptr);
    scene->addChild(batch);
    // Slot 0 stays null so that the index equals the tag. The test steps no frame, so the
    // autorelease pool keeps removed sprites alive and they can still be inspected at the end.
    std::vector<Sprite*> s(12, nullptr);
    for (int i = 1; i < 12; ++i)
    {
        s[static_cast<size_t>(i)] = tagged(i);
    }
    // Sprite 4 arrives with two children: 5 at z-order -1 and 6 at z-order 1.
    s[4]->addChildWithZOrder(s[5], -1);
    // Both children join while their parent is outside any batch, so adding sprite 4 later has to
    // bring in three quads at once.
    s[4]->addChildWithZOrder(s[6], 1);

    struct Step
    {
        const char* what;
        std::function<void()> act;
        // The tags in atlas order once the step is done.
        std::vector<int> expected;
    };
    // A child with a negative z-order is drawn before its parent, the others after it, and
    // z-orders are compared among siblings only. That is why 3 at z-order -2 stays ahead of 7 at
    // -3: sprite 7 is a child of 1 and is only placed relative to it. Appending does not sort, so
    // 4, 5, 6 becomes 5, 4, 6 only with sortAllChildren(). The stranger carries index 0, the slot
    // of sprite 3, and detaching it must not take that quad away.
    const std::vector<Step> steps = {
        {"append three",
         [&]
         {
             batch->addChild(s[1]);
             batch->addChild(s[2]);
             batch->addChild(s[3]);
         },
         {1, 2, 3}},
        {"remove the second of three", [&] { batch->removeChild(s[2]); }, {1, 3}},
        {"a sprite with two children comes parent first", [&] { batch->addChild(s[4]); }, {1, 3, 4, 5, 6}},
        {"sorting puts the child of z-order -1 before its parent",
         [&] { batch->sortAllChildren(); },
         {1, 3, 5, 4, 6}},
        {"reordering to z-order -2 moves a sprite first",
         [&]
         {
             batch->reorderChild(s[3], -2);
             batch->sortAllChildren();
         },
         {3, 1, 5, 4, 6}},
        {"a batched sprite's new child of z-order -3 goes before it",
         [&]
         {
             s[1]->addChildWithZOrder(s[7], -3);
             batch->sortAllChildren();
         },
         {3, 7, 1, 5, 4, 6}},
        {"a subtree leaves with its parent", [&] { batch->removeChild(s[4]); }, {3, 7, 1}},
        {"a batched sprite's child leaves alone", [&] { s[1]->removeChild(s[7]); }, {3, 1}},
        {"a sprite that is no descendant detaches nothing",
         [&]
         {
             Sprite* stranger = tagged(11);
             stranger->setAtlasIndex(0);
             batch->detachSprite(stranger);
         },
         {3, 1}},
        {"removing everything empties the atlas", [&] { batch->removeAllChildren(); }, {}},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(order(batch), step.expected);
    }
    // A removed sprite forgets the batch, its index and the atlas, and goes back to drawing its
    // own quad.
    EXPECT_EQ(s[2]->getBatchNode(), nullptr);
    EXPECT_EQ(s[2]->getAtlasIndex(), Sprite::INDEX_NOT_INITIALIZED);
    EXPECT_EQ(s[2]->getTextureAtlas(), nullptr);
    EXPECT_EQ(s[2]->getDrawMode(), Sprite::DrawMode::QUAD);
    // Sprite 5 was not removed itself; it left along with its parent 4.
    EXPECT_EQ(s[5]->getBatchNode(), nullptr);

    // Reordering to the z-order a child already has leaves the flag as it was.
    batch->addChild(s[8]);
    batch->sortAllChildren();
    // The flag has to be down here, or the check after the next call would prove nothing.
    ASSERT_FALSE(batch->reorderPending());
    batch->reorderChild(s[8], 0);
    EXPECT_FALSE(batch->reorderPending());
    batch->reorderChild(s[8], 1);
    EXPECT_TRUE(batch->reorderPending());
}

TEST_F(SpriteBatchNodeTest, TheAtlasGrowsFromTwentyNineToFortyAndStopsAtSixteenThousand)
{
    SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(texture, 0);
    ASSERT_NE(batch, nullptr);
    EXPECT_EQ(batch->getTextureAtlas()->getCapacity(), 29);
    // Fills the default capacity, which a requested capacity of 0 stands for, to the last slot;
    // only the thirtieth sprite makes the atlas grow.
    for (int i = 0; i < 29; ++i)
    {
        batch->addChild(tagged(i % 64));
    }
    EXPECT_EQ(batch->getTextureAtlas()->getCapacity(), 29);
    batch->addChild(tagged(0));
    EXPECT_EQ(batch->getTextureAtlas()->getCapacity(), 40);
    EXPECT_EQ(batch->getTextureAtlas()->getTotalQuads(), 30);

    batch->reserveQuads(100);
    EXPECT_EQ(batch->getTextureAtlas()->getCapacity(), 100);
    // Reserving fewer quads than there is room for does not shrink the atlas.
    batch->reserveQuads(10);
    EXPECT_EQ(batch->getTextureAtlas()->getCapacity(), 100);

    EXPECT_EQ(SpriteBatchNode::createWithTexture(texture, TextureAtlas::MAX_CAPACITY + 1), nullptr);
    EXPECT_EQ(SpriteBatchNode::createWithTexture(nullptr, 10), nullptr);
    SpriteBatchNode* full = SpriteBatchNode::createWithTexture(texture, TextureAtlas::MAX_CAPACITY - 1);
    ASSERT_NE(full, nullptr);
    // Raises the quad count without making any sprites, which leaves room for exactly one more
    // quad below the limit.
    full->getTextureAtlas()->increaseTotalQuadsWith(TextureAtlas::MAX_CAPACITY - 1);
    Sprite* pair = tagged(1);
    pair->addChild(tagged(2));
    // The pair needs two quads and only one can still be had, so neither sprite joins.
    full->addChild(pair);
    EXPECT_EQ(pair->getParent(), nullptr);
    // A single sprite still fits, and the capacity grows to the limit itself.
    full->addChild(tagged(3));
    EXPECT_EQ(full->getTextureAtlas()->getCapacity(), TextureAtlas::MAX_CAPACITY);
}

TEST_F(SpriteBatchNodeTest, OnlySpritesOfTheBatchTextureJoin)
{
    SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(texture, 4);
    Sprite* member = tagged(1);
    batch->addChild(member);
    Texture2D* other = test::makeTexture(2, 2, std::vector<uint32_t>(4, 0xFF0000FF));

    Node* plain = Node::create();
    batch->addChild(plain);
    EXPECT_EQ(plain->getParent(), nullptr);
    Sprite* foreign = Sprite::createWithTexture(other);
    batch->addChild(foreign);
    EXPECT_EQ(foreign->getParent(), nullptr);
    // The carrier has the right texture, but its plain child cannot be batched; the whole subtree
    // is checked before any of it joins.
    Sprite* carrier = tagged(2);
    carrier->addChild(Node::create());
    batch->addChild(carrier);
    EXPECT_EQ(carrier->getParent(), nullptr);
    Sprite* foreignChild = Sprite::createWithTexture(other);
    // A sprite already in a batch applies the same rule to children added to it directly.
    member->addChild(foreignChild);
    EXPECT_EQ(foreignChild->getParent(), nullptr);
    member->addChild(Node::create());
    EXPECT_EQ(member->getChildrenCount(), 0);
    // A sprite that already has a parent is refused whole, and the atlas is left as it was.
    Node* elsewhere = Node::create();
    Sprite* adopted = tagged(3);
    elsewhere->addChild(adopted);
    batch->addChild(adopted);
    EXPECT_EQ(adopted->getParent(), elsewhere);
    // None of the refused nodes left a quad or an index behind.
    EXPECT_EQ(order(batch), std::vector<int>{1});

    EXPECT_EQ(member->getDescription(),
              "<Sprite | Tag = 1, TextureID = " + std::to_string(texture->getName()) + ">");
    // -1 is the tag of a node that was given none.
    EXPECT_EQ(batch->getDescription(), "<SpriteBatchNode | tag = -1>");
}

TEST_F(SpriteBatchNodeTest, InsertedLettersTakeTheirIndexWithoutBecomingChildren)
{
    // Room for one quad, so the second insertion has to make the atlas grow.
    SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(texture, 1);
    Sprite* first = tagged(5);
    Sprite* second = tagged(6);
    first->setPosition(Vec2(10, 20));
    batch->insertSpriteQuad(first, 0);
    // Inserting at 0 again pushes the first letter's quad to slot 1. The first letter's stored
    // index is not renumbered and still reads 0 below, so whoever inserts letters directly has to
    // keep their indices right.
    batch->insertSpriteQuad(second, 0);
    EXPECT_EQ(batch->getTextureAtlas()->getTotalQuads(), 2);
    EXPECT_GE(batch->getTextureAtlas()->getCapacity(), 2);
    EXPECT_EQ(batch->getChildrenCount(), 0);
    // The letters are missing from the descendants too, so order() could not check them.
    EXPECT_TRUE(batch->getDescendants().empty());
    EXPECT_EQ(first->getBatchNode(), batch);
    EXPECT_EQ(first->getAtlasIndex(), 0);
    EXPECT_EQ(second->getAtlasIndex(), 0);
    // Its quad went in with the sprite's transform: a 1 x 1 sprite centred at (10, 20).
    const V3F_C4B_T2F_Quad& quad = batch->getTextureAtlas()->getQuads()[1];
    EXPECT_EQ(quad.bl.vertices, Vec3(9.5f, 19.5f, 0));
    EXPECT_EQ(quad.tr.vertices, Vec3(10.5f, 20.5f, 0));
}

TEST_F(SpriteBatchNodeTest, ABatchDrawsItsSpritesInOneCallAndAnEmptyOneInNone)
{
    SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(texture, 0);
    scene->addChild(batch);
    driver().step();
    EXPECT_EQ(director->getRenderer()->getDrawnBatches(), 0);
    // 40 sprites go past the initial capacity of 29, so the atlas grows on the way and is exactly
    // full at the end.
    for (int i = 0; i < 40; ++i)
    {
        Sprite* sprite = tagged(i);
        sprite->setPosition(Vec2(static_cast<float>(i * 2), 40));
        batch->addChild(sprite);
    }
    driver().step();
    EXPECT_EQ(director->getRenderer()->getDrawnBatches(), 1);
    // Two triangles of three vertices for each quad: 40 * 6 = 240.
    EXPECT_EQ(director->getRenderer()->getDrawnVertices(), 240);

    // Moving a sprite rewrites its quad at the next draw; hiding it (or its parent) empties it.
    Sprite* moved = batch->getDescendants()[3];
    moved->setPosition(Vec2(50, 50));
    Sprite* child = tagged(60);
    // The 41st quad makes the full atlas grow.
    moved->addChild(child);
    driver().step();
    // Fetched only after the child was added, since growing may move the quads in memory. Nothing
    // is added below, so the pointer serves for the later checks as well.
    const V3F_C4B_T2F_Quad* quads = batch->getTextureAtlas()->getQuads();
    EXPECT_EQ(quads[moved->getAtlasIndex()].bl.vertices, Vec3(49.5f, 49.5f, 0));
    // The child, at its parent's origin, is centred on the parent's lower-left corner.
    EXPECT_EQ(quads[child->getAtlasIndex()].bl.vertices, Vec3(49.0f, 49.0f, 0));
    moved->setVisible(false);
    driver().step();
    // With its corners at the origin a hidden quad covers no area, yet it keeps its slot, so the
    // indices of the other sprites stay as they are.
    EXPECT_EQ(quads[moved->getAtlasIndex()].tr.vertices, Vec3());
    EXPECT_EQ(quads[child->getAtlasIndex()].tr.vertices, Vec3());
}

TEST_F(SpriteBatchNodeTest, SpritesOutlivingTheirBatchNodeLetGoOfItsAtlas)
{
    SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(texture, 0);
    Sprite* kept = tagged(1);
    // The test's own reference lets the sprite survive when the batch node releases its children.
    kept->retain();
    // The batch is not added to the scene, so after this only the autorelease pool holds it.
    batch->addChild(kept);
    ASSERT_EQ(kept->getDrawMode(), Sprite::DrawMode::BATCHED_QUAD);
    // The batch node goes with the frame's autorelease pool.
    driver().step();
    EXPECT_EQ(kept->getBatchNode(), nullptr);
    EXPECT_EQ(kept->getTextureAtlas(), nullptr);
    EXPECT_EQ(kept->getDrawMode(), Sprite::DrawMode::QUAD);
    // Changing the colour and drawing would both reach into the freed atlas if the sprite still
    // pointed to it.
    kept->setColor(Color3B::RED);
    scene->addChild(kept);
    // The scene holds the sprite by now, so the test can give up its reference before the frame.
    kept->release();
    driver().step();
    // The sprite draws by itself again, in a call of its own.
    EXPECT_EQ(director->getRenderer()->getDrawnBatches(), 1);
}
} // namespace
} // namespace kite
