// kite::Ref, the intrusive reference count every long-lived engine and game object derives from.
#pragma once

#include <cstdint>

namespace kite
{
class Ref;

// Hooks a script engine installs to hear about object lifetimes. Both are null while no script
// engine is installed, and then retain/release/destruction cost nothing extra.
struct RefScriptHooks
{
    // Called by release() when the count is about to drop to zero, before the object is deleted.
    void (*willDelete)(Ref* object) = nullptr;
    // Called by ~Ref() for every object being destroyed.
    void (*destroyed)(Ref* object) = nullptr;
};

// Installs (or, with default-constructed hooks, removes) the script engine's lifetime hooks.
void setRefScriptHooks(const RefScriptHooks& hooks);
const RefScriptHooks& getRefScriptHooks();

class Ref
{
public:
    // Adds one owner.
    void retain();
    // Drops one owner; the object deletes itself inside the call when that was the last one.
    void release();
    // Hands one owner to the current autorelease pool, which releases it at the end of the frame.
    // Returns the object itself so a factory can autorelease and return in one step.
    Ref* autorelease();

    unsigned int getReferenceCount() const { return _referenceCount; }
    // Unique per object for the whole run, starting at 1.
    unsigned int getObjectId() const { return _objectId; }

    virtual ~Ref();

    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;

protected:
    Ref();

    unsigned int _referenceCount;
    unsigned int _objectId;

public:
    // Script-binding state; only an installed script engine reads or writes these.
    int _scriptId = 0;
    void* _scriptObject = nullptr;
    bool _rooted = false;
};
} // namespace kite
