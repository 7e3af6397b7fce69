// The event dispatcher: priority order of fixed and scene-graph listeners, the touch path with
// claims and swallowing, and listeners added or removed while a dispatch runs.
#include "kite/core/events/EventDispatcher.h"
#include "kite/director/Director.h"
#include "kite/core/events/EventAcceleration.h"
#include "kite/core/events/EventCustom.h"
#include "kite/core/events/EventFocus.h"
#include "kite/core/events/EventKeyboard.h"
#include "kite/core/events/EventListenerAcceleration.h"
#include "kite/core/events/EventListenerCustom.h"
#include "kite/core/events/EventListenerKeyboard.h"
#include "kite/core/events/EventListenerTouch.h"
#include "kite/core/events/Touch.h"
#include "kite/scene/Scene.h"
#include "tests/support/DirectorDriver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kite
{
namespace
{
// Runs the director's own dispatcher against a live scene and checks which callbacks ran and in
// what order. Callbacks made by the helpers append short strings to the shared `calls` log, and
// most tests compare that log with a full expected list. Custom events go straight to the
// dispatcher, while touches enter through the view's platform handlers, which turn platform
// identities into touch ids first. The scene must be running before a test body starts, because a
// listener tied to a node outside a running scene gets nothing.
class EventDispatcherTest : public test::DirectorGLTest
{
protected:
    void SetUp() override
    {
        DirectorGLTest::SetUp();
        // A fatal failure inside the base SetUp returns from that function alone, so it has to be
        // checked here before the director is used.
        if (HasFatalFailure())
        {
            return;
        }
        dispatcher = Director::getInstance()->getEventDispatcher();
        scene = Scene::create();
        Director::getInstance()->runWithScene(scene);
        driver().step(); // the scene switch happens in the first frame
    }

    // The returned listener is not registered yet. `eventName` selects the events it hears and
    // `name` is what it logs, so several listeners on one event can be told apart. The lambda
    // copies `name` because the listener outlives this call.
    EventListenerCustom* customListener(const std::string& eventName, const std::string& name)
    {
        return EventListenerCustom::create(eventName, [this, name](EventCustom*) { calls.push_back(name); });
    }

    // `claim` is what the began callback returns, and so decides whether moved and ended follow.
    // `swallow` makes a claimed touch invisible to the listeners after this one. Log entries join
    // name, phase and touch id, as in "l:began0".
    EventListenerTouchOneByOne* touchListener(const std::string& name, bool claim, bool swallow)
    {
        auto* listener = EventListenerTouchOneByOne::create();
        listener->setSwallowTouches(swallow);
        listener->onTouchBegan = [this, name, claim](Touch* touch, Event*)
        {
            // Logged before the answer is given, so a touch that is turned down still leaves its
            // began entry. The id is the touch's slot, not the platform identity: the first finger
            // down, platform 100, logs as 0.
            calls.push_back(name + ":began" + std::to_string(touch->getId()));
            return claim;
        };
        listener->onTouchMoved = [this, name](Touch* touch, Event*)
        { calls.push_back(name + ":moved" + std::to_string(touch->getId())); };
        listener->onTouchEnded = [this, name](Touch* touch, Event*)
        { calls.push_back(name + ":ended" + std::to_string(touch->getId())); };
        return listener;
    }

    // Logs one entry per callback, not per touch, with the ids run together: touches 0 and 2
    // arriving in one batch give "all:began02".
    EventListenerTouchAllAtOnce* allAtOnceListener(const std::string& name)
    {
        auto* listener = EventListenerTouchAllAtOnce::create();
        // Builds one callback per phase. The inner lambda captures by value because `record` and
        // `name` are gone once the helper returns; the captured `phase` pointer stays good because
        // it points to a string literal.
        auto record = [this, name](const char* phase)
        {
            return [this, name, phase](const std::vector<Touch*>& touches, Event*)
            {
                std::string ids;
                for (Touch* touch : touches)
                {
                    ids += std::to_string(touch->getId());
                }
                calls.push_back(name + ":" + phase + ids);
            };
        };
        listener->onTouchesBegan = record("began");
        listener->onTouchesMoved = record("moved");
        listener->onTouchesEnded = record("ended");
        return listener;
    }

    // Platform touches with identities 100 + index, in frame pixels (the frame is the design here).
    void touchesBegin(std::vector<intptr_t> ids)
    {
        // All touches of a batch share one position. The tests tell touches apart by id, so the
        // coordinates carry no meaning of their own.
        std::vector<float> xs(ids.size(), 10.0f);
        std::vector<float> ys(ids.size(), 20.0f);
        view()->handleTouchesBegin(int(ids.size()), ids.data(), xs.data(), ys.data());
    }
    void touchesMove(std::vector<intptr_t> ids)
    {
        // Differs from the began position, (10, 20) to (12, 25), so the touch has really moved.
        std::vector<float> xs(ids.size(), 12.0f);
        std::vector<float> ys(ids.size(), 25.0f);
        view()->handleTouchesMove(int(ids.size()), ids.data(), xs.data(), ys.data());
    }
    void touchesEnd(std::vector<intptr_t> ids)
    {
        // The same position as in touchesMove, so a touch ends where its last move left it.
        std::vector<float> xs(ids.size(), 12.0f);
        std::vector<float> ys(ids.size(), 25.0f);
        view()->handleTouchesEnd(int(ids.size()), ids.data(), xs.data(), ys.data());
    }

    // The returned pointer is not retained here; tests rely on the tree to keep the node while
    // they use it.
    Node* addNode(Node* parent, int localZOrder)
    {
        Node* node = Node::create();
        parent->addChildWithZOrder(node, localZOrder);
        return node;
    }

    // Belongs to the director, so it must not be used once a test has destroyed the director.
    EventDispatcher* dispatcher = nullptr;
    Scene* scene = nullptr;
    // Grows across dispatches within a test. A test that checks a later phase by itself has to
    // clear it first.
    std::vector<std::string> calls;
};

using Calls = std::vector<std::string>;

TEST_F(EventDispatcherTest, FixedNegativeThenSceneGraphThenFixedPositiveEqualPrioritiesInArrivalOrder)
{
    // The listeners are added out of order on purpose, so that arrival order alone cannot give the
    // expected list. The two with priority 3 check the tie: they must keep the order in which they
    // were added.
    Node* node = addNode(scene, 0);
    dispatcher->addEventListenerWithFixedPriority(customListener("e", "-5"), -5);
    dispatcher->addEventListenerWithFixedPriority(customListener("e", "3"), 3);
    dispatcher->addEventListenerWithFixedPriority(customListener("e", "-1"), -1);
    dispatcher->addEventListenerWithSceneGraphPriority(customListener("e", "graph"), node);
    dispatcher->addEventListenerWithFixedPriority(customListener("e", "3 again"), 3);
    dispatcher->dispatchCustomEvent("e");
    EXPECT_EQ(calls, (Calls{"-5", "-1", "graph", "3", "3 again"}));
}

struct GraphCase
{
    const char* name;
    // Relative to the parent: a negative value draws the child before its parent, which puts it
    // after the parent in dispatch order.
    int childLocalZ;
    // Given to `first` alone; any value above that of the other nodes lifts it over the whole tree
    // order.
    float firstGlobalZ;
    // Listener names from the front node to the back one, the reverse of drawing order.
    Calls expected;
};

class SceneGraphOrder : public EventDispatcherTest, public ::testing::WithParamInterface<GraphCase>
{
};

// With a child z of 1 the nodes are drawn first, parent, child, so the event visits child, parent,
// first. With -1 the child is drawn before its parent and the two swap places, while `first` stays
// last because its local z of -1 puts it behind both.
TEST_P(SceneGraphOrder, NodesDrawnLaterComeFirstAndGlobalZOrderOutranksTreeOrder)
{
    const GraphCase& c = GetParam();
    // first (local z -1) and parent (local z 0) under the scene; child under parent.
    Node* first = addNode(scene, -1);
    Node* parent = addNode(scene, 0);
    Node* child = addNode(parent, c.childLocalZ);
    // Must outrank the local z of -1 in the third case: a global z of 1 moves `first` from last
    // place to first.
    first->setGlobalZOrder(c.firstGlobalZ);
    dispatcher->addEventListenerWithSceneGraphPriority(customListener("e", "first"), first);
    dispatcher->addEventListenerWithSceneGraphPriority(customListener("e", "parent"), parent);
    dispatcher->addEventListenerWithSceneGraphPriority(customListener("e", "child"), child);
    dispatcher->dispatchCustomEvent("e");
    EXPECT_EQ(calls, c.expected);
}

// The generator turns each case's name into the test's suffix, so names have to be unique and made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, SceneGraphOrder,
    ::testing::Values(GraphCase{"ChildInFront", 1, 0.0f, {"child", "parent", "first"}},
                      GraphCase{"ChildBehind", -1, 0.0f, {"parent", "child", "first"}},
                      GraphCase{"GlobalZOrderWins", 1, 1.0f, {"first", "child", "parent"}}),
    [](const ::testing::TestParamInfo<GraphCase>& info) { return std::string(info.param.name); });

TEST_F(EventDispatcherTest, ZOrderChangesAfterTheFirstDispatchReorderTheNext)
{
    // Both nodes have the same local z, so the one added later is drawn later and `b` hears the
    // event first.
    Node* a = addNode(scene, 0);
    Node* b = addNode(scene, 0);
    dispatcher->addEventListenerWithSceneGraphPriority(customListener("e", "a"), a);
    dispatcher->addEventListenerWithSceneGraphPriority(customListener("e", "b"), b);
    dispatcher->dispatchCustomEvent("e");
    // The first dispatch has already sorted the listeners. The z change has to mark that order as
    // stale, or the second dispatch would give b, a again. The expected list holds both dispatches
    // one after the other.
    a->setLocalZOrder(5);
    dispatcher->dispatchCustomEvent("e");
    EXPECT_EQ(calls, (Calls{"b", "a", "a", "b"}));
}

TEST_F(EventDispatcherTest, ListenerOnANodeThatIsNotRunningStaysSilentUntilTheNodeEnters)
{
    Node* detached = Node::create();
    // Registering on a node outside the scene is accepted; the listener is held back rather than
    // refused.
    dispatcher->addEventListenerWithSceneGraphPriority(customListener("e", "detached"), detached);
    dispatcher->dispatchCustomEvent("e");
    EXPECT_TRUE(calls.empty());
    // The scene is already running, so the node enters within this call and no frame step is
    // needed before the next dispatch.
    scene->addChild(detached);
    dispatcher->dispatchCustomEvent("e");
    EXPECT_EQ(calls, (Calls{"detached"}));
}

TEST_F(EventDispatcherTest, CustomEventsCarryTheirUserDataAndListenersWithoutCallbackAreRefused)
{
    // The test compares the address, not the number: the dispatcher hands the pointer through as
    // it is, so the payload has to live until the dispatch returns.
    int payload = 7;
    std::vector<void*> seen;
    auto* listener =
        EventListenerCustom::create("data", [&](EventCustom* e) { seen.push_back(e->getUserData()); });
    dispatcher->addEventListenerWithFixedPriority(listener, 1);
    dispatcher->dispatchCustomEvent("data", &payload);
    // Without a data argument the listener sees a null pointer, not the payload of the dispatch
    // before.
    dispatcher->dispatchCustomEvent("data");
    EXPECT_EQ(seen, (std::vector<void*>{&payload, nullptr}));

    // A listener that has nothing to call is turned away at registration, so callers can find out
    // by asking isRegistered afterwards.
    auto* empty = EventListenerCustom::create("data", nullptr);
    dispatcher->addEventListenerWithFixedPriority(empty, 1);
    EXPECT_FALSE(empty->isRegistered());
    // Still the count it was created with, which shows that the refused registration took no
    // reference.
    EXPECT_EQ(empty->getReferenceCount(), 1u);
}

TEST_F(EventDispatcherTest, StoppingAnEventEndsTheDispatchAfterThatCallback)
{
    auto* stopper = EventListenerCustom::create("e",
                                                [&](EventCustom* e)
                                                {
                                                    calls.push_back("stopper");
                                                    e->stopPropagation();
                                                });
    // Priority -1 puts the stopper ahead of the other listener. In the opposite order `later`
    // would have run before the stop and the test would prove nothing.
    dispatcher->addEventListenerWithFixedPriority(stopper, -1);
    dispatcher->addEventListenerWithFixedPriority(customListener("e", "later"), 1);
    dispatcher->dispatchCustomEvent("e");
    EXPECT_EQ(calls, (Calls{"stopper"}));
}

TEST_F(EventDispatcherTest, DisabledDispatcherDropsEvents)
{
    dispatcher->addEventListenerWithFixedPriority(customListener("e", "x"), 1);
    dispatcher->setEnabled(false);
    dispatcher->dispatchCustomEvent("e");
    dispatcher->setEnabled(true);
    // Checked after switching on again: the event was dropped, not queued, so enabling the
    // dispatcher replays nothing. The single "x" further down comes from the second dispatch
    // alone.
    EXPECT_TRUE(calls.empty());
    dispatcher->dispatchCustomEvent("e");
    EXPECT_EQ(calls, (Calls{"x"}));
}

TEST_F(EventDispatcherTest, ListenersRemovedOrAddedDuringADispatchTakeEffectAfterIt)
{
    // Both changes concern listeners that would run after the actor in the same dispatch, at
    // priorities 2 and 5 against 1. A removed one must be skipped at once, and an added one must
    // wait for the next dispatch.
    EventListenerCustom* victim = customListener("e", "victim");
    EventListenerCustom* newcomer = customListener("e", "newcomer");
    auto* actor = EventListenerCustom::create("e",
                                              [&](EventCustom*)
                                              {
                                                  calls.push_back("actor");
                                                  dispatcher->removeEventListener(victim);
                                                  dispatcher->addEventListenerWithFixedPriority(newcomer, 5);
                                              });
    dispatcher->addEventListenerWithFixedPriority(actor, 1);
    dispatcher->addEventListenerWithFixedPriority(victim, 2);
    dispatcher->dispatchCustomEvent("e");
    EXPECT_EQ(calls, (Calls{"actor"}));
    // The unregistered state is visible as soon as the dispatch has returned, with no frame step
    // in between.
    EXPECT_FALSE(victim->isRegistered());

    calls.clear();
    // Takes the actor out first, since in a second dispatch it would repeat its removal and try to
    // add `newcomer` again.
    dispatcher->removeEventListener(actor);
    dispatcher->dispatchCustomEvent("e");
    EXPECT_EQ(calls, (Calls{"newcomer"}));
}

TEST_F(EventDispatcherTest, ListenerRemovedAndAddedAgainInOneCallbackEndsRegisteredOnce)
{
    EventListenerCustom* target = customListener("e", "target");
    // The count is read after the director is gone, so the test needs a reference of its own to
    // keep the object alive.
    target->retain();
    // Limits the juggling to the first dispatch, so that the second one shows the settled state.
    bool juggled = false;
    auto* juggler =
        EventListenerCustom::create("e",
                                    [&](EventCustom*)
                                    {
                                        if (!juggled)
                                        {
                                            juggled = true;
                                            // The removal cannot be completed while the dispatch
                                            // runs, so the listener is added again while its old
                                            // entry is still there. The dispatcher must end up
                                            // with one entry, not two and not none.
                                            dispatcher->removeEventListener(target);
                                            dispatcher->addEventListenerWithFixedPriority(target, 2);
                                        }
                                    });
    dispatcher->addEventListenerWithFixedPriority(juggler, 1);
    dispatcher->addEventListenerWithFixedPriority(target, 2);
    dispatcher->dispatchCustomEvent("e");
    // What the target did during the first dispatch is left open; the test judges the second one,
    // where a double registration would log "target" twice.
    calls.clear();
    dispatcher->dispatchCustomEvent("e");
    EXPECT_EQ(calls, (Calls{"target"}));
    test::destroyDirectorForTests(); // the dispatcher lets go of everything
    // The one reference left is the test's own. An entry left over from the juggling would show
    // here as a higher count.
    EXPECT_EQ(target->getReferenceCount(), 1u);
    target->release();
}

TEST_F(EventDispatcherTest, ListenersRemovedByIdDuringAnotherEventsDispatchAreLetGoWhenItEnds)
{
    EventListenerCustom* other = customListener("other", "other");
    other->retain();
    dispatcher->addEventListenerWithFixedPriority(other, 1);
    // Taken after registering, so it includes the dispatcher's reference; the removal has to lower
    // it by exactly one.
    const unsigned int registeredReferences = other->getReferenceCount();
    // The removed id is not the one being dispatched. The clean-up at the end of "e" therefore has
    // to reach the records of other ids as well.
    auto* actor = EventListenerCustom::create("e", [&](EventCustom*)
                                              { dispatcher->removeEventListenersForId("other"); });
    dispatcher->addEventListenerWithFixedPriority(actor, 1);
    dispatcher->dispatchCustomEvent("e");
    EXPECT_FALSE(other->isRegistered());
    EXPECT_EQ(other->getReferenceCount(), registeredReferences - 1);

    dispatcher->dispatchCustomEvent("other");
    // The listener is gone from its id, so an event sent there finds nobody.
    EXPECT_TRUE(calls.empty());
    // Registering it again works as for a listener never added.
    dispatcher->addEventListenerWithFixedPriority(other, 1);
    dispatcher->dispatchCustomEvent("other");
    EXPECT_EQ(calls, (Calls{"other"}));
    other->release();
}

TEST_F(EventDispatcherTest, RemovalThatFreesAnotherIdsEmptyRecordKeepsThePendingReSort)
{
    // Local z 0, 1 and 2 fix the scene-graph order as front, middle, back, whatever the order in
    // which the listeners are added.
    Node* back = addNode(scene, 0);
    Node* middle = addNode(scene, 1);
    Node* front = addNode(scene, 2);
    dispatcher->addEventListenerWithSceneGraphPriority(customListener("e", "A"), back);
    dispatcher->addEventListenerWithSceneGraphPriority(customListener("e", "B"), middle);
    EventListenerCustom* fixed = customListener("e", "fixed");
    dispatcher->addEventListenerWithFixedPriority(fixed, 1);
    // Sorts the listeners of "e", so that the addition of C below is what makes a new sort
    // necessary.
    dispatcher->dispatchCustomEvent("e");
    EXPECT_EQ(calls, (Calls{"B", "A", "fixed"}));

    // Listeners removed from inside another event's dispatch leave their records empty in the map
    // until a later removal walks past them. Several ids, so that some records come before "e".
    std::vector<EventListenerCustom*> gone;
    for (int i = 0; i < 8; ++i)
    {
        // Each listener gets an id of its own, "gone0" to "gone7", so eight separate records are
        // left empty.
        gone.push_back(customListener("gone" + std::to_string(i), "gone"));
        dispatcher->addEventListenerWithFixedPriority(gone.back(), 1);
    }
    auto* remover = EventListenerCustom::create("remove",
                                                [&](EventCustom*)
                                                {
                                                    for (EventListenerCustom* listener : gone)
                                                    {
                                                        dispatcher->removeEventListener(listener);
                                                    }
                                                });
    dispatcher->addEventListenerWithFixedPriority(remover, 1);
    dispatcher->dispatchCustomEvent("remove");

    calls.clear();
    // The order of the next two calls is the point of the test. Adding C leaves a sort of "e"
    // waiting, and removing `fixed` then walks the records and frees the empty ones before that
    // sort has run. If the mark were lost on the way, C would not move to the front.
    dispatcher->addEventListenerWithSceneGraphPriority(customListener("e", "C"), front);
    dispatcher->removeEventListener(fixed);
    dispatcher->dispatchCustomEvent("e");
    EXPECT_EQ(calls, (Calls{"C", "B", "A"}));
}

TEST_F(EventDispatcherTest, RemovingANodesListenersDropsOneStillWaitingToBeAdded)
{
    Node* node = addNode(scene, 0);
    EventListenerCustom* waiting = customListener("e", "waiting");
    waiting->retain();
    // Taken before the dispatcher has seen the listener, so returning to this number means that it
    // kept no reference.
    const unsigned int outsideReferences = waiting->getReferenceCount();
    auto* actor =
        EventListenerCustom::create("e",
                                    [&](EventCustom*)
                                    {
                                        // During a dispatch an added listener is put on a waiting
                                        // list. The removal on the next line has to search that
                                        // list too, or the listener would be registered once the
                                        // dispatch ends.
                                        dispatcher->addEventListenerWithSceneGraphPriority(waiting, node);
                                        dispatcher->removeEventListenersForTarget(node);
                                    });
    dispatcher->addEventListenerWithFixedPriority(actor, 1);
    dispatcher->dispatchCustomEvent("e");
    // A listener that had slipped through would be registered by now and would log "waiting" in
    // this second dispatch.
    dispatcher->dispatchCustomEvent("e");
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(waiting->isRegistered());
    EXPECT_EQ(waiting->getReferenceCount(), outsideReferences);
    waiting->release();
}

TEST_F(EventDispatcherTest, ListenerRemovedInANestedDispatchIsSkippedUntilTheOutermostEnds)
{
    EventListenerCustom* inner = customListener("inner", "inner");
    inner->retain();
    const unsigned int outsideReferences = inner->getReferenceCount();
    auto* outer = EventListenerCustom::create(
        "outer",
        [&](EventCustom*)
        {
            // The first nested dispatch logs "inner". The second comes after the removal and must
            // skip the listener, although the dispatcher still holds it. When the second one
            // returns, the outer dispatch is still running, so the listener must not be let go at
            // that point either.
            dispatcher->dispatchCustomEvent("inner");
            dispatcher->removeEventListener(inner);
            dispatcher->dispatchCustomEvent("inner");
            // Still held by the dispatcher, unregistered, until the outer dispatch ends.
            calls.push_back("extra " + std::to_string(inner->getReferenceCount() - outsideReferences));
        });
    dispatcher->addEventListenerWithFixedPriority(outer, 1);
    dispatcher->addEventListenerWithFixedPriority(inner, 1);
    dispatcher->dispatchCustomEvent("outer");
    EXPECT_EQ(calls, (Calls{"inner", "extra 1"}));
    // The outermost dispatch has ended, so the dispatcher's last reference has been given back.
    EXPECT_EQ(inner->getReferenceCount(), outsideReferences);
    inner->release();
}

TEST_F(EventDispatcherTest, InternalListenersSurviveRemoveAll)
{
    // Both listeners are registered in the same way, so what protects the first from
    // removeAllEventListeners is its event name.
    dispatcher->addEventListenerWithFixedPriority(customListener("event_come_to_foreground", "foreground"),
                                                  1);
    dispatcher->addEventListenerWithFixedPriority(customListener("custom_event", "game"), 1);
    dispatcher->removeAllEventListeners();
    dispatcher->dispatchCustomEvent("event_come_to_foreground");
    dispatcher->dispatchCustomEvent("custom_event");
    EXPECT_EQ(calls, (Calls{"foreground"}));
}

TEST_F(EventDispatcherTest, KeyboardAccelerationAndFocusEventsReachOnlyTheirOwnListeners)
{
    auto* keyboard = EventListenerKeyboard::create();
    // The press callback alone is set. That is enough for the registration to be accepted, and the
    // release event then passes without a call.
    keyboard->onKeyPressed = [&](EventKeyboard::KeyCode code, Event*)
    { calls.push_back("pressed " + std::to_string(int(code))); };
    dispatcher->addEventListenerWithFixedPriority(keyboard, 1);
    // The events can live on the stack because dispatchEvent runs its callbacks before it returns.
    EventKeyboard press(EventKeyboard::KeyCode::KEY_BACK, true);
    EventKeyboard release(EventKeyboard::KeyCode::KEY_BACK, false); // no release callback: nothing
    dispatcher->dispatchEvent(&press);
    dispatcher->dispatchEvent(&release);

    // The cast to int makes the entry "acc 3"; the float itself would be printed with six
    // decimals.
    auto* acceleration = EventListenerAcceleration::create(
        [&](Acceleration* acc, Event*) { calls.push_back("acc " + std::to_string(int(acc->x))); });
    dispatcher->addEventListenerWithFixedPriority(acceleration, 1);
    Acceleration sample;
    sample.x = 3;
    EventAcceleration accEvent(sample);
    dispatcher->dispatchEvent(&accEvent);

    // No focus listener is registered, so this event must leave no entry: it must not reach the
    // keyboard or acceleration listeners.
    EventFocus focus(nullptr, nullptr);
    dispatcher->dispatchEvent(&focus);
    EXPECT_EQ(calls, (Calls{"pressed 6", "acc 3"}));

    // With neither a press nor a release callback the listener has nothing to call, and it is
    // refused like the custom listener without a callback.
    auto* refused = EventListenerKeyboard::create();
    dispatcher->addEventListenerWithFixedPriority(refused, 1);
    EXPECT_FALSE(refused->isRegistered());
}

// Touches

TEST_F(EventDispatcherTest, UnclaimedTouchGetsNoLaterPhases)
{
    // The began callback answers false. The touch is offered once, and its move and end are not
    // sent to this listener.
    dispatcher->addEventListenerWithSceneGraphPriority(touchListener("l", false, false), addNode(scene, 0));
    touchesBegin({100});
    touchesMove({100});
    touchesEnd({100});
    EXPECT_EQ(calls, (Calls{"l:began0"}));
}

TEST_F(EventDispatcherTest, SwallowingClaimHidesTheTouchFromLowerAndAllAtOnceListeners)
{
    // Added first but on the node further back, so `high` is asked before it. That claim swallows
    // the touch and `low` does not even see the began phase.
    dispatcher->addEventListenerWithSceneGraphPriority(touchListener("low", true, false), addNode(scene, 0));
    dispatcher->addEventListenerWithSceneGraphPriority(touchListener("high", true, true), addNode(scene, 1));
    // The swallowed touch was the whole batch. With nothing left in it, the all-at-once callbacks
    // are not called with an empty list but skipped.
    dispatcher->addEventListenerWithFixedPriority(allAtOnceListener("all"), 1);
    touchesBegin({100});
    touchesMove({100});
    touchesEnd({100});
    EXPECT_EQ(calls, (Calls{"high:began0", "high:moved0", "high:ended0"}));
}

TEST_F(EventDispatcherTest, NonSwallowingClaimsShareEveryPhaseInPriorityOrder)
{
    // Both listeners claim without swallowing, so the touch passes on after each of them. Within
    // every phase the front node comes first, then the back one, then the all-at-once listener.
    dispatcher->addEventListenerWithSceneGraphPriority(touchListener("low", true, false), addNode(scene, 0));
    dispatcher->addEventListenerWithSceneGraphPriority(touchListener("high", true, false), addNode(scene, 1));
    dispatcher->addEventListenerWithFixedPriority(allAtOnceListener("all"), 1);
    touchesBegin({100});
    touchesMove({100});
    touchesEnd({100});
    EXPECT_EQ(calls, (Calls{"high:began0", "low:began0", "all:began0", "high:moved0", "low:moved0",
                            "all:moved0", "high:ended0", "low:ended0", "all:ended0"}));
}

TEST_F(EventDispatcherTest, SwallowingOneOfThreeTouchesLeavesTheOtherTwoForAllAtOnceListeners)
{
    auto* picky = EventListenerTouchOneByOne::create();
    picky->setSwallowTouches(true);
    // Claims the middle finger, platform 101, which has id 1. Swallowing then takes that touch out
    // of the batch, and ids 0 and 2 reach the other listener in one call.
    picky->onTouchBegan = [](Touch* touch, Event*) { return touch->getId() == 1; };
    dispatcher->addEventListenerWithSceneGraphPriority(picky, addNode(scene, 0));
    dispatcher->addEventListenerWithFixedPriority(allAtOnceListener("all"), 1);
    touchesBegin({100, 101, 102});
    EXPECT_EQ(calls, (Calls{"all:began02"}));
    // Sent after the check so that no touch stays down when the test ends. It also delivers an end
    // to `picky`, which has no ended callback.
    touchesEnd({100, 101, 102});
}

TEST_F(EventDispatcherTest, TouchWithoutListenersCallsNothing)
{
    // Neither kind of touch listener is registered, so the touch path has to cope with finding no
    // record at all.
    touchesBegin({100});
    touchesEnd({100});
    EXPECT_TRUE(calls.empty());
}

TEST_F(EventDispatcherTest, ClaimedTouchStaysValidWhenItsEndIsDroppedByADisabledDispatcher)
{
    auto* listener = touchListener("l", true, false);
    dispatcher->addEventListenerWithSceneGraphPriority(listener, addNode(scene, 0));
    touchesBegin({100});
    ASSERT_EQ(listener->getClaimedTouches().size(), 1u);
    // A raw pointer kept beyond the end of the touch. Reading it later is possible because the
    // claim list holds a reference.
    Touch* claimed = listener->getClaimedTouches()[0];

    // A scene transition switches the dispatcher off: the end never reaches the listener.
    dispatcher->setEnabled(false);
    touchesEnd({100});
    dispatcher->setEnabled(true);

    // The view let go of the touch; the claim still holds it, so it is not freed under the listener.
    EXPECT_EQ(claimed->getReferenceCount(), 1u);
    EXPECT_EQ(claimed->getId(), 0);

    // A new touch in the same slot is a new object: the stale claim does not capture its phases.
    calls.clear();
    // Placed on the front node and turning the touch down, so it is asked first and then lets the
    // touch go on to `l`.
    auto* other = touchListener("other", false, false);
    dispatcher->addEventListenerWithSceneGraphPriority(other, addNode(scene, 1));
    // Platform 200 gets id 0 again because the slot is free. The old touch has the same id, so a
    // claim has to be matched by object and not by id.
    touchesBegin({200});
    touchesMove({200});
    touchesEnd({200});
    EXPECT_EQ(calls, (Calls{"other:began0", "l:began0", "l:moved0", "l:ended0"}));
}

TEST_F(EventDispatcherTest, RemovalsDuringATouchDispatchKeepTheEmptiedAllAtOnceRecordAlive)
{
    // A removal inside a custom dispatch empties the all-at-once record only at that dispatch's
    // very end, so the empty record stays in the map until the next dispatch ends.
    EventListenerTouchAllAtOnce* all = allAtOnceListener("all");
    dispatcher->addEventListenerWithFixedPriority(all, 1);
    auto* remover =
        EventListenerCustom::create("e", [&](EventCustom*) { dispatcher->removeEventListener(all); });
    dispatcher->addEventListenerWithFixedPriority(remover, 1);
    dispatcher->dispatchCustomEvent("e");

    // A began callback that removes a listener the dispatcher does not know visits every record;
    // the touch path still walks the all-at-once record afterwards.
    auto* stranger = customListener("nowhere", "stranger");
    auto* single = EventListenerTouchOneByOne::create();
    single->onTouchBegan = [&](Touch*, Event*)
    {
        // Runs while the touch path is between its one-by-one and all-at-once parts. If this
        // removal freed the empty record, the second part would read freed memory.
        dispatcher->removeEventListener(stranger);
        calls.push_back("single");
        return true;
    };
    dispatcher->addEventListenerWithSceneGraphPriority(single, addNode(scene, 0));
    // Reaching the final check is part of the result. "single" appears once because the end of the
    // touch has no callback to log it.
    touchesBegin({100});
    touchesEnd({100});
    EXPECT_EQ(calls, (Calls{"single"}));
}

TEST_F(EventDispatcherTest, CloningATouchListenerCopiesClaimsAndSwallowing)
{
    auto* listener = touchListener("l", true, true);
    dispatcher->addEventListenerWithSceneGraphPriority(listener, addNode(scene, 0));
    // Two fingers are down and claimed when the copy is made, so the claim list that is copied
    // holds two touches.
    touchesBegin({100, 101});
    EventListenerTouchOneByOne* copy = listener->clone();
    ASSERT_NE(copy, nullptr);
    // Registration is not copied: the clone has to be added to the dispatcher before it hears
    // anything.
    EXPECT_FALSE(copy->isRegistered());
    EXPECT_TRUE(copy->isSwallowTouches());
    // Compares pointers in order, so the copy refers to the same touch objects and not to
    // duplicates.
    EXPECT_EQ(copy->getClaimedTouches(), listener->getClaimedTouches());
    touchesEnd({100, 101});
}
} // namespace
} // namespace kite
