// Reference counting for kite::Ref and the script engine's lifetime hooks.
#include "kite/core/base/Ref.h"

#include "kite/core/base/AutoreleasePool.h"

namespace kite
{
namespace
{
// Incremented before use, so the first object gets id 1. Engine-thread only, like the counts.
unsigned int s_lastObjectId = 0;
RefScriptHooks s_scriptHooks;
} // namespace

void setRefScriptHooks(const RefScriptHooks& hooks)
{
    s_scriptHooks = hooks;
}

const RefScriptHooks& getRefScriptHooks()
{
    return s_scriptHooks;
}

Ref::Ref() : _referenceCount(1), _objectId(++s_lastObjectId) {}

Ref::~Ref()
{
    if (s_scriptHooks.destroyed != nullptr)
    {
        s_scriptHooks.destroyed(this);
    }
}

void Ref::retain()
{
    ++_referenceCount;
}

void Ref::release()
{
    // The test is on the count before the decrement: only the last owner deletes.
    const unsigned int previous = _referenceCount--;
    if (previous == 1)
    {
        if (s_scriptHooks.willDelete != nullptr)
        {
            s_scriptHooks.willDelete(this);
        }
        delete this;
    }
}

Ref* Ref::autorelease()
{
    PoolManager::getInstance()->getCurrentPool()->addObject(this);
    return this;
}
} // namespace kite
