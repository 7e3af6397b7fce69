// The actions' timing per sequence of frame deltas, the composites, and what each kind does to
// its node, stepped through the director's action manager.
#include "kite/scene/actions/ActionEase.h"
#include "kite/scene/actions/ActionInstant.h"
#include "kite/scene/actions/ActionInterval.h"
#include "kite/scene/actions/ActionManager.h"
#include "kite/scene/actions/TweenFunction.h"
#include "kite/scene/node/Node.h"
#include "kite/widgets/LoadingBar.h"
#include "tests/scene/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace kite
{
namespace
{
using test::Log;

// An interval action that writes each progress it is given as "<name> <t>".
class Probe : public ActionInterval
{
public:
    // The constructor is private, so each probe is initialised with its duration and put in the
    // autorelease pool here. Callers must not delete it.
    static Probe* create(const std::string& name, float duration, Log* log)
    {
        auto* probe = new Probe(name, log);
        probe->initWithDuration(duration);
        probe->autorelease();
        return probe;
    }
    Probe* clone() const override { return create(_name, _duration, _log); }
    // The mark added to the name lets the log tell a reversed probe from its original. The
    // progress itself is written unchanged, so any difference in the values comes from the action
    // around the probe.
    Probe* reverse() const override { return create(_name + "'", _duration, _log); }
    void update(float t) override
    {
        // Six decimals are just enough to show the 0.000001 that an action starts with.
        char text[64];
        std::snprintf(text, sizeof text, "%s %.6f", _name.c_str(), t);
        _log->push_back(text);
        lastT = t;
    }
    float lastT = -1.0f;

private:
    Probe(std::string name, Log* log) : _name(std::move(name)), _log(log) {}
    std::string _name;
    // Not owned, and shared with clones and reverses. It has to outlive all of them, since update
    // writes to it.
    Log* _log;
};

class ActionTest : public test::SceneGraphTest
{
protected:
    // The node hangs under a running root, so actions given to it advance from the next step on
    // without a call to onEnter.
    void SetUp() override
    {
        SceneGraphTest::SetUp();
        root = runningRoot();
        node = Node::create();
        root->addChild(node);
    }
    void step(float dt) { actionManager->update(dt); }

    Node* root = nullptr;
    Node* node = nullptr;
};

struct TimingCase
{
    const char* name;
    // A factory and not a finished action, so that each action is made just before its case runs
    // and gets the log of the fixture.
    std::function<Action*(Log*)> make;
    std::vector<float> deltas;
    // Compared as a whole, so the order of the updates and the absence of extra ones are checked
    // as well as the values.
    Log expected;
    // The step after which the manager no longer holds the action; 0 for never.
    int doneAfter;
};

// An action's first step sets its elapsed time to 0.000001 whatever the delta is, and later deltas
// are added to that. With a duration of 1 and steps of 0.5 the progress is 0.000001, 0.500001 and
// then 1.000001, which is cut to 1. So reaching the end takes one step more than the deltas
// suggest.
TEST_F(ActionTest, ProgressPerSequenceOfFrameDeltas)
{
    // In the repeat case, 0.700001 + 0.7 is 1.400001: the cycle ends at 1, a new one starts at
    // 0.000001 and the surplus 0.400001 is added, giving 0.400002. In the sequence stepped past a
    // part, 1.900001 of 2 seconds is 0.9500005. The split is at 0.5, so the first part gets its
    // final 1 and the second gets (0.9500005 - 0.5) / 0.5 = 0.900001.
    const std::vector<TimingCase> cases = {
        {"the first step applies the start and the last exactly the end",
         [](Log* l) { return Probe::create("p", 1.0f, l); },
         {0.5f, 0.5f, 0.5f},
         {"p 0.000001", "p 0.500001", "p 1.000000"},
         3},
        {"a big first delta is not counted",
         [](Log* l) { return Probe::create("p", 1.0f, l); },
         {5.0f, 0.25f},
         {"p 0.000001", "p 0.250001"},
         0},
        {"a zero duration ends in its first step",
         [](Log* l) { return Probe::create("p", 0.0f, l); },
         {0.0f},
         {"p 1.000000"},
         1},
        {"a tiny negative duration counts as the shortest",
         [](Log* l) { return Probe::create("p", -0.0000005f, l); },
         {0.1f},
         {"p 1.000000"},
         1},
        {"repeat forever carries the time beyond each cycle into the next",
         [](Log* l) { return RepeatForever::create(Probe::create("p", 1.0f, l)); },
         {0.7f, 0.7f, 0.7f, 0.7f},
         {"p 0.000001", "p 0.700001", "p 1.000000", "p 0.000001", "p 0.400002", "p 1.000000", "p 0.000001",
          "p 0.100003"},
         0},
        {"a sequence ends its first part exactly before starting the second",
         [](Log* l)
         { return Sequence::create(Probe::create("a", 1.0f, l), Probe::create("b", 1.0f, l), nullptr); },
         {0.5f, 0.5f, 0.5f, 0.5f, 0.5f},
         {"a 0.000001", "a 0.500001", "a 1.000000", "b 0.000001", "b 0.500001", "b 1.000000"},
         5},
        {"a sequence stepped past a part still runs it to its end",
         [](Log* l)
         { return Sequence::create(Probe::create("a", 1.0f, l), Probe::create("b", 1.0f, l), nullptr); },
         {0.0f, 1.9f},
         {"a 0.000001", "a 1.000000", "b 0.900001"},
         0},
        {"a spawn pads the shorter part, which ends halfway and stays",
         [](Log* l)
         { return Spawn::create(Probe::create("a", 1.0f, l), Probe::create("b", 2.0f, l), nullptr); },
         {0.0f, 1.0f, 1.0f},
         {"a 0.000001", "b 0.000000", "a 1.000000", "b 0.500000", "b 1.000000"},
         3},
        {"ease out with rate 2 gives the square root of the progress",
         [](Log* l) { return EaseOut::create(Probe::create("p", 1.0f, l), 2.0f); },
         {0.0f, 0.249999f, 0.75f},
         {"p 0.001000", "p 0.500000", "p 1.000000"},
         3},
        {"the reverse of an ease out has the inverse rate",
         [](Log* l) { return EaseOut::create(Probe::create("p", 1.0f, l), 2.0f)->reverse(); },
         {0.0f, 0.499999f},
         {"p' 0.000000", "p' 0.250000"},
         0},
    };
    // In the spawn case, the shorter part reaches its end at half of the 2 seconds and is not
    // updated again, so the last step logs the longer part alone. For the eases, rate 2 raises the
    // progress to the power 1/2, so 0.25 becomes 0.5. The reverse has rate 1/2 and squares it, so
    // 0.5 becomes 0.25.
    for (const TimingCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The log is shared by all cases, so lines of the previous one must go first.
        log.clear();
        Action* action = c.make(&log);
        ASSERT_NE(action, nullptr);
        node->runAction(action);
        for (size_t i = 0; i < c.deltas.size(); ++i)
        {
            step(c.deltas[i]);
            const bool held = actionManager->countActionsOfTarget(node) == 1;
            // The index starts at 0, so the step just made is i + 1. With doneAfter 3 the action
            // must be held after steps 1 and 2 and gone after step 3.
            EXPECT_EQ(held, c.doneAfter == 0 || static_cast<int>(i) + 1 < c.doneAfter)
                << "after step " << i + 1;
        }
        EXPECT_EQ(log, c.expected);
        // Cases that never finish still have their action here. Left in place, it would raise the
        // next case's count to 2 and write into its log.
        node->stopAllActions();
    }
}

TEST_F(ActionTest, FadeToTruncatesTowardZero)
{
    node->setOpacity(255);
    FadeTo* fade = FadeTo::create(1.0f, 0);
    // Driven by hand, without the manager. The start captures opacity 255 and each update computes
    // from that value, not from the present opacity, so progress may jump from 0.5 back to almost
    // 0.
    fade->startWithTarget(node);
    fade->update(0.5f);
    EXPECT_EQ(node->getOpacity(), 127); // 127.5
    fade->update(0.000001f);
    EXPECT_EQ(node->getOpacity(), 254); // 254.99975
    fade->update(1.0f);
    EXPECT_EQ(node->getOpacity(), 0);

    // Starts from the opacity 0 that the fade above left behind.
    node->runAction(FadeTo::create(2.0f, 255));
    step(0);
    step(1.0f);
    EXPECT_EQ(node->getOpacity(), 127); // 127.500127
}

TEST_F(ActionTest, ACallbackAfterAMoveRunsInTheFramesOfTheMovesLastUpdateAndEndsTheSequence)
{
    // A value the move from 0 to 10 never produces, so it means that the callback has not run.
    float xWhenCalled = -1.0f;
    node->runAction(Sequence::create(MoveBy::create(1.0f, Vec2(10, 0)),
                                     CallFunc::create([&] { xWhenCalled = node->getPositionX(); }), nullptr));
    step(0);
    step(0.5f);
    EXPECT_EQ(xWhenCalled, -1.0f);
    // The elapsed time passes 1 second in this step. The move first gets its exact end, so the
    // callback sees 10 without a tolerance, and since the callback takes no time the sequence ends
    // in the same step.
    step(0.5f);
    EXPECT_EQ(xWhenCalled, 10.0f);
    EXPECT_EQ(actionManager->countActionsOfTarget(node), 0);

    int calls = 0;
    // With the callback as the first part, it has to run in the very first step and not a second
    // time when the delay is stepped past its end.
    node->runAction(Sequence::create(CallFunc::create([&] { ++calls; }), DelayTime::create(1.0f), nullptr));
    step(0);
    EXPECT_EQ(calls, 1);
    step(2.0f);
    EXPECT_EQ(calls, 1);
}

TEST_F(ActionTest, SequencesNestFromTheLeftAndLastTheSumOfTheirParts)
{
    // The closing nullptr ends the variable argument list. One part is enough, and the result
    // lasts as long as that part.
    Sequence* single = Sequence::create(DelayTime::create(1.5f), nullptr);
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->getDuration(), 1.5f);

    RefVector<FiniteTimeAction*> parts{DelayTime::create(1), DelayTime::create(2), DelayTime::create(3),
                                       DelayTime::create(4)};
    Sequence* four = Sequence::createWithVector(parts);
    ASSERT_NE(four, nullptr);
    EXPECT_EQ(four->getDuration(), 10.0f);
    node->runAction(four);
    step(0);
    // 0.000001 + 9.999 is still below 10, so the action is held. The next 0.002 takes it past 10.
    step(9.999f);
    EXPECT_EQ(actionManager->countActionsOfTarget(node), 1);
    step(0.002f);
    EXPECT_EQ(actionManager->countActionsOfTarget(node), 0);

    // The factories answer empty lists and null parts with a null action, and runAction passes a
    // null through, so callers have to check the result.
    EXPECT_EQ(Sequence::createWithVector(RefVector<FiniteTimeAction*>()), nullptr);
    EXPECT_EQ(Sequence::create(nullptr), nullptr);
    EXPECT_EQ(Sequence::createWithTwoActions(DelayTime::create(1), nullptr), nullptr);
    EXPECT_EQ(Spawn::createWithTwoActions(nullptr, DelayTime::create(1)), nullptr);
    EXPECT_EQ(RepeatForever::create(nullptr), nullptr);
    EXPECT_EQ(EaseOut::create(nullptr, 2.0f), nullptr);
    EXPECT_EQ(node->runAction(nullptr), nullptr);
}

TEST_F(ActionTest, MovesStackAndAMoveToEndsOnItsPositionOnlyWhenAlone)
{
    node->setPosition(Vec2(5, 5));
    // Both moves write the same position in each step. Each adds its own share to what it finds,
    // so the result is (5 + 100, 5 + 50).
    node->runAction(MoveBy::create(1.0f, Vec2(100, 0)));
    node->runAction(MoveBy::create(1.0f, Vec2(0, 50)));
    // Five steps for one second: the first delta is not counted, and the other four make up 4 *
    // 0.25.
    for (int i = 0; i < 5; ++i)
    {
        step(0.25f);
    }
    EXPECT_EQ(node->getPosition(), Vec2(105, 55));

    node->runAction(MoveTo::create(1.0f, Vec2(0, 0)));
    step(0);
    step(1.0f);
    EXPECT_EQ(node->getPosition(), Vec2(0, 0));
    EXPECT_EQ(node->getPositionZ(), 0.0f);
}

TEST_F(ActionTest, ScaleAndRotateDriveTheirProperties)
{
    // ScaleTo::createXY takes no z, yet it does not leave z alone: the 3 set here is driven to 1.
    node->setScaleZ(3.0f);
    node->runAction(ScaleTo::createXY(1.0f, 2.0f, 2.0f));
    step(0);
    step(1.0f);
    EXPECT_EQ(node->getScaleX(), 2.0f);
    EXPECT_EQ(node->getScaleZ(), 1.0f);

    node->runAction(RotateBy::create(1.0f, 90.0f));
    step(0);
    step(1.0f);
    EXPECT_EQ(node->getRotation(), 90.0f);
    EXPECT_EQ(node->getRotationSkewY(), 90.0f);

    // Different parts are driven one by one.
    node->setRotationSkewY(0.0f);
    node->runAction(RotateBy::create(1.0f, 90.0f));
    step(0);
    step(1.0f);
    EXPECT_EQ(node->getRotationSkewX(), 180.0f);
    EXPECT_EQ(node->getRotationSkewY(), 90.0f);

    // A repeat-forever of a scale up and back pulses without drift.
    node->setScale(1.0f);
    node->runAction(RepeatForever::create(
        Sequence::create(ScaleTo::create(0.5f, 1.2f), ScaleTo::create(0.5f, 1.0f), nullptr)));
    // One cycle lasts a second. The first of the 600 steps does not count, so the loop covers 599
    // / 60 = 9.983 seconds and stops just before the end of the tenth cycle. The scale is then
    // about 1.2 - 0.2 * 0.967 = 1.007, which is within the tolerance and not below 1.
    for (int i = 0; i < 600; ++i)
    {
        step(1.0f / 60.0f);
    }
    EXPECT_NEAR(node->getScaleX(), 1.0f, 0.01f);
    EXPECT_GE(node->getScaleX(), 1.0f);
}

TEST_F(ActionTest, ProgressToDrivesLoadingBarsAndLeavesOtherNodesAlone)
{
    auto* bar = ui::LoadingBar::create();
    root->addChild(bar);
    EXPECT_EQ(bar->getPercent(), 100.0f);
    // A new bar is already full, so it has to be emptied for the progress to be visible.
    bar->setPercent(0);
    bar->runAction(ProgressTo::create(2.0f, 100.0f));
    // On a node that is no loading bar the action changes nothing but still runs its time and
    // ends, as the final count of 0 shows.
    node->runAction(ProgressTo::create(2.0f, 50.0f));
    step(0);
    // The elapsed time is 1.000001 of 2 seconds, so the percentage is slightly above 50 and needs
    // a tolerance. The last step lands on the exact end.
    step(1.0f);
    EXPECT_NEAR(bar->getPercent(), 50.0f, 0.001f);
    step(1.0f);
    EXPECT_EQ(bar->getPercent(), 100.0f);
    EXPECT_EQ(actionManager->countAllActions(), 0);

    bar->setPercent(130.0f);
    EXPECT_EQ(bar->getPercent(), 100.0f);
}

TEST_F(ActionTest, RemoveSelfTakesTheNodeAndItsActionsAwayWithoutDisturbingTheUpdate)
{
    Node* other = Node::create();
    root->addChild(other);
    node->runAction(Sequence::create(DelayTime::create(0.5f), RemoveSelf::create(true), nullptr));
    // Has far more time left than the test steps through, so it can only disappear because the
    // removal with cleanup takes it along.
    node->runAction(DelayTime::create(10.0f));
    // This entry is made after the node's, so the update reaches it after the node has been
    // removed in the same step.
    other->runAction(MoveBy::create(1.0f, Vec2(10, 0)));
    step(0);
    step(0.5f);
    EXPECT_EQ(node->getParent(), nullptr);
    EXPECT_EQ(actionManager->countActionsOfTarget(node), 0);
    EXPECT_EQ(actionManager->countActionsOfTarget(other), 1);
    EXPECT_GT(other->getPositionX(), 0.0f);
}

TEST_F(ActionTest, CopiesAndReversesOfEachKind)
{
    int calls = 0;
    CallFunc* call = CallFunc::create([&calls] { ++calls; });
    struct CopyCase
    {
        const char* name;
        Action* action;
        // Whether reverse gives an action and not null. Moves, scales and fades to a fixed value
        // have no reverse, and an ease or a sequence around such an action has none either.
        bool reverses;
    };
    const std::vector<CopyCase> cases = {
        {"delay", DelayTime::create(1), true},
        {"move by", MoveBy::create(1, Vec2(1, 2)), true},
        {"move to", MoveTo::create(1, Vec2(1, 2)), false},
        {"scale to", ScaleTo::create(1, 2), false},
        {"fade to", FadeTo::create(1, 9), false},
        {"progress to", ProgressTo::create(1, 9), false},
        {"rotate by", RotateBy::createXY(1, 3, 4), true},
        {"ease out", EaseOut::create(MoveBy::create(1, Vec2(1, 0)), 3), true},
        {"ease out of a move to", EaseOut::create(MoveTo::create(1, Vec2(1, 0)), 3), false},
        {"sequence", Sequence::create(DelayTime::create(1), MoveBy::create(1, Vec2(1, 0)), nullptr), true},
        {"sequence with a move to",
         Sequence::create(DelayTime::create(1), MoveTo::create(1, Vec2()), nullptr), false},
        {"spawn", Spawn::create(DelayTime::create(1), MoveBy::create(2, Vec2(1, 0)), nullptr), true},
        {"repeat forever", RepeatForever::create(MoveBy::create(1, Vec2(1, 0))), true},
        {"call function", call, true},
        {"remove self", RemoveSelf::create(false), true},
        {"extra", ExtraAction::create(), true},
    };
    for (const CopyCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Action* copy = c.action->clone();
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy, c.action);
        EXPECT_EQ(c.action->reverse() != nullptr, c.reverses);
    }

    // The reverse and the clone call the same function as the original, so they count in the same
    // variable: two updates, two calls. The original itself is never run.
    call->reverse()->update(1.0f);
    call->clone()->update(1.0f);
    EXPECT_EQ(calls, 2);

    MoveBy* back = MoveBy::create(1, Vec2(3, 4))->reverse();
    node->setPosition(Vec2(0, 0));
    node->runAction(back);
    step(0);
    step(1);
    EXPECT_EQ(node->getPosition(), Vec2(-3, -4));
}

TEST_F(ActionTest, QuinticEaseOutCurve)
{
    // The curve is 1 - (1 - t)^5, so 0.5 gives 1 - 0.03125 = 0.96875. The expected values are
    // exact in binary, which allows a comparison without tolerance.
    EXPECT_EQ(tweenQuinticEaseOut(0.0f), 0.0f);
    EXPECT_EQ(tweenQuinticEaseOut(1.0f), 1.0f);
    EXPECT_EQ(tweenQuinticEaseOut(0.5f), 0.96875f);
    EXPECT_EQ(tweenEaseOut(0.25f, 2.0f), 0.5f);
}

TEST_F(ActionTest, ActionsDescribeThemselvesWithTheirTag)
{
    DelayTime* delay = DelayTime::create(1);
    delay->setTag(12);
    EXPECT_EQ(delay->getDescription(), "<Action | Tag = 12");
}
} // namespace
} // namespace kite
