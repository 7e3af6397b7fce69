// kite::RefArray, the plain growable array of retained objects behind the scheduler's timers and the
// action manager's action lists.
#pragma once

#include <cstdint>
#include <sys/types.h>

namespace kite
{
class Ref;

struct RefArray
{
    int64_t count;    // items in use
    int64_t capacity; // item slots
    Ref** items;      // capacity slots from the C allocator
};

// A new array with the capacity (7 when 0 is asked for) and zeroed slots; null when out of memory.
RefArray* refArrayCreate(unsigned int capacity);
// Releases the items, frees the array and nulls the owner's pointer. Does nothing for null.
void refArrayFree(RefArray** array);
// Releases the items last first.
void refArrayRemoveAll(RefArray* array);
void refArrayDoubleCapacity(RefArray* array);
// Doubles the capacity until extra more items fit.
void refArrayEnsureExtraCapacity(RefArray* array, int64_t extra);
// Index of the first slot holding the object, -1 when absent.
ssize_t refArrayIndexOf(const RefArray* array, const Ref* object);
bool refArrayContains(const RefArray* array, const Ref* object);
// Retains and stores the object at the end. Callers make room first (refArrayEnsureExtraCapacity);
// appending to a full array grows it rather than writing past the slots.
void refArrayAppend(RefArray* array, Ref* object);
// Removes the slot at the index, releasing its object when releaseObject is set, and closes the gap.
void refArrayRemoveAt(RefArray* array, int64_t index, bool releaseObject);
} // namespace kite
