// Game controllers on SDL2: an event watch notes controllers coming and going as SDL reports them (on
// whatever thread pumps or attaches), and a source on the main run loop opens or drops them and posts
// the notifications there.
#include "oskit/gamecontroller/GCController.h"

#include "oskit/foundation/NSLog.h"
#include "oskit/foundation/NSNotificationCenter.h"
#include "oskit/foundation/NSRunLoop.h"

#include <SDL.h>

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>

namespace oskit
{
const std::string GCControllerDidConnectNotification = "GCControllerDidConnectNotification";
const std::string GCControllerDidDisconnectNotification = "GCControllerDidDisconnectNotification";

class GCControllerMonitor : public NSRunLoopSource
{
public:
    // Started on the main thread; lives as long as the process, as the main run loop does.
    static GCControllerMonitor* shared()
    {
        static GCControllerMonitor* monitor = []
        {
            auto* made = new GCControllerMonitor();
            made->start();
            return made;
        }();
        return monitor;
    }

    std::vector<std::shared_ptr<GCController>> connected()
    {
        std::vector<std::shared_ptr<GCController>> list;
        for (const auto& [id, controller] : _controllers)
        {
            list.push_back(controller);
        }
        return list;
    }

    void perform() override
    {
        std::deque<SDL_ControllerDeviceEvent> events;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            events.swap(_pending);
        }
        for (const SDL_ControllerDeviceEvent& event : events)
        {
            if (event.type == SDL_CONTROLLERDEVICEADDED)
            {
                // For an arrival `which` is the device index; the instance id names it from then on.
                open(event.which, true);
            }
            else
            {
                close(event.which);
            }
        }
    }

private:
    void start()
    {
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
        {
            NSLog("GameController: controllers unavailable: %s", SDL_GetError());
            return;
        }
        SDL_AddEventWatch(&GCControllerMonitor::watch, this);
        // Controllers already there are connected from the start, without a notification.
        for (int index = 0; index < SDL_NumJoysticks(); ++index)
        {
            open(index, false);
        }
        NSRunLoop::mainRunLoop()->addSource(this, NSRunLoopCommonModes);
    }

    static int watch(void* userData, SDL_Event* event)
    {
        if (event->type == SDL_CONTROLLERDEVICEADDED || event->type == SDL_CONTROLLERDEVICEREMOVED)
        {
            auto* monitor = static_cast<GCControllerMonitor*>(userData);
            {
                std::lock_guard<std::mutex> lock(monitor->_mutex);
                monitor->_pending.push_back(event->cdevice);
            }
            monitor->signal();
        }
        return 1;
    }

    void open(int index, bool notify)
    {
        if (!SDL_IsGameController(index))
        {
            return;
        }
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
        if (id < 0 || _controllers.count(id) != 0)
        {
            return;
        }
        SDL_GameController* sdlController = SDL_GameControllerOpen(index);
        if (sdlController == nullptr)
        {
            NSLog("GameController: cannot open controller %d: %s", index, SDL_GetError());
            return;
        }
        const char* name = SDL_GameControllerName(sdlController);
        std::shared_ptr<GCController> controller(
            new GCController(sdlController, id, name != nullptr ? name : ""));
        _controllers[id] = controller;
        if (notify)
        {
            NSNotificationCenter::defaultCenter().postNotificationName(GCControllerDidConnectNotification,
                                                                       controller.get());
        }
    }

    void close(int id)
    {
        const auto it = _controllers.find(id);
        if (it == _controllers.end())
        {
            return;
        }
        // Observers still get the controller they knew, now detached; it goes when the last holder
        // lets it go.
        const std::shared_ptr<GCController> controller = it->second;
        _controllers.erase(it);
        controller->_attached = false;
        NSNotificationCenter::defaultCenter().postNotificationName(GCControllerDidDisconnectNotification,
                                                                   controller.get());
    }

    std::mutex _mutex;
    std::deque<SDL_ControllerDeviceEvent> _pending;
    // Main thread only.
    std::map<int, std::shared_ptr<GCController>> _controllers;
};

std::vector<std::shared_ptr<GCController>> GCController::controllers()
{
    if (!NSThread::isMainThread())
    {
        NSLog("GameController: controllers() is for the main thread");
        return {};
    }
    return GCControllerMonitor::shared()->connected();
}

GCController::GCController(void* sdlController, int deviceId, std::string vendorName)
    : _sdlController(sdlController), _deviceId(deviceId), _vendorName(std::move(vendorName))
{
}

GCController::~GCController()
{
    SDL_GameControllerClose(static_cast<SDL_GameController*>(_sdlController));
}
} // namespace oskit
