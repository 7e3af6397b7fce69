// Game controllers (GameController framework) on SDL2's game-controller layer: the connected
// controllers, and the connect and disconnect notifications posted on the main run loop.
// Devices are found by whoever pumps SDL's events (the desktop backend, each frame); SDL's virtual
// controllers announce themselves as they are attached, so they need no pumping and no display.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace oskit
{
// Posted on the default notification centre, on the main thread, with the controller as the object.
extern const std::string GCControllerDidConnectNotification;
extern const std::string GCControllerDidDisconnectNotification;

class GCController
{
public:
    // The controllers connected now. The first call, on the main thread, starts watching for
    // controllers; later connections and disconnections are posted from the main run loop.
    static std::vector<std::shared_ptr<GCController>> controllers();

    ~GCController();
    GCController(const GCController&) = delete;
    GCController& operator=(const GCController&) = delete;

    const std::string& vendorName() const { return _vendorName; }
    // SDL's instance id of the device (stable while it stays connected).
    int deviceId() const { return _deviceId; }
    bool isAttached() const { return _attached; }

private:
    friend class GCControllerMonitor;
    GCController(void* sdlController, int deviceId, std::string vendorName);

    void* _sdlController;
    int _deviceId;
    std::string _vendorName;
    bool _attached = true;
};
} // namespace oskit
