// The node's hierarchy: child order by (z-order, arrival), visit order with protected children,
// refused children, lookups and enumeration by name, and the colour and opacity cascade.
#include "kite/scene/node/Node.h"
#include "kite/scene/Camera.h"
#include "kite/scene/Scene.h"
#include "kite/scene/node/ProtectedNode.h"
#include "tests/scene/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <string>
#include <vector>

namespace kite
{
namespace
{
using test::Log;
using test::makeNode;
using test::RecordingNode;
using test::RecordingProtectedNode;

class NodeTest : public test::SceneGraphTest
{
protected:
    Node* named(const std::string& name)
    {
        Node* node = Node::create();
        node->setName(name);
        return node;
    }

    // Keeps the order of the list, so a comparison with the result checks the order of children as
    // well as their names.
    static std::vector<std::string> namesOf(const RefVector<Node*>& nodes)
    {
        std::vector<std::string> names;
        for (const Node* node : nodes)
        {
            names.push_back(node->getName());
        }
        return names;
    }

    // Visits as if root were the top of the tree, with an identity parent transform and no parent
    // flags. Recording nodes write to the log when they are drawn, so the log gives the draw
    // order.
    void visit(Node* root) { root->visit(director->getRenderer(), Mat4::IDENTITY, 0); }
};

// One action on a parent's children. SetZ goes through the child's own setter and Reorder through
// the parent; the two differ when the z-order stays the same.
struct OrderStep
{
    enum Kind
    {
        Add,
        SetZ,
        Reorder,
    } kind;
    const char* child;
    int z;
};

struct OrderCase
{
    const char* name;
    std::vector<OrderStep> steps;
    std::vector<std::string> expected;
};

TEST_F(NodeTest, ChildrenSortByZOrderThenArrivalAndAReorderCountsAsALaterArrival)
{
    // Equal z-orders fall back to arrival. In the first row, b at -1 leads, a and c share 0 in the
    // order they were added, and d at 1 is last. In the third row, a goes to 1 and back to 0,
    // which gives it a later arrival than b and c, so it ends up behind them.
    const std::vector<OrderCase> cases = {
        {"z-orders 0, -1, 0, 1",
         {{OrderStep::Add, "a", 0},
          {OrderStep::Add, "b", -1},
          {OrderStep::Add, "c", 0},
          {OrderStep::Add, "d", 1}},
         {"b", "a", "c", "d"}},
        {"extreme z-orders keep their sign in the sort key",
         {{OrderStep::Add, "a", 5},
          {OrderStep::Add, "b", -5},
          {OrderStep::Add, "c", INT_MIN},
          {OrderStep::Add, "d", INT_MAX}},
         {"c", "b", "a", "d"}},
        {"a new z-order moves the child behind its new equals",
         {{OrderStep::Add, "a", 0},
          {OrderStep::Add, "b", 0},
          {OrderStep::Add, "c", 0},
          {OrderStep::SetZ, "a", 1},
          {OrderStep::SetZ, "a", 0}},
         {"b", "c", "a"}},
        {"setting the z-order a child already has changes nothing",
         {{OrderStep::Add, "a", 0}, {OrderStep::Add, "b", 0}, {OrderStep::SetZ, "a", 0}},
         {"a", "b"}},
        {"reordering to the same z-order moves the child behind its equals",
         {{OrderStep::Add, "a", 0},
          {OrderStep::Add, "b", 0},
          {OrderStep::Add, "c", 0},
          {OrderStep::Reorder, "a", 0}},
         {"b", "c", "a"}},
    };
    for (const OrderCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Node* parent = Node::create();
        std::map<std::string, Node*> children;
        // Steps refer to children by name, and the map finds the node again for a later SetZ or
        // Reorder.
        for (const OrderStep& step : c.steps)
        {
            switch (step.kind)
            {
            case OrderStep::Add:
                children[step.child] = named(step.child);
                parent->addChildWithZOrder(children[step.child], step.z);
                break;
            case OrderStep::SetZ:
                children[step.child]->setLocalZOrder(step.z);
                break;
            case OrderStep::Reorder:
                parent->reorderChild(children[step.child], step.z);
                break;
            }
        }
        // Steps only mark the order as changed; the list itself is rearranged by the sort, so it
        // is called before the names are read.
        parent->sortAllChildren();
        EXPECT_EQ(namesOf(parent->getChildren()), c.expected);
    }
}

TEST_F(NodeTest, TheListOrderFollowsAReorderOnlyAfterTheNextSort)
{
    Node* parent = Node::create();
    Node* a = named("a");
    Node* b = named("b");
    parent->addChild(a);
    parent->addChild(b);
    parent->sortAllChildren();
    // The new z-order puts a behind b, but the list keeps its old order until something sorts it,
    // which the visit below does.
    a->setLocalZOrder(2);
    EXPECT_EQ(namesOf(parent->getChildren()), (std::vector<std::string>{"a", "b"}));
    visit(parent);
    EXPECT_EQ(namesOf(parent->getChildren()), (std::vector<std::string>{"b", "a"}));
}

TEST_F(NodeTest, VisitDrawsNegativeChildrenThenTheNodeThenTheRestWithProtectedChildrenInBetween)
{
    // A child to add before the visit; isProtected picks which of the parent's two lists it joins.
    struct Child
    {
        const char* name;
        int z;
        bool isProtected;
    };
    struct VisitCase
    {
        const char* name;
        std::vector<Child> children;
        Log expected;
    };
    // Z-orders are compared within one list and not across the two. In the second row, p2 at z 2
    // is drawn before o0 at z 0, because the protected children from 0 upward all come before the
    // ordinary ones. Below zero it is the other way round: o-1, then p-1, then the node itself.
    const std::vector<VisitCase> cases = {
        {"ordinary children 0, -1, 0, 1",
         {{"a", 0, false}, {"b", -1, false}, {"c", 0, false}, {"d", 1, false}},
         {"b.draw", "self.draw", "a.draw", "c.draw", "d.draw"}},
        {"protected children sit between the ordinary ones on both sides",
         {{"o0", 0, false}, {"p0", 0, true}, {"o-1", -1, false}, {"p-1", -1, true}, {"p2", 2, true}},
         {"o-1.draw", "p-1.draw", "self.draw", "p0.draw", "p2.draw", "o0.draw"}},
    };
    for (const VisitCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        log.clear();
        auto* self = makeNode<RecordingProtectedNode>(&log, "self");
        for (const Child& child : c.children)
        {
            auto* node = makeNode<RecordingNode>(&log, child.name);
            if (child.isProtected)
            {
                self->addProtectedChildWithZOrder(node, child.z);
            }
            else
            {
                self->addChildWithZOrder(node, child.z);
            }
        }
        visit(self);
        EXPECT_EQ(log, c.expected);
    }
}

TEST_F(NodeTest, AnInvisibleNodeSkipsItsSubtreeUntilItIsVisibleAgain)
{
    auto* parent = makeNode<RecordingNode>(&log, "parent");
    auto* child = makeNode<RecordingNode>(&log, "child");
    parent->addChild(child);
    parent->setVisible(false);
    // Moving the child while its parent is hidden makes a change that the skipped visit does not
    // process. Both nodes must still be drawn once the parent is visible again.
    child->setPosition(Vec2(5, 0));
    visit(parent);
    EXPECT_TRUE(log.empty());

    parent->setVisible(true);
    visit(parent);
    EXPECT_EQ(log, (Log{"parent.draw", "child.draw"}));
}

TEST_F(NodeTest, ANodeTheVisitingCameraDoesNotSeeIsNotDrawnButItsMatchingChildIs)
{
    auto* parent = makeNode<RecordingNode>(&log, "parent");
    auto* child = makeNode<RecordingNode>(&log, "child");
    parent->addChild(child);
    // Only the parent's mask changes. The child keeps the default mask 1, which the new camera
    // sees, so being skipped for its mask, unlike being invisible, does not stop the visit from
    // going down.
    parent->setCameraMask(4, false);
    Camera* camera = Camera::create();
    Camera::setVisitingCamera(camera);
    visit(parent);
    // The visiting camera is static state shared by all nodes, so it is reset before the checks,
    // or it would still be set for later tests.
    Camera::setVisitingCamera(nullptr);
    EXPECT_EQ(log, (Log{"child.draw"}));
}

TEST_F(NodeTest, ACameraMaskCanBeGivenToAWholeSubtree)
{
    ProtectedNode* parent = ProtectedNode::create();
    Node* child = Node::create();
    Node* grandchild = Node::create();
    Node* renderer = Node::create();
    parent->addChild(child);
    child->addChild(grandchild);
    parent->addProtectedChild(renderer);
    // With true, the mask goes down through ordinary and protected children alike and reaches the
    // grandchild.
    parent->setCameraMask(2, true);
    EXPECT_EQ(grandchild->getCameraMask(), 2);
    EXPECT_EQ(renderer->getCameraMask(), 2);
    // With false, only this node changes, and the grandchild keeps the 2 it was given before.
    child->setCameraMask(8, false);
    EXPECT_EQ(child->getCameraMask(), 8);
    EXPECT_EQ(grandchild->getCameraMask(), 2);
}

TEST_F(NodeTest, AChildThatWouldMakeADoubleParentOrACycleIsRefused)
{
    Node* root = Node::create();
    Node* middle = Node::create();
    Node* leaf = Node::create();
    root->addChild(middle);
    middle->addChild(leaf);
    ProtectedNode* owner = ProtectedNode::create();
    middle->addChild(owner);

    // An add that must change nothing. The tree is root, then middle, then leaf and owner side by
    // side, so each row's parent and child already stand in a relation that forbids the add.
    struct RefusedCase
    {
        const char* name;
        Node* parent;
        Node* child;
    };
    const std::vector<RefusedCase> cases = {
        {"a child that has a parent", root, leaf},
        {"the node itself", middle, middle},
        {"the node's parent", middle, root},
        {"the node's grandparent", leaf, root},
        {"null", root, nullptr},
    };
    for (const RefusedCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const ssize_t before = c.parent->getChildrenCount();
        // The last row has no child, so its parent can be neither read here nor compared below.
        const Node* oldParent = c.child ? c.child->getParent() : nullptr;
        // The three ways to add must refuse alike. The count and the child's parent are compared
        // after all of them, so one that let the child in would show.
        c.parent->addChild(c.child);
        c.parent->addChildWithTag(c.child, 0, 3);
        c.parent->addChildWithName(c.child, 0, "x");
        EXPECT_EQ(c.parent->getChildrenCount(), before);
        if (c.child)
        {
            EXPECT_EQ(c.child->getParent(), oldParent);
        }
    }

    // Protected children follow the same rules: leaf already has a parent, root is an ancestor of
    // owner, and the last call passes owner to itself.
    owner->addProtectedChild(leaf);
    owner->addProtectedChild(root);
    owner->addProtectedChild(owner);
    EXPECT_TRUE(owner->getProtectedChildren().empty());
    EXPECT_EQ(leaf->getParent(), middle);
    // Root had no parent before, and a refused add must not leave one behind.
    EXPECT_EQ(root->getParent(), nullptr);
}

TEST_F(NodeTest, RemovingANodeThatIsNotAChildChangesNothing)
{
    Node* parent = Node::create();
    Node* stranger = Node::create();
    // Called first on a parent with no children at all and again below once it has one, to cover
    // both the empty and the filled list.
    parent->removeChild(stranger, true);
    parent->addChild(named("a"));
    parent->removeChild(stranger, true);
    parent->removeChildByTag(42, true);
    parent->removeChildByName("missing", true);
    EXPECT_EQ(parent->getChildrenCount(), 1);

    ProtectedNode* owner = ProtectedNode::create();
    owner->addProtectedChildWithTag(named("p"), 0, 7);
    owner->removeProtectedChild(stranger, true);
    // Tag 8 belongs to no protected child, so nothing goes; tag 7 below finds the one that was
    // added.
    owner->removeProtectedChildByTag(8, true);
    EXPECT_EQ(owner->getProtectedChildren().size(), 1);
    owner->removeProtectedChildByTag(7, true);
    EXPECT_TRUE(owner->getProtectedChildren().empty());
}

TEST_F(NodeTest, LookupsByTagAndNameReturnTheFirstChildInOrderAndDoNotDescend)
{
    Node* parent = Node::create();
    Node* first = named("twin");
    Node* second = named("twin");
    Node* deep = named("deep");
    parent->addChildWithTag(first, 0, 5);
    second->setName("twin");
    // Both twins have z-order 0, so arrival decides which is first, and the lookup by name must
    // return the one added earlier.
    parent->addChildWithName(second, 0, "twin");
    first->addChild(deep);
    EXPECT_EQ(parent->getChildByName("twin"), first);
    EXPECT_EQ(parent->getChildByTag(5), first);
    EXPECT_EQ(parent->getChildByName("deep"), nullptr);
    // The tag -2 is neither the 5 that was given nor the -1 a node has without a tag.
    EXPECT_EQ(parent->getChildByTag(-2), nullptr);
    // A tagged add keeps the name; a named add keeps the tag.
    EXPECT_EQ(first->getName(), "twin");
    // Adding by name passes no tag, so the node keeps the value that stands for none.
    EXPECT_EQ(second->getTag(), Node::INVALID_TAG);
}

TEST_F(NodeTest, EnumerationMatchesNamesAsWholeRegularExpressionsLevelByLevel)
{
    // The tree is root with a and b2; a holds leaf and sprite, while b2 holds a leaf with another
    // leaf inside and a second node named a. The repeated names show how deep each search reaches.
    Node* root = Node::create();
    Node* a = named("a");
    Node* b = named("b2");
    root->addChild(a);
    root->addChild(b);
    a->addChild(named("leaf"));
    a->addChild(named("sprite"));
    b->addChild(named("leaf"));
    b->addChild(named("a"));
    b->getChildByName("leaf")->addChild(named("leaf"));

    struct EnumerationCase
    {
        const char* search;
        std::vector<std::string> expected; // the found nodes' parents' names, then their own
    };
    const std::vector<EnumerationCase> cases = {
        {"a", {"/a"}},
        {"spr.*", {}},
        {"a/spr.*", {"a/sprite"}},
        {"a/sprit", {}},
        {"//leaf", {"a/leaf", "b2/leaf", "leaf/leaf"}},
        {"[ab].*/leaf", {"a/leaf", "b2/leaf"}},
        {"a/..", {"b2/a"}},
        {"(", {}},
        {"//[", {}},
    };
    for (const EnumerationCase& c : cases)
    {
        SCOPED_TRACE(c.search);
        std::vector<std::string> found;
        root->enumerateChildren(c.search,
                                [&found](Node* node)
                                {
                                    // Root has no name, so its direct child a is listed as "/a",
                                    // which tells it apart from "b2/a".
                                    const std::string parent = node->getParent()->getName();
                                    found.push_back(parent + "/" + node->getName());
                                    // Returning false lets the enumeration go on to the next
                                    // match.
                                    return false;
                                });
        EXPECT_EQ(found, c.expected);
    }

    int calls = 0;
    // There are three matches for this search, so a count of one shows that returning true ends it
    // at once, at the deeper levels too.
    root->enumerateChildren("//leaf",
                            [&calls](Node*)
                            {
                                ++calls;
                                return true;
                            });
    EXPECT_EQ(calls, 1);
}

TEST_F(NodeTest, GetSceneAnswersTheTopmostAncestorOnlyWhenItIsAScene)
{
    Scene* scene = Scene::create();
    Node* layer = Node::create();
    Node* inner = Node::create();
    scene->addChild(layer);
    layer->addChild(inner);
    EXPECT_EQ(inner->getScene(), scene);
    // A scene is the top of its own tree but does not count as its own scene.
    EXPECT_EQ(scene->getScene(), nullptr);

    Node* root = Node::create();
    Node* child = Node::create();
    root->addChild(child);
    // The topmost ancestor here is a plain node, so the answer is null even though there is an
    // ancestor.
    EXPECT_EQ(child->getScene(), nullptr);
    EXPECT_EQ(root->getScene(), nullptr);
}

TEST_F(NodeTest, DescriptionAndDefaults)
{
    Node* node = Node::create();
    EXPECT_EQ(node->getDescription(), "<Node | Tag = -1");
    EXPECT_EQ(node->getCameraMask(), 1);
    EXPECT_EQ(node->getOpacity(), 255);
    EXPECT_EQ(node->getColor(), Color3B::WHITE);
    EXPECT_TRUE(node->isVisible());
    EXPECT_FALSE(node->isRunning());
    EXPECT_EQ(node->getLocalZOrder(), 0);
}

TEST_F(NodeTest, UserObjectIsRetainedUntilReplaced)
{
    Node* node = Node::create();
    Node* object = Node::create();
    // Counts are compared with this starting value, because the object already has references when
    // the test begins.
    const unsigned int before = object->getReferenceCount();
    node->setUserObject(object);
    EXPECT_EQ(object->getReferenceCount(), before + 1);
    // Setting the same object again must neither add a second reference nor drop the one that is
    // held.
    node->setUserObject(object);
    EXPECT_EQ(object->getReferenceCount(), before + 1);
    // Null releases the held object and leaves none in its place.
    node->setUserObject(nullptr);
    EXPECT_EQ(object->getReferenceCount(), before);
}

TEST_F(NodeTest, OpacityCascadesOneLevelAtATime)
{
    Node* parent = Node::create();
    Node* child = Node::create();
    Node* grandchild = Node::create();
    parent->addChild(child);
    child->addChild(grandchild);
    grandchild->setOpacity(200);
    // Displayed opacity is a node's own value times its parent's displayed value over 255, so the
    // child shows 255 * 128 / 255 = 128.
    parent->setCascadeOpacityEnabled(true);
    parent->setOpacity(128);
    EXPECT_EQ(child->getDisplayedOpacity(), 128);
    // The child does not cascade, so its child keeps its own opacity.
    EXPECT_EQ(grandchild->getDisplayedOpacity(), 200);

    child->setCascadeOpacityEnabled(true);
    // The child's own value stays at 255, but setting it makes the child pass its displayed 128 on
    // to the grandchild.
    child->setOpacity(255);
    // 200 * 128 / 255 = 100.39, truncated.
    EXPECT_EQ(grandchild->getDisplayedOpacity(), 100);

    // A child added later takes the cascade at once.
    Node* late = Node::create();
    parent->addChild(late);
    EXPECT_EQ(late->getDisplayedOpacity(), 128);

    // Switching the cascade off gives the children their own opacity back. The parent's 128 is its
    // own value and stays.
    parent->setCascadeOpacityEnabled(false);
    EXPECT_EQ(parent->getDisplayedOpacity(), 128);
    EXPECT_EQ(child->getDisplayedOpacity(), 255);
    EXPECT_EQ(late->getDisplayedOpacity(), 255);
}

TEST_F(NodeTest, ColourCascadesPerChannelAndSwitchingItOffResetsOnlyTheChildren)
{
    Node* parent = Node::create();
    Node* child = Node::create();
    parent->addChild(child);
    child->setColor(Color3B(255, 128, 10));
    // The parent's colour is set while the cascade is still off, so switching it on has to update
    // the child by itself.
    parent->setColor(Color3B(128, 128, 255));
    parent->setCascadeColorEnabled(true);
    // Each channel is scaled on its own and truncated: 255 * 128 / 255 = 128, 128 * 128 / 255 =
    // 64.25 becomes 64, and 10 * 255 / 255 stays 10.
    EXPECT_EQ(child->getDisplayedColor(), Color3B(128, 64, 10));

    parent->setCascadeColorEnabled(false);
    EXPECT_EQ(child->getDisplayedColor(), Color3B(255, 128, 10));
    EXPECT_EQ(parent->getDisplayedColor(), Color3B(128, 128, 255));
}

TEST_F(NodeTest, ProtectedChildrenFollowTheOwnersOpacityAndColourEvenWithoutCascading)
{
    ProtectedNode* owner = ProtectedNode::create();
    Node* renderer = Node::create();
    Node* child = Node::create();
    owner->addProtectedChild(renderer);
    owner->addChild(child);
    // No cascade is switched on, yet the protected child must take these values while the ordinary
    // child stays at full opacity and white. The protected child's own values are 255 and white,
    // so it shows the owner's numbers unchanged.
    owner->setOpacity(100);
    owner->setColor(Color3B(0, 255, 51));
    EXPECT_EQ(renderer->getDisplayedOpacity(), 100);
    EXPECT_EQ(renderer->getDisplayedColor(), Color3B(0, 255, 51));
    EXPECT_EQ(child->getDisplayedOpacity(), 255);
    EXPECT_EQ(child->getDisplayedColor(), Color3B::WHITE);

    owner->setCascadeOpacityEnabled(true);
    // Switching off resets the protected child to its own 255, although the owner's opacity is
    // still 100 and reached it earlier without any cascade.
    owner->setCascadeOpacityEnabled(false);
    EXPECT_EQ(renderer->getDisplayedOpacity(), 255);
}

TEST_F(NodeTest, AProtectedOwnerPassesItsGlobalZOrderToItsProtectedChildren)
{
    ProtectedNode* owner = ProtectedNode::create();
    Node* renderer = Node::create();
    // Set before the child is added, so the add itself has to hand the value over. The later
    // change to -1.5 checks the other way, through the setter, with the child already in place.
    owner->setGlobalZOrder(3.0f);
    owner->addProtectedChild(renderer);
    EXPECT_EQ(renderer->getGlobalZOrder(), 3.0f);
    owner->setGlobalZOrder(-1.5f);
    EXPECT_EQ(renderer->getGlobalZOrder(), -1.5f);
}
} // namespace
} // namespace kite
