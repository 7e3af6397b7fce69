// The autorelease pool and the pool manager's stack of pools.
#include "kite/core/base/AutoreleasePool.h"

#include "kite/core/base/Ref.h"

#include <algorithm>

namespace kite
{
namespace
{
PoolManager* s_poolManager = nullptr;
} // namespace

AutoreleasePool::AutoreleasePool(const std::string& name) : _name(name)
{
    _managedObjects.reserve(150);
    PoolManager::getInstance()->push(this);
}

AutoreleasePool::~AutoreleasePool()
{
    // A destructor run by the clear may autorelease more objects into this pool; keep clearing
    // so nothing pending is lost with the pool.
    while (!_managedObjects.empty())
    {
        clear();
    }
    PoolManager::getInstance()->pop();
}

void AutoreleasePool::addObject(Ref* object)
{
    _managedObjects.push_back(object);
}

void AutoreleasePool::clear()
{
    // Moved out before any release, so objects autoreleased by destructors running now land in
    // the fresh vector and wait for the next clear.
    std::vector<Ref*> releasing;
    releasing.swap(_managedObjects);
    for (Ref* object : releasing)
    {
        object->release();
    }
    // The main loop clears every frame: hand the storage back rather than grow a new vector each
    // time, unless those destructors already started one.
    if (_managedObjects.empty())
    {
        releasing.clear();
        _managedObjects.swap(releasing);
    }
}

bool AutoreleasePool::contains(Ref* object) const
{
    return std::find(_managedObjects.begin(), _managedObjects.end(), object) != _managedObjects.end();
}

PoolManager* PoolManager::getInstance()
{
    if (s_poolManager == nullptr)
    {
        s_poolManager = new PoolManager();
        // The pool pushes itself; the manager is already reachable, so this does not recurse.
        new AutoreleasePool("kite autorelease pool");
    }
    return s_poolManager;
}

void PoolManager::destroyInstance()
{
    delete s_poolManager;
    s_poolManager = nullptr;
}

PoolManager::PoolManager()
{
    _poolStack.reserve(10);
}

PoolManager::~PoolManager()
{
    while (!_poolStack.empty())
    {
        delete _poolStack.back();
    }
}

AutoreleasePool* PoolManager::getCurrentPool() const
{
    return _poolStack.back();
}

bool PoolManager::isObjectInPools(Ref* object) const
{
    for (const AutoreleasePool* pool : _poolStack)
    {
        if (pool->contains(object))
        {
            return true;
        }
    }
    return false;
}

void PoolManager::push(AutoreleasePool* pool)
{
    _poolStack.push_back(pool);
}

void PoolManager::pop()
{
    if (!_poolStack.empty())
    {
        _poolStack.pop_back();
    }
}
} // namespace kite
