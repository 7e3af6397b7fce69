// The autorelease pool that gives every autoreleased object one release at the end of the frame,
// and the process-wide stack of pools.
#pragma once

#include <string>
#include <vector>

namespace kite
{
class Ref;

class AutoreleasePool
{
public:
    // Pushes itself onto the pool manager's stack, becoming the current pool.
    explicit AutoreleasePool(const std::string& name);
    // Clears the pool and pops it; a pool is always the top of the stack when destroyed.
    ~AutoreleasePool();

    AutoreleasePool(const AutoreleasePool&) = delete;
    AutoreleasePool& operator=(const AutoreleasePool&) = delete;

    // Takes over one of the caller's references; no retain.
    void addObject(Ref* object);
    // Releases every pending object once, in the order they were added. Objects autoreleased
    // while this runs wait for the next clear.
    void clear();

    bool contains(Ref* object) const;
    const std::string& getName() const { return _name; }
    size_t getPendingCount() const { return _managedObjects.size(); }

private:
    std::vector<Ref*> _managedObjects;
    std::string _name;
};

class PoolManager
{
public:
    // Created on first use together with the first pool, "kite autorelease pool".
    static PoolManager* getInstance();
    // Deletes every pool (releasing what they still hold) and the manager.
    static void destroyInstance();

    AutoreleasePool* getCurrentPool() const;
    bool isObjectInPools(Ref* object) const;

private:
    friend class AutoreleasePool;

    PoolManager();
    ~PoolManager();
    PoolManager(const PoolManager&) = delete;
    PoolManager& operator=(const PoolManager&) = delete;

    void push(AutoreleasePool* pool);
    void pop();

    std::vector<AutoreleasePool*> _poolStack;
};
} // namespace kite
