// The empty script-engine holder: the hooks exist for their callers and change nothing.
#include "kite/core/ScriptEngineManager.h"

#include "kite/core/base/Ref.h"

namespace kite
{
namespace
{
ScriptEngineManager* s_instance = nullptr;
}

ScriptEngineManager* ScriptEngineManager::getInstance()
{
    if (!s_instance)
    {
        s_instance = new ScriptEngineManager();
        // Reference counting reports dying objects here while the holder exists.
        RefScriptHooks hooks;
        hooks.willDelete = &ScriptEngineManager::onLastRelease;
        hooks.destroyed = &ScriptEngineManager::onObjectDestroyed;
        setRefScriptHooks(hooks);
    }
    return s_instance;
}

void ScriptEngineManager::destroyInstance()
{
    if (s_instance)
    {
        setRefScriptHooks(RefScriptHooks());
        delete s_instance;
        s_instance = nullptr;
    }
}

void ScriptEngineManager::onObjectDestroyed(Ref*) {}

void ScriptEngineManager::onLastRelease(Ref*) {}

bool ScriptEngineManager::sendNodeEventOrStop(Node*, int)
{
    return false;
}

bool ScriptEngineManager::sendNodeEvent(Node*, int)
{
    return false;
}

void ScriptEngineManager::sendNodeEventDirect(Node*, int) {}

bool ScriptEngineManager::sendActionEvent(Action*, int, void*)
{
    return false;
}
} // namespace kite
