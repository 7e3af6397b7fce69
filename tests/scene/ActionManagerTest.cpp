// The action manager: actions follow their node's running state, removal during a step, nodes
// held only by the manager, lookups and removal by tag and flags, pausing, and the place of the
// manager's update in the frame.
#include "kite/scene/actions/ActionManager.h"
#include "kite/core/Scheduler.h"
#include "kite/core/base/AutoreleasePool.h"
#include "kite/scene/actions/ActionInstant.h"
#include "kite/scene/actions/ActionInterval.h"
#include "kite/scene/node/Node.h"
#include "tests/scene/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kite
{
namespace
{
// Tells when it goes.
class MortalNode : public Node
{
public:
    explicit MortalNode(bool* gone) : _gone(gone) {}
    ~MortalNode() override { *_gone = true; }

private:
    // Not owned: it points at a local of the test, which has to outlive the node because the
    // destructor writes through it.
    bool* _gone;
};

class ActionManagerTest : public test::SceneGraphTest
{
protected:
    // Drives the manager directly instead of through the scheduler, so a test decides exactly
    // which delta its actions get.
    void step(float dt) { actionManager->update(dt); }

    // Hands back the action it was given, so it can be used inside a runAction call. The flags are
    // a bit mask, and the default 0 shares no bit with any mask.
    Action* tagged(Action* action, int tag, uint32_t flags = 0)
    {
        action->setTag(tag);
        action->setFlags(flags);
        return action;
    }
};

TEST_F(ActionManagerTest, AnActionOnANodeOutsideTheRunningSceneStartsAtOnceButAdvancesOnlyWhileItRuns)
{
    // This node is never added to the running root. The test calls onEnter and onExit by hand to
    // switch its running state.
    Node* node = Node::create();
    node->setPosition(Vec2(10, 0));
    node->runAction(MoveTo::create(1.0f, Vec2(20, 0)));
    node->setPosition(Vec2(0, 0)); // the start was captured already
    step(0.5f);
    EXPECT_EQ(node->getPositionX(), 0.0f);

    node->onEnter();
    // The first step of an interval action adds no time of its own, so a zero step uses it up. The
    // captured start 10 gives a distance of 10, and half of it on top of the present 0 is 5. A
    // start captured only now would give a distance of 20 and x = 10.
    step(0);
    step(0.5f);
    EXPECT_NEAR(node->getPositionX(), 5.0f, 1e-4f);
    node->onExit();
    // This quarter second is lost, not saved up. After the next onEnter the move goes on from its
    // half: 5 + 10 * 0.25 = 7.5.
    step(0.25f);
    EXPECT_NEAR(node->getPositionX(), 5.0f, 1e-4f);
    node->onEnter();
    step(0.25f);
    EXPECT_NEAR(node->getPositionX(), 7.5f, 1e-4f);
    node->onExit();
}

TEST_F(ActionManagerTest, ANodeHeldOnlyByTheManagerGoesAtTheNextUpdateWithItsActions)
{
    Node* root = runningRoot();
    bool gone = false;
    auto* node = test::makeNode<MortalNode>(&gone);
    root->addChild(node);
    node->runAction(DelayTime::create(10.0f));
    node->runAction(RepeatForever::create(DelayTime::create(1.0f)));
    // Passing false takes the node out of the tree without removing its actions, so the manager's
    // entry still refers to it.
    root->removeChild(node, false);
    // Drops the pool's reference, which leaves the manager as the only holder. The node must still
    // be alive here, as the next lines use its pointer.
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_FALSE(gone);
    EXPECT_EQ(actionManager->countActionsOfTarget(node), 2);

    // The node is destroyed in this step, so its pointer must not be used below. That is why the
    // total count is checked and not the count by target.
    step(0.1f);
    EXPECT_TRUE(gone);
    EXPECT_EQ(actionManager->countAllActions(), 0);

    // Paused entries are reaped too.
    bool pausedGone = false;
    // Never added to a running parent, so its entry is paused from the start.
    auto* paused = test::makeNode<MortalNode>(&pausedGone);
    paused->runAction(DelayTime::create(1.0f));
    PoolManager::getInstance()->getCurrentPool()->clear();
    step(0.1f);
    EXPECT_TRUE(pausedGone);
}

TEST_F(ActionManagerTest, AnActionThatRemovesItsNodesActionsFinishesItsStepAndTheEntryGoesAfterwards)
{
    Node* root = runningRoot();
    Node* node = Node::create();
    root->addChild(node);
    // Read after addChild, so the parent's reference is already included and any difference later
    // comes from the manager.
    const unsigned int references = node->getReferenceCount();
    int after = 0;
    node->runAction(CallFunc::create([&] { actionManager->removeAllActionsFromTarget(node); }));
    node->runAction(CallFunc::create([&] { ++after; }));
    // Two actions but one more reference: the manager retains the target once per entry, not once
    // per action.
    EXPECT_EQ(node->getReferenceCount(), references + 1);
    step(0.1f);
    // The second callback had not had its turn when the first one emptied the entry, so it must
    // not run at all.
    EXPECT_EQ(after, 0);
    EXPECT_EQ(actionManager->countActionsOfTarget(node), 0);
    EXPECT_EQ(node->getReferenceCount(), references);

    // Removing itself by tag, or another action, during its step.
    auto* first = tagged(CallFunc::create([&] { actionManager->removeActionByTag(1, node); }), 1);
    node->runAction(first);
    node->runAction(CallFunc::create([&] { ++after; }));
    step(0.1f);
    EXPECT_EQ(after, 1); // the index stepped back, so the next action was not skipped
    EXPECT_EQ(actionManager->countActionsOfTarget(node), 0);
}

TEST_F(ActionManagerTest, OtherTargetsMayLoseTheirActionsOrTheirLivesDuringAStep)
{
    Node* root = runningRoot();
    Node* killer = Node::create();
    root->addChild(killer);
    bool gone = false;
    auto* victim = test::makeNode<MortalNode>(&gone);
    Node* bystander = Node::create();
    root->addChild(bystander);
    // Entries are updated in the order they were made: the killer's comes first, then the
    // victim's, which holds the victim's only reference once the pool lets go.
    killer->runAction(CallFunc::create([&] { actionManager->removeAllActionsFromTarget(victim); }));
    victim->runAction(DelayTime::create(10.0f));
    bystander->runAction(MoveBy::create(1.0f, Vec2(10, 0)));
    PoolManager::getInstance()->getCurrentPool()->clear();
    // With a count of 1, removing the victim's entry also destroys the victim, which is the case
    // this test needs.
    ASSERT_EQ(victim->getReferenceCount(), 1u);

    step(0);
    EXPECT_TRUE(gone);
    // The zero step has to have reached the bystander too. Had it been skipped when the victim's
    // entry went, this would be its first step, its delta would not count and x would stay near 0
    // instead of 10 * 0.5 = 5.
    step(0.5f);
    EXPECT_NEAR(bystander->getPositionX(), 5.0f, 1e-4f);
}

TEST_F(ActionManagerTest, RemovalByTagAndByFlags)
{
    Node* node = Node::create();
    Node* other = Node::create();
    struct RemovalCase
    {
        const char* name;
        std::function<void()> remove;
        // How many of the four actions made by fill should remain.
        ssize_t left;
    };
    // Clears first, so every case starts from the same four actions: tags 7, 7, 3, 7 with flags 1,
    // 2, 3, 0. The two neighbouring 7s show whether a removal loop skips the action that moves
    // into a freed place.
    auto fill = [&]
    {
        actionManager->removeAllActionsFromTarget(node);
        node->runAction(tagged(DelayTime::create(1), 7, 1));
        node->runAction(tagged(DelayTime::create(1), 7, 2));
        node->runAction(tagged(DelayTime::create(1), 3, 3));
        node->runAction(tagged(DelayTime::create(1), 7, 0));
    };
    const std::vector<RemovalCase> cases = {
        {"by tag removes the first only", [&] { actionManager->removeActionByTag(7, node); }, 3},
        {"all by tag removes adjacent ones too", [&] { actionManager->removeAllActionsByTag(7, node); }, 1},
        {"by flags removes every action sharing a bit", [&] { actionManager->removeActionsByFlags(2, node); },
         2},
        {"flags 0 remove nothing", [&] { actionManager->removeActionsByFlags(0, node); }, 4},
        {"another target's tag is not ours", [&] { actionManager->removeAllActionsByTag(7, other); }, 4},
        {"everything of the target", [&] { actionManager->removeAllActionsFromTarget(node); }, 0},
    };
    // For example, mask 2 matches flags 2 and 3 but not 1 and 0, so two actions are left.
    for (const RemovalCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        fill();
        c.remove();
        EXPECT_EQ(actionManager->countActionsOfTarget(node), c.left);
    }

    fill();
    EXPECT_EQ(actionManager->countActionsOfTargetByTag(node, 7), 3);
    EXPECT_EQ(actionManager->getActionByTag(3, node)->getFlags(), 3u);
    EXPECT_EQ(actionManager->getActionByTag(99, node), nullptr);
    EXPECT_EQ(actionManager->countActionsOfTarget(nullptr), 0);
    actionManager->removeAllActionsByTag(7, node);
    actionManager->removeAllActionsByTag(3, node);
    EXPECT_EQ(actionManager->countAllActions(), 0);
}

TEST_F(ActionManagerTest, PausedStateBelongsToTheEntry)
{
    Node* a = Node::create();
    Node* b = Node::create();
    a->onEnter();
    a->runAction(MoveBy::create(1.0f, Vec2(10, 0)));
    b->runAction(MoveBy::create(1.0f, Vec2(10, 0))); // not running: a paused entry
    // Adding to a paused entry leaves it paused, whatever is asked.
    actionManager->addAction(MoveBy::create(1.0f, Vec2(0, 10)), b, false);
    step(0);
    step(0.5f);
    EXPECT_EQ(b->getPosition(), Vec2(0, 0));

    // The returned list holds just the targets paused by this call. b was paused already and is
    // not in it, so resuming the list restores the earlier state and does not wake b.
    RefVector<Node*> paused = actionManager->pauseAllRunningActions();
    ASSERT_EQ(paused.size(), 1);
    EXPECT_EQ(paused.at(0), a);
    const float x = a->getPositionX();
    step(0.25f);
    EXPECT_EQ(a->getPositionX(), x);
    actionManager->resumeTargets(paused);
    step(0.25f);
    EXPECT_GT(a->getPositionX(), x);
    EXPECT_EQ(b->getPosition(), Vec2(0, 0)); // it was paused before, so it stays paused
    a->onExit();
}

TEST_F(ActionManagerTest, ActionsAdvanceBeforeEveryOtherPerFrameUpdate)
{
    Node* root = runningRoot();
    Node* node = Node::create();
    root->addChild(node);
    node->runAction(MoveBy::create(1.0f, Vec2(60, 0)));
    std::vector<float> seen;
    int target = 0;
    director->getScheduler()->schedulePerFrame([&](float) { seen.push_back(node->getPositionX()); }, &target,
                                               Scheduler::PRIORITY_NON_SYSTEM_MIN, false);
    // Here the scheduler's own update moves the actions, not step. The zero frame uses up the
    // move's first step.
    director->getScheduler()->update(0);
    director->getScheduler()->update(0.25f);
    ASSERT_EQ(seen.size(), 2u);
    // A quarter of 60 is 15. Had the callback run before the actions, it would have recorded the
    // position of the previous frame, which is close to 0.
    EXPECT_GT(seen[1], 14.0f);
    EXPECT_EQ(seen[1], node->getPositionX());
    // The callback refers to locals of this test, so it has to be unscheduled before they go out
    // of scope.
    director->getScheduler()->unscheduleUpdate(&target);
}

TEST_F(ActionManagerTest, NullsAreIgnored)
{
    Node* node = Node::create();
    actionManager->addAction(nullptr, node, false);
    actionManager->addAction(DelayTime::create(1), nullptr, false);
    actionManager->removeAction(nullptr);
    actionManager->removeAllActionsFromTarget(nullptr);
    actionManager->pauseTarget(nullptr);
    EXPECT_EQ(actionManager->countAllActions(), 0);
    EXPECT_EQ(actionManager->getActionByTag(1, nullptr), nullptr);
}
} // namespace
} // namespace kite
