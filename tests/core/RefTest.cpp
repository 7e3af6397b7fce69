// Reference counting, autorelease pools and the retaining containers built on them.
#include "kite/core/base/Ref.h"
#include "kite/core/base/AutoreleasePool.h"
#include "kite/core/base/RefArray.h"
#include "kite/core/base/RefMap.h"
#include "kite/core/base/RefVector.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
// Shared log between Probe and the tests: the Probe destructor writes it, wasDeleted() and the
// order checks read it, and SetUp() empties it. Comparing the whole vector checks which objects
// died and in what sequence.
std::vector<int> g_deleted; // tags of deleted probes, in deletion order

// Ref whose death can be observed. The tag is logged before onDestroy runs, so an object deleted
// by the hook appears after this one in g_deleted. The hook runs inside the destructor body, while
// the members and the Ref base still exist.
class Probe : public kite::Ref
{
public:
    explicit Probe(int tag = 0) : tag(tag) {}
    ~Probe() override
    {
        g_deleted.push_back(tag);
        if (onDestroy)
        {
            onDestroy();
        }
    }
    int tag;
    std::function<void()> onDestroy;
};

// Linear search by tag, so the answer is only meaningful when a test gives its probes different
// tags.
bool wasDeleted(int tag)
{
    for (int t : g_deleted)
    {
        if (t == tag)
        {
            return true;
        }
    }
    return false;
}

class RefTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Goes before the clear of the log: destroying the manager releases whatever is still
        // pending, and those destructors write tags that must not leak into the new test.
        kite::PoolManager::destroyInstance();
        g_deleted.clear();
    }
    void TearDown() override { kite::PoolManager::destroyInstance(); }

    // Asks the manager on each call instead of caching the pointer, because destroyInstance() ends
    // the old pool and the next getInstance() builds a new one.
    static kite::AutoreleasePool* pool() { return kite::PoolManager::getInstance()->getCurrentPool(); }
};

TEST_F(RefTest, NewObjectHasCountOneAndIncreasingUniqueIds)
{
    auto* a = new Probe(1);
    auto* b = new Probe(2);
    EXPECT_EQ(a->getReferenceCount(), 1u);
    // Holds because the two probes are made back to back; another Ref constructed between them
    // would widen the gap.
    EXPECT_EQ(b->getObjectId(), a->getObjectId() + 1);
    a->release();
    b->release();
}

TEST_F(RefTest, ReleaseDeletesOnlyWhenLastOwnerLetsGo)
{
    auto* p = new Probe(1);
    p->retain();
    EXPECT_EQ(p->getReferenceCount(), 2u);
    p->release();
    EXPECT_FALSE(wasDeleted(1));
    EXPECT_EQ(p->getReferenceCount(), 1u);
    p->release();
    EXPECT_TRUE(wasDeleted(1));
}

TEST_F(RefTest, AutoreleaseKeepsCountUntilTheNextClear)
{
    auto* p = new Probe(1);
    EXPECT_EQ(p->autorelease(), p);
    // Autorelease only records a release to be paid later, so the count stays at 1 until clear()
    // pays it and the probe dies.
    EXPECT_EQ(p->getReferenceCount(), 1u);
    EXPECT_TRUE(kite::PoolManager::getInstance()->isObjectInPools(p));
    pool()->clear();
    EXPECT_TRUE(wasDeleted(1));
}

TEST_F(RefTest, RetainAfterAutoreleaseSurvivesTheClear)
{
    auto* p = new Probe(1);
    p->autorelease();
    p->retain();
    // The clear pays the one recorded release: 1 + 1 retained - 1 = 1, which leaves the reference
    // the test must drop itself.
    pool()->clear();
    EXPECT_FALSE(wasDeleted(1));
    EXPECT_EQ(p->getReferenceCount(), 1u);
    p->release();
}

// The same object may be pending more than once, and each entry counts. Here 1 + 2 retains = 3,
// and two autoreleases take it down to 1 at a single clear.
TEST_F(RefTest, EachAutoreleaseGivesOneReleaseAtTheNextClear)
{
    auto* p = new Probe(1);
    p->retain();
    p->retain();
    p->autorelease();
    p->autorelease();
    pool()->clear();
    EXPECT_EQ(p->getReferenceCount(), 1u);
    p->release();
    EXPECT_TRUE(wasDeleted(1));
}

TEST_F(RefTest, ClearReleasesInTheOrderObjectsWereAdded)
{
    for (int tag = 1; tag <= 4; ++tag)
    {
        (new Probe(tag))->autorelease();
    }
    pool()->clear();
    EXPECT_EQ(g_deleted, (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(RefTest, ObjectAutoreleasedByADestructorDuringClearWaitsForTheNextClear)
{
    auto* late = new Probe(2);
    auto* first = new Probe(1);
    // The hook hands over the only reference to late while the pool is in the middle of clearing,
    // so the pool's pending list changes during its own walk.
    first->onDestroy = [late] { late->autorelease(); };
    first->autorelease();

    pool()->clear();
    EXPECT_EQ(g_deleted, std::vector<int>{1});
    // The entry added during the walk is neither lost nor processed early: late is still alive and
    // waits as the single pending object.
    EXPECT_EQ(pool()->getPendingCount(), 1u);

    pool()->clear();
    EXPECT_EQ(g_deleted, (std::vector<int>{1, 2}));
    pool()->clear(); // a clear with nothing pending does nothing
    EXPECT_EQ(g_deleted.size(), 2u);
    EXPECT_EQ(pool()->getPendingCount(), 0u);
}

// Unlike a single clear(), tearing down the manager has to go on until nothing is pending;
// otherwise late, added by the destructor of first, would leak.
TEST_F(RefTest, DestroyingThePoolManagerReleasesPendingObjectsEvenThoseAddedWhileClearing)
{
    auto* late = new Probe(2);
    auto* first = new Probe(1);
    first->onDestroy = [late] { late->autorelease(); };
    first->autorelease();
    kite::PoolManager::destroyInstance();
    EXPECT_EQ(g_deleted, (std::vector<int>{1, 2}));

    // pool() creates a new manager here, so this checks that a fresh default pool exists after the
    // teardown and starts empty.
    EXPECT_EQ(pool()->getName(), "kite autorelease pool");
    EXPECT_EQ(pool()->getPendingCount(), 0u);
}

TEST_F(RefTest, InstalledScriptHooksHearTheLastReleaseAndTheDestruction)
{
    // Static storage lets the hooks below use the vector without capturing anything. It also
    // outlives the test body, hence the explicit clear for repeated runs.
    static std::vector<std::string> calls;
    calls.clear();
    kite::RefScriptHooks hooks;
    hooks.willDelete = [](kite::Ref*) { calls.push_back("willDelete"); };
    hooks.destroyed = [](kite::Ref*) { calls.push_back("destroyed"); };
    kite::setRefScriptHooks(hooks);

    auto* p = new Probe(1);
    p->retain();
    p->release();
    EXPECT_TRUE(calls.empty());
    p->release();
    // The hooks are global, so they are reset before the checks; probes deleted by later tests
    // would otherwise still call them.
    kite::setRefScriptHooks(kite::RefScriptHooks());

    EXPECT_EQ(calls, (std::vector<std::string>{"willDelete", "destroyed"}));
}

// --- RefVector ---

TEST_F(RefTest, RefVectorOwnsOneReferencePerSlot)
{
    auto* p = new Probe(1);
    {
        kite::RefVector<Probe> v(4);
        EXPECT_GE(v.capacity(), 4);
        v.pushBack(p);
        v.pushBack(p);
        EXPECT_EQ(p->getReferenceCount(), 3u);
        {
            // A copy takes its own reference for each slot: 1 held by the test + 2 in v + 2 in
            // copy = 5.
            kite::RefVector<Probe> copy(v);
            EXPECT_EQ(p->getReferenceCount(), 5u);
            // A move hands the references over without touching the counts, which is why the
            // source must end up empty: two owners of the same references would release them
            // twice.
            kite::RefVector<Probe> moved(std::move(copy));
            EXPECT_EQ(p->getReferenceCount(), 5u);
            EXPECT_TRUE(copy.empty());
        }
        EXPECT_EQ(p->getReferenceCount(), 3u);
    }
    EXPECT_EQ(p->getReferenceCount(), 1u);
    p->release();
}

TEST_F(RefTest, RefVectorEraseKeepsOrderAndReleases)
{
    kite::RefVector<Probe> v;
    std::vector<Probe*> probes;
    for (int tag = 1; tag <= 4; ++tag)
    {
        auto* p = new Probe(tag);
        v.pushBack(p);
        p->release(); // the vector is the only owner
        probes.push_back(p);
    }
    // Erases by index, so tag 2 goes and the later items shift down: tag 4 moves from index 3 to
    // 2. From here on probes[1] is a dangling pointer.
    v.erase(1);
    EXPECT_EQ(g_deleted, std::vector<int>{2});
    ASSERT_EQ(v.size(), 3);
    EXPECT_EQ(v.at(0)->tag, 1);
    EXPECT_EQ(v.at(1)->tag, 3);
    EXPECT_EQ(v.at(2)->tag, 4);
    // One past the last item: at() answers null for this index instead of reading beyond the end.
    EXPECT_EQ(v.at(3), nullptr);
    EXPECT_EQ(v.getIndex(probes[3]), 2);

    v.eraseObject(probes[0]);
    EXPECT_EQ(v.front()->tag, 3);

    const auto capacity = v.capacity();
    v.clear();
    // Tags 2 and 1 come from the two erases; the clear then releases the rest from front to back,
    // 3 before 4.
    EXPECT_EQ(g_deleted, (std::vector<int>{2, 1, 3, 4}));
    EXPECT_EQ(v.capacity(), capacity);
}

TEST_F(RefTest, RefVectorReplaceAndAssignmentKeepCountsBalanced)
{
    auto* a = new Probe(1);
    auto* b = new Probe(2);
    kite::RefVector<Probe> v{a};
    v.replace(0, a); // replacing an object with itself must not delete it
    EXPECT_EQ(a->getReferenceCount(), 2u);
    v.replace(0, b);
    EXPECT_EQ(a->getReferenceCount(), 1u);
    EXPECT_EQ(b->getReferenceCount(), 2u);

    kite::RefVector<Probe> w{a};
    // Assignment drops the old content and retains the new: a falls from 2 to 1, b rises from 2 to
    // 3.
    w = v;
    EXPECT_EQ(a->getReferenceCount(), 1u);
    EXPECT_EQ(b->getReferenceCount(), 3u);
    auto& alias = w;
    // Self-assignment must leave the content and the counts as they were; dropping the old items
    // first would empty the source as well.
    w = alias;
    EXPECT_EQ(b->getReferenceCount(), 3u);
    w.popBack();
    EXPECT_EQ(b->getReferenceCount(), 2u);

    v.pushBack(nullptr); // ignored, with a log line
    EXPECT_EQ(v.size(), 1);
    a->release();
    b->release();
}

TEST_F(RefTest, RefVectorAppendingItselfAndErasingEveryCopyBalance)
{
    auto* a = new Probe(1);
    auto* b = new Probe(2);
    kite::RefVector<Probe> v{a};
    // Source and destination are the same vector, so the append must stop at the original length.
    // It gives a, a; the insert then makes a, b, a, and a is at 1 + 2 = 3.
    v.pushBack(v);
    v.insert(1, b);
    ASSERT_EQ(v.size(), 3);
    EXPECT_EQ(v.at(1), b);
    EXPECT_EQ(a->getReferenceCount(), 3u);

    v.eraseObject(a, true);
    ASSERT_EQ(v.size(), 1);
    EXPECT_EQ(v.front(), b);
    EXPECT_EQ(a->getReferenceCount(), 1u);
    a->release();
    b->release();
}

// Each destructor asks the vector whether it still lists the dying object. Releasing before
// unlinking would let that code find a pointer to an object being destroyed.
TEST_F(RefTest, RefVectorUnlinksErasedObjectsBeforeReleasingThem)
{
    kite::RefVector<Probe> v;
    std::vector<bool> stillListed;
    for (int tag = 1; tag <= 4; ++tag)
    {
        auto* p = new Probe(tag);
        p->onDestroy = [&v, &stillListed, p] { stillListed.push_back(v.contains(p)); };
        v.pushBack(p);
        p->release();
    }
    v.erase(0);
    v.erase(v.begin(), v.begin() + 2);
    EXPECT_EQ(g_deleted, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(stillListed, (std::vector<bool>{false, false, false}));
    ASSERT_EQ(v.size(), 1);
    EXPECT_EQ(v.front()->tag, 4);
    // The last probe dies with v at the end of the scope, after stillListed, which was declared
    // later and so is destroyed earlier. Its hook would write to a dead vector.
    v.front()->onDestroy = nullptr;
}

TEST_F(RefTest, RefVectorEraseAllCopesWithADestructorThatGrowsTheVector)
{
    // The dying object's destructor appends enough to move the vector's storage: the erase loop
    // must not go on from a position into the old storage.
    kite::RefVector<Probe> v;
    auto* target = new Probe(1);
    auto* keeper = new Probe(2);
    v.pushBack(target);
    v.pushBack(keeper);
    target->onDestroy = [&v, keeper]
    {
        for (int i = 0; i < 64; ++i)
        {
            v.pushBack(keeper);
        }
    };
    target->release();
    v.eraseObject(target, true);
    EXPECT_EQ(g_deleted, (std::vector<int>{1}));
    EXPECT_EQ(v.size(), 65);
    // One reference belongs to the test and 65 to the slots: the original one plus the 64 appended
    // by the destructor.
    EXPECT_EQ(keeper->getReferenceCount(), 66u);
    v.clear();
    keeper->release();
}

// --- RefMap ---

TEST_F(RefTest, RefMapRetainsValuesAndReleasesReplacedOnes)
{
    auto* a = new Probe(1);
    auto* b = new Probe(2);
    {
        kite::RefMap<Probe> map;
        map.insert("k", a);
        EXPECT_EQ(a->getReferenceCount(), 2u);
        map.insert("k", a); // the same object under the same key stays alive
        EXPECT_EQ(a->getReferenceCount(), 2u);
        // Replacing the value releases a (2 to 1) and retains b (1 to 2); the second key then
        // brings b to 3.
        map.insert("k", b);
        EXPECT_EQ(a->getReferenceCount(), 1u);
        EXPECT_EQ(map.at("k"), b);
        map.insert("other", b);
        EXPECT_EQ(b->getReferenceCount(), 3u);
        EXPECT_EQ(map.keys(b).size(), 2u);

        // Returns the number of entries removed, so erasing a missing key gives 0 and leaves the
        // counts alone.
        EXPECT_EQ(map.erase("k"), 1u);
        EXPECT_EQ(map.erase("k"), 0u);
        EXPECT_EQ(map.at("k"), nullptr);
        EXPECT_EQ(b->getReferenceCount(), 2u);

        kite::RefMap<Probe> copy(map);
        EXPECT_EQ(b->getReferenceCount(), 3u);
    }
    EXPECT_EQ(b->getReferenceCount(), 1u);
    a->release();
    b->release();
}

// --- RefArray ---

class RefArrayTest : public RefTest
{
protected:
    void TearDown() override
    {
        // Frees whatever the test left in array. Tests that already freed it pass null here, which
        // is accepted.
        kite::refArrayFree(&array);
        EXPECT_EQ(array, nullptr);
        RefTest::TearDown();
    }
    // Appends n probes tagged 1..n that the array alone owns.
    void fill(int n)
    {
        kite::refArrayEnsureExtraCapacity(array, n);
        for (int tag = 1; tag <= n; ++tag)
        {
            auto* p = new Probe(tag);
            kite::refArrayAppend(array, p);
            // Drops the creator's reference, so removing the item from the array with a release
            // deletes the probe.
            p->release();
        }
    }
    // Unchecked access: i must be below count, and the cast is valid because these tests store
    // nothing but Probes.
    Probe* item(int64_t i) { return static_cast<Probe*>(array->items[i]); }

    kite::RefArray* array = nullptr;
};

TEST_F(RefArrayTest, CreateWithZeroCapacityGivesSevenZeroedSlots)
{
    array = kite::refArrayCreate(0);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->capacity, 7);
    EXPECT_EQ(array->count, 0);
    for (int i = 0; i < 7; ++i)
    {
        EXPECT_EQ(array->items[i], nullptr);
    }
    Probe outsider;
    EXPECT_EQ(kite::refArrayIndexOf(array, &outsider), -1);
    EXPECT_FALSE(kite::refArrayContains(array, &outsider));
}

TEST_F(RefArrayTest, CapacityGrowsOnlyByDoubling)
{
    array = kite::refArrayCreate(4);
    kite::refArrayEnsureExtraCapacity(array, 4);
    EXPECT_EQ(array->capacity, 4);
    // Nine items do not fit into 4 slots, so the capacity doubles twice, 4 to 8 to 16, instead of
    // growing to exactly 9.
    fill(9);
    EXPECT_EQ(array->capacity, 16);
    kite::refArrayDoubleCapacity(array);
    EXPECT_EQ(array->capacity, 32);
    EXPECT_EQ(kite::refArrayIndexOf(array, item(8)), 8);
}

TEST_F(RefArrayTest, AppendToAFullArrayGrowsInsteadOfOverrunning)
{
    array = kite::refArrayCreate(1);
    fill(1);
    auto* p = new Probe(9);
    kite::refArrayAppend(array, p);
    EXPECT_EQ(array->capacity, 2);
    EXPECT_EQ(array->count, 2);
    EXPECT_EQ(p->getReferenceCount(), 2u);
    p->release();
}

TEST_F(RefArrayTest, RemoveAtClosesTheGapAndReleasesOnlyWhenAsked)
{
    array = kite::refArrayCreate(0);
    fill(4);
    kite::refArrayRemoveAt(array, 1, true);
    EXPECT_EQ(g_deleted, std::vector<int>{2});
    ASSERT_EQ(array->count, 3);
    EXPECT_EQ(item(0)->tag, 1);
    EXPECT_EQ(item(1)->tag, 3);
    EXPECT_EQ(item(2)->tag, 4);

    Probe* last = item(2);
    // Without the release, the array's reference passes to the caller: the count stays 1 and last
    // must be released by hand.
    kite::refArrayRemoveAt(array, 2, false);
    EXPECT_EQ(array->count, 2);
    EXPECT_EQ(last->getReferenceCount(), 1u);
    EXPECT_EQ(item(1)->tag, 3);
    last->release();

    kite::refArrayRemoveAt(array, 5, true); // out of range: logged, nothing changes
    EXPECT_EQ(array->count, 2);
}

TEST_F(RefArrayTest, RemoveAllReleasesLastFirst)
{
    array = kite::refArrayCreate(0);
    fill(3);
    kite::refArrayRemoveAll(array);
    EXPECT_EQ(array->count, 0);
    // Walks from the back, the opposite of RefVector::clear(), so destructors run in the order 3,
    // 2, 1.
    EXPECT_EQ(g_deleted, (std::vector<int>{3, 2, 1}));
}

TEST_F(RefArrayTest, FreeReleasesItemsAndNullsTheOwnersPointer)
{
    array = kite::refArrayCreate(2);
    fill(2);
    kite::refArrayFree(&array);
    EXPECT_EQ(array, nullptr);
    EXPECT_EQ(g_deleted, (std::vector<int>{2, 1}));
    kite::refArrayFree(&array); // null: nothing to do
}
} // namespace
