// The engine's process-wide observer of game controllers being connected and disconnected: a
// controller layer registers two callbacks and hears of each controller that comes or goes.
#pragma once

#include "oskit/foundation/NSNotificationCenter.h"
#include "oskit/gamecontroller/GCController.h"

#include <functional>
#include <mutex>

namespace kite
{
class GCControllerConnectionEventHandler
{
public:
    using ControllerBlock = std::function<void(oskit::GCController* controller)>;

    static GCControllerConnectionEventHandler* getInstance();
    static void destroyInstance();

    // Stores both callbacks and registers for the connect and disconnect notifications of any
    // sender. Each call registers again, so after two calls every notification comes twice, to the
    // callbacks stored last.
    void observerConnection(ControllerBlock connectionBlock, ControllerBlock disconnectionBlock);

    void onControllerConnected(const oskit::NSNotification& notification);
    void onControllerDisconnected(const oskit::NSNotification& notification);

    ~GCControllerConnectionEventHandler();
    GCControllerConnectionEventHandler(const GCControllerConnectionEventHandler&) = delete;
    GCControllerConnectionEventHandler& operator=(const GCControllerConnectionEventHandler&) = delete;

private:
    GCControllerConnectionEventHandler() = default;

    // The callbacks are read and replaced as one, from any thread.
    std::mutex _blocksMutex;
    ControllerBlock _connectionBlock;
    ControllerBlock _disconnectionBlock;
};
} // namespace kite
