// The life cycle over a tree: the order of enter, exit and cleanup calls through ordinary and
// protected children and components, children added to or removed from a running parent, the
// node's timers following its running state, and components.
#include "kite/director/Director.h"
#include "kite/core/Scheduler.h"
#include "kite/core/base/AutoreleasePool.h"
#include "kite/scene/actions/ActionInterval.h"
#include "kite/scene/node/Component.h"
#include "kite/scene/node/Node.h"
#include "kite/scene/node/ProtectedNode.h"
#include "tests/scene/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kite
{
namespace
{
using test::Log;
using test::makeNode;
using test::RecordingComponent;
using test::RecordingNode;
using test::RecordingProtectedNode;

class NodeLifecycleTest : public test::SceneGraphTest
{
protected:
    // Drives the scheduler by hand with a chosen delta and draws no frame, so timers and updates
    // see exact times.
    void tick(float dt) { director->getScheduler()->update(dt); }
};

TEST_F(NodeLifecycleTest, EnterExitAndCleanupWalkTheTreeParentFirstWithComponentsBeforeChildren)
{
    auto* root = makeNode<RecordingNode>(&log, "root");
    auto* owner = makeNode<RecordingProtectedNode>(&log, "owner");
    auto* child = makeNode<RecordingNode>(&log, "child");
    auto* renderer = makeNode<RecordingNode>(&log, "renderer");
    auto* sibling = makeNode<RecordingNode>(&log, "sibling");
    root->addChild(owner);
    root->addChild(sibling);
    owner->addProtectedChild(renderer);
    owner->addChild(child);
    owner->addComponent(makeNode<RecordingComponent>(&log, "component"));
    // Attaching the component has already written to the log, and the phases must start from an
    // empty one.
    log.clear();

    // Children enter before their parent counts as running.
    bool rootRunningWhenChildEntered = true;
    // The flag starts as true, so it can only become false if the callback ran and saw the root
    // not yet running.
    child->setOnEnterCallback([&] { rootRunningWhenChildEntered = root->isRunning(); });

    // One step of the life cycle: the call made on the root and the log the whole tree must leave.
    // Only the root is called, so each other entry shows the call being passed down.
    struct Phase
    {
        const char* name;
        std::function<void()> run;
        Log expected;
    };
    // Within owner, the component comes first, then the ordinary child, then the protected
    // renderer, and the whole branch ends before sibling begins. The component has entries for
    // enter and exit only; the two transition calls and cleanup go to nodes alone.
    const std::vector<Phase> phases = {
        {"enter",
         [&] { root->onEnter(); },
         {"root.enter", "owner.enter", "component.enter", "child.enter", "renderer.enter", "sibling.enter"}},
        {"enter transition finished",
         [&] { root->onEnterTransitionDidFinish(); },
         {"root.finish", "owner.finish", "child.finish", "renderer.finish", "sibling.finish"}},
        {"exit transition started",
         [&] { root->onExitTransitionDidStart(); },
         {"root.start", "owner.start", "child.start", "renderer.start", "sibling.start"}},
        {"exit",
         [&] { root->onExit(); },
         {"root.exit", "owner.exit", "component.exit", "child.exit", "renderer.exit", "sibling.exit"}},
        {"cleanup",
         [&] { root->cleanup(); },
         {"root.cleanup", "owner.cleanup", "child.cleanup", "renderer.cleanup", "sibling.cleanup"}},
    };
    // The phases share one tree and build on each other, exit needing the enter before it, so
    // their order in the table matters.
    for (const Phase& phase : phases)
    {
        SCOPED_TRACE(phase.name);
        log.clear();
        phase.run();
        EXPECT_EQ(log, phase.expected);
        // Running state is checked right after this phase because the later exit phase clears it
        // again.
        if (std::string(phase.name) == "enter")
        {
            EXPECT_FALSE(rootRunningWhenChildEntered);
            EXPECT_TRUE(root->isRunning());
            EXPECT_TRUE(renderer->isRunning());
        }
    }
    EXPECT_FALSE(root->isRunning());
    EXPECT_FALSE(renderer->isRunning());
}

TEST_F(NodeLifecycleTest, AChildAddedToARunningParentEntersAndFinishesOnlyIfTheParentsTransitionHas)
{
    // One combination of how far the parent's transition has come and which kind of child is
    // added, with the calls the child must receive.
    struct AddCase
    {
        const char* name;
        bool transitionFinished;
        bool asProtected;
        Log expected;
    };
    const std::vector<AddCase> cases = {
        {"transition running", false, false, {"child.enter"}},
        {"transition finished", true, false, {"child.enter", "child.finish"}},
        {"protected, transition running", false, true, {"child.enter"}},
        {"protected, transition finished", true, true, {"child.enter", "child.finish"}},
    };
    for (const AddCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        ProtectedNode* parent = ProtectedNode::create();
        // The parent is entered by hand and not through a scene, so the test decides whether the
        // transition-finished call has come before the child is added.
        parent->onEnter();
        if (c.transitionFinished)
        {
            parent->onEnterTransitionDidFinish();
        }
        log.clear();
        auto* child = makeNode<RecordingNode>(&log, "child");
        if (c.asProtected)
        {
            parent->addProtectedChild(child);
        }
        else
        {
            parent->addChild(child);
        }
        EXPECT_EQ(log, c.expected);
        EXPECT_TRUE(child->isRunning());
        // Balances the onEnter above, so the parent is no longer running when it is released.
        parent->onExit();
    }
}

TEST_F(NodeLifecycleTest, RemovingFromARunningParentExitsFirstAndCleansUpOnlyWhenAsked)
{
    // Adding and removing are held as functions so that ordinary and protected children go through
    // the same checks. actionsLeft tells whether cleanup ran: it stops the child's action, while a
    // plain removal leaves it registered.
    struct RemoveCase
    {
        const char* name;
        std::function<void(ProtectedNode*, Node*)> add;
        std::function<void(ProtectedNode*, Node*)> remove;
        Log expected;
        ssize_t actionsLeft;
    };
    // The start of the exit transition comes before the exit itself in each row.
    // removeAllChildren() takes no argument here and its row expects cleanup, so that is what a
    // bare call does.
    const std::vector<RemoveCase> cases = {
        {"with cleanup",
         [](ProtectedNode* p, Node* c) { p->addChild(c); },
         [](ProtectedNode* p, Node* c) { p->removeChild(c, true); },
         {"child.start", "child.exit", "child.cleanup"},
         0},
        {"without cleanup",
         [](ProtectedNode* p, Node* c) { p->addChild(c); },
         [](ProtectedNode* p, Node* c) { p->removeChild(c, false); },
         {"child.start", "child.exit"},
         1},
        {"all children",
         [](ProtectedNode* p, Node* c) { p->addChild(c); },
         [](ProtectedNode* p, Node*) { p->removeAllChildren(); },
         {"child.start", "child.exit", "child.cleanup"},
         0},
        {"from its parent",
         [](ProtectedNode* p, Node* c) { p->addChild(c); },
         [](ProtectedNode*, Node* c) { c->removeFromParentAndCleanup(false); },
         {"child.start", "child.exit"},
         1},
        {"protected, with cleanup",
         [](ProtectedNode* p, Node* c) { p->addProtectedChild(c); },
         [](ProtectedNode* p, Node* c) { p->removeProtectedChild(c, true); },
         {"child.start", "child.exit", "child.cleanup"},
         0},
        {"all protected, without cleanup",
         [](ProtectedNode* p, Node* c) { p->addProtectedChild(c); },
         [](ProtectedNode* p, Node*) { p->removeAllProtectedChildrenWithCleanup(false); },
         {"child.start", "child.exit"},
         1},
    };
    for (const RemoveCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        ProtectedNode* parent = ProtectedNode::create();
        parent->onEnter();
        auto* child = makeNode<RecordingNode>(&log, "child");
        // The child is inspected after its parent has let go of it, so the test keeps a reference
        // of its own until the checks are done.
        child->retain();
        c.add(parent, child);
        // No time passes in this test, so the five-second delay cannot run out. If the action is
        // gone afterwards, cleanup removed it.
        child->runAction(DelayTime::create(5));
        log.clear();
        c.remove(parent, child);
        EXPECT_EQ(log, c.expected);
        EXPECT_EQ(child->getParent(), nullptr);
        EXPECT_FALSE(child->isRunning());
        EXPECT_EQ(actionManager->countActionsOfTarget(child), c.actionsLeft);
        // Rows without cleanup still have one action registered for the child. It is taken out
        // before the test gives up its reference.
        actionManager->removeAllActionsFromTarget(child);
        child->release();
        parent->onExit();
    }
}

TEST_F(NodeLifecycleTest, TimersOfANodeWaitForItToEnterAndPauseWhenItLeaves)
{
    Node* node = Node::create();
    int fired = 0;
    // Scheduled before the node has entered, so the timer starts out paused.
    node->scheduleOnce([&fired](float) { ++fired; }, 0.5f, "once");
    // Five ticks of 0.25 make 1.25 seconds, well past the delay of 0.5, and none of it may count.
    for (int i = 0; i < 5; ++i)
    {
        tick(0.25f);
    }
    EXPECT_EQ(fired, 0);

    node->onEnter();
    tick(0.25f); // starts the timer
    // The tick before only started the timer at zero, so the elapsed time is now 0.25 of 0.5.
    tick(0.25f);
    EXPECT_EQ(fired, 0);
    node->onExit();
    // A full second passes while the node is out. If paused time counted, the timer would be
    // overdue.
    tick(1.0f);
    EXPECT_EQ(fired, 0);
    node->onEnter();
    // The timer goes on from where it paused: 0.25 + 0.25 reaches 0.5 and it fires. Starting over
    // on the second enter would leave it short.
    tick(0.25f);
    EXPECT_EQ(fired, 1);
    tick(1.0f);
    EXPECT_EQ(fired, 1);
    node->onExit();
}

TEST_F(NodeLifecycleTest, ComponentsAreFiledByNameAndUpdatedWithTheFramesDelta)
{
    Node* node = runningRoot();
    auto* first = makeNode<RecordingComponent>(&log, "mover");
    auto* duplicate = makeNode<RecordingComponent>(&log, "mover");
    EXPECT_TRUE(node->addComponent(first));
    // The name is the key, so a second component with the same name is refused even though it is
    // another object. It gets no owner and no add call, and the first stays in place.
    EXPECT_FALSE(node->addComponent(duplicate));
    EXPECT_EQ(node->getComponent("mover"), first);
    EXPECT_EQ(first->getOwner(), node);
    EXPECT_EQ(duplicate->getOwner(), nullptr);
    EXPECT_EQ(node->getComponent("other"), nullptr);
    EXPECT_FALSE(node->removeComponentByName("other"));
    EXPECT_EQ(log, (Log{"mover.add"}));

    log.clear();
    // The two deltas differ so that the log shows each frame's own value being handed on.
    tick(0.25f);
    tick(0.5f);
    EXPECT_EQ(log, (Log{"mover.update 0.250000", "mover.update 0.500000"}));

    log.clear();
    node->removeAllComponents();
    EXPECT_EQ(log, (Log{"mover.remove"}));
    EXPECT_EQ(first->getOwner(), nullptr);
    // The owner's per-frame update went with the last component.
    tick(0.25f);
    EXPECT_EQ(log, (Log{"mover.remove"}));

    // Removing from an empty container does nothing, and a node without components answers false.
    node->removeAllComponents();
    EXPECT_FALSE(Node::create()->removeComponent(first));
}

TEST_F(NodeLifecycleTest, AComponentMayRemoveItselfOrItsOwnerDuringItsUpdate)
{
    // A component that takes itself out of its owner, and the owner out of the tree, while the
    // owner's components are being updated. The update loop has to survive both.
    struct SelfRemoving : Component
    {
        int updates = 0;
        void update(float) override
        {
            ++updates;
            // The owner is read before the removal, because getOwner() answers null once the
            // component is detached.
            Node* owner = getOwner();
            owner->removeComponent(this);
            owner->removeFromParent();
        }
    };
    Node* root = runningRoot();
    Node* node = Node::create();
    root->addChild(node);
    auto* component = makeNode<SelfRemoving>();
    component->setName("self");
    // Removal drops the node's reference, and the counter and owner are still read afterwards.
    component->retain();
    node->addComponent(component);
    tick(0.1f);
    EXPECT_EQ(component->updates, 1);
    EXPECT_EQ(root->getChildrenCount(), 0);
    EXPECT_EQ(component->getOwner(), nullptr);
    component->release();
}

TEST_F(NodeLifecycleTest, ANodeThatGoesDetachesItsComponentsAndLeavesNoTimerBehind)
{
    Node* node = Node::create();
    auto* component = makeNode<RecordingComponent>(&log, "c");
    // The component must outlive its node, so that its cleared owner can be checked once the node
    // is gone.
    component->retain();
    node->addComponent(component);
    node->onEnter();
    int fired = 0;
    // With a delay of zero, the timer would fire almost at once if it outlived its node.
    node->scheduleOnce([&fired](float) { ++fired; }, 0.0f, "soon");
    log.clear();
    // The node has no parent and is not retained here, so emptying the pool destroys it while it
    // is still running, with no onExit before it.
    PoolManager::getInstance()->getCurrentPool()->clear(); // the last reference
    EXPECT_EQ(log, (Log{"c.remove"}));
    EXPECT_EQ(component->getOwner(), nullptr);
    // Two ticks are needed: the first only starts a timer, and the second would fire one that had
    // been left behind.
    tick(0.1f);
    tick(0.1f);
    EXPECT_EQ(fired, 0);
    component->release();
}
} // namespace
} // namespace kite
