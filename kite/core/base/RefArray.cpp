// kite::RefArray: the growable C array of retained objects used by the scheduler and action manager.
#include "kite/core/base/RefArray.h"

#include "kite/core/Log.h"
#include "kite/core/base/Ref.h"

#include <cstdlib>
#include <cstring>

namespace kite
{
namespace
{
// The array is updated only once realloc has succeeded. On failure the old block stays valid, so
// items, capacity and the stored objects are unchanged.
bool growTo(RefArray* array, int64_t capacity)
{
    void* items = std::realloc(array->items, static_cast<size_t>(capacity) * sizeof(Ref*));
    if (items == nullptr)
    {
        log("RefArray: cannot grow to %lld items", static_cast<long long>(capacity));
        return false;
    }
    array->items = static_cast<Ref**>(items);
    array->capacity = capacity;
    return true;
}
} // namespace

RefArray* refArrayCreate(unsigned int capacity)
{
    if (capacity == 0)
    {
        // Growth works by doubling, and doubling zero would stay at zero, so a capacity of 0 is
        // replaced.
        capacity = 7;
    }
    auto* array = static_cast<RefArray*>(std::malloc(sizeof(RefArray)));
    if (array == nullptr)
    {
        return nullptr;
    }
    array->items = static_cast<Ref**>(std::calloc(capacity, sizeof(Ref*)));
    if (array->items == nullptr)
    {
        std::free(array);
        return nullptr;
    }
    array->count = 0;
    array->capacity = capacity;
    return array;
}

void refArrayFree(RefArray** array)
{
    if (array == nullptr || *array == nullptr)
    {
        return;
    }
    // Must come before the slots are freed, because it reads each stored pointer to release it.
    refArrayRemoveAll(*array);
    std::free((*array)->items);
    std::free(*array);
    *array = nullptr;
}

void refArrayRemoveAll(RefArray* array)
{
    // The count is read again on each turn, so objects that a destructor appends meanwhile are
    // released too. Objects go from last to first.
    while (array->count > 0)
    {
        // Count first: a release may run a destructor that looks at this array.
        Ref* last = array->items[--array->count];
        if (last != nullptr)
        {
            last->release();
        }
    }
}

void refArrayDoubleCapacity(RefArray* array)
{
    growTo(array, array->capacity * 2);
}

void refArrayEnsureExtraCapacity(RefArray* array, int64_t extra)
{
    // Doubles until the extra items fit: with capacity 7, count 6 and extra 10, it goes 7, 14, 28
    // to hold 16. If a step fails, the capacity reached so far is kept and the caller gets no
    // result to check.
    while (array->capacity < array->count + extra)
    {
        if (!growTo(array, array->capacity * 2))
        {
            return;
        }
    }
}

// Compares addresses, not contents, and returns the first match. A null array gives -1, so
// refArrayContains reports false for it.
ssize_t refArrayIndexOf(const RefArray* array, const Ref* object)
{
    if (array == nullptr)
    {
        return -1;
    }
    for (int64_t i = 0; i < array->count; ++i)
    {
        if (array->items[i] == object)
        {
            return static_cast<ssize_t>(i);
        }
    }
    return -1;
}

bool refArrayContains(const RefArray* array, const Ref* object)
{
    return refArrayIndexOf(array, object) != -1;
}

void refArrayAppend(RefArray* array, Ref* object)
{
    // Callers are meant to make room first; grow anyway rather than write past the slots.
    if (array->count >= array->capacity && !growTo(array, array->capacity * 2))
    {
        return;
    }
    // Retained only once a slot is certain, so a failed growth leaves the object's count
    // untouched. The object must not be null.
    object->retain();
    array->items[array->count++] = object;
}

// Keeps the order of the remaining items. With releaseObject false the array's reference is not
// dropped, and the caller becomes responsible for it.
void refArrayRemoveAt(RefArray* array, int64_t index, bool releaseObject)
{
    if (index < 0 || index >= array->count)
    {
        log("refArrayRemoveAt: index %lld out of range", static_cast<long long>(index));
        return;
    }
    Ref* object = array->items[index];
    --array->count;
    // The count is already lowered, so this is the number of items behind the gap: removing index
    // 1 of 5 leaves a count of 4 and moves 3 items down.
    const int64_t following = array->count - index;
    if (following > 0)
    {
        std::memmove(&array->items[index], &array->items[index + 1],
                     static_cast<size_t>(following) * sizeof(Ref*));
    }
    // Released after the slot is closed, so a destructor sees a consistent array.
    if (releaseObject && object != nullptr)
    {
        object->release();
    }
}
} // namespace kite
