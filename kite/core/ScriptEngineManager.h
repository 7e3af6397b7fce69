// The holder of the script engine that reference counting, nodes and actions notify. No script
// engine exists in this program, so the holder stays empty and every hook reports "not handled".
#pragma once

namespace kite
{
class Ref;
class Node;
class Action;

// Node event codes the hooks carry.
enum
{
    kNodeOnEnter = 0,
    kNodeOnExit = 1,
    kNodeOnEnterTransitionDidFinish = 2,
    kNodeOnExitTransitionDidStart = 3,
    kNodeOnCleanup = 4,
};

class ScriptEngineManager
{
public:
    static ScriptEngineManager* getInstance();
    static void destroyInstance();

    // Whether a script engine is installed; never in this program.
    bool hasScriptEngine() const { return false; }

    // Hooks of reference counting: an object being destroyed, and a release that reaches zero.
    static void onObjectDestroyed(Ref* object);
    static void onLastRelease(Ref* object);

    static bool sendNodeEventOrStop(Node* node, int action);
    static bool sendNodeEvent(Node* node, int action);
    static void sendNodeEventDirect(Node* node, int action);
    static bool sendActionEvent(Action* action, int actionCode, void* param);

private:
    ScriptEngineManager() = default;
};
} // namespace kite
