// The game-controller connection observer: two callbacks fed from the notification centre.
#include "kite/platform/ios/GCControllerConnectionEventHandler.h"

#include <new>

namespace kite
{
namespace
{
// Passes controller connect and disconnect notifications on to two stored callbacks. One lazily
// made instance registers itself with the notification centre, and its destructor unregisters it.
// After destroyInstance, the next getInstance makes a fresh object that has no callbacks until
// observerConnection is called again.
GCControllerConnectionEventHandler* s_instance = nullptr;
}

GCControllerConnectionEventHandler* GCControllerConnectionEventHandler::getInstance()
{
    if (s_instance == nullptr)
    {
        s_instance = new (std::nothrow) GCControllerConnectionEventHandler();
    }
    return s_instance;
}

void GCControllerConnectionEventHandler::destroyInstance()
{
    delete s_instance;
    s_instance = nullptr;
}

void GCControllerConnectionEventHandler::observerConnection(ControllerBlock connectionBlock,
                                                            ControllerBlock disconnectionBlock)
{
    {
        // Released before registering, so a notification handled on this thread during
        // registration can take the mutex, which is not recursive.
        std::lock_guard<std::mutex> lock(_blocksMutex);
        _connectionBlock = std::move(connectionBlock);
        _disconnectionBlock = std::move(disconnectionBlock);
    }
    // Controllers are announced only once the framework watches for them.
    oskit::GCController::controllers();
    oskit::NSNotificationCenter& center = oskit::NSNotificationCenter::defaultCenter();
    center.addObserver(this, oskit::GCControllerDidConnectNotification, nullptr,
                       [this](const oskit::NSNotification& notification)
                       { onControllerConnected(notification); });
    center.addObserver(this, oskit::GCControllerDidDisconnectNotification, nullptr,
                       [this](const oskit::NSNotification& notification)
                       { onControllerDisconnected(notification); });
}

void GCControllerConnectionEventHandler::onControllerConnected(const oskit::NSNotification& notification)
{
    // Copied under the lock and run outside it: a callback that calls observerConnection would
    // otherwise deadlock.
    ControllerBlock block;
    {
        std::lock_guard<std::mutex> lock(_blocksMutex);
        block = _connectionBlock;
    }
    if (block)
    {
        block(static_cast<oskit::GCController*>(const_cast<void*>(notification.object)));
    }
}

void GCControllerConnectionEventHandler::onControllerDisconnected(const oskit::NSNotification& notification)
{
    // Copied out for the same reason as on connection.
    ControllerBlock block;
    {
        std::lock_guard<std::mutex> lock(_blocksMutex);
        block = _disconnectionBlock;
    }
    if (block)
    {
        block(static_cast<oskit::GCController*>(const_cast<void*>(notification.object)));
    }
}

GCControllerConnectionEventHandler::~GCControllerConnectionEventHandler()
{
    // Comes first because the registered handlers capture this object and must not be called once
    // its members go.
    oskit::NSNotificationCenter::defaultCenter().removeObserver(this);
    std::lock_guard<std::mutex> lock(_blocksMutex);
    _connectionBlock = nullptr;
    _disconnectionBlock = nullptr;
}
} // namespace kite
