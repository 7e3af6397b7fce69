// Game controllers: an SDL virtual controller, with no display, is announced to the engine's
// connection observer once as it connects and once as it goes, from the main run loop.
#include "kite/platform/ios/GCControllerConnectionEventHandler.h"

#include "oskit/foundation/HostClock.h"
#include "oskit/foundation/NSRunLoop.h"
#include "oskit/gamecontroller/GCController.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace kite
{
namespace
{
class GameControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Controllers must not need a screen: none is offered.
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
    }

    void TearDown() override { GCControllerConnectionEventHandler::destroyInstance(); }

    // Plugs in a virtual controller with a standard layout; answers its device index.
    static int attachVirtualController()
    {
        return SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                         SDL_CONTROLLER_BUTTON_MAX, 0);
    }

    // One turn of the main run loop, where the notices are delivered.
    static void turnMainRunLoop()
    {
        oskit::NSRunLoop::mainRunLoop()->runMode(oskit::NSDefaultRunLoopMode, oskit::HostClock::now());
    }

    struct Seen
    {
        std::vector<oskit::GCController*> connected;
        std::vector<oskit::GCController*> disconnected;
    };

    static void observe(Seen& seen)
    {
        GCControllerConnectionEventHandler::getInstance()->observerConnection(
            [&seen](oskit::GCController* controller) { seen.connected.push_back(controller); },
            [&seen](oskit::GCController* controller) { seen.disconnected.push_back(controller); });
    }
};

TEST_F(GameControllerTest, AVirtualControllerConnectsAndDisconnectsOnce)
{
    Seen seen;
    observe(seen);
    const int index = attachVirtualController();
    ASSERT_GE(index, 0) << SDL_GetError();
    // Nothing is delivered before the main run loop turns.
    EXPECT_TRUE(seen.connected.empty());
    turnMainRunLoop();
    ASSERT_EQ(seen.connected.size(), 1u);
    oskit::GCController* controller = seen.connected[0];
    ASSERT_NE(controller, nullptr);
    EXPECT_TRUE(controller->isAttached());
    EXPECT_EQ(oskit::GCController::controllers().size(), 1u);
    EXPECT_TRUE(seen.disconnected.empty());

    ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0) << SDL_GetError();
    turnMainRunLoop();
    EXPECT_EQ(seen.connected.size(), 1u);
    EXPECT_EQ(seen.disconnected, std::vector<oskit::GCController*>{controller});
    EXPECT_TRUE(oskit::GCController::controllers().empty());
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
}

TEST_F(GameControllerTest, RegisteringTwiceDeliversEachNoticeTwiceToTheLastCallbacks)
{
    Seen first;
    Seen second;
    observe(first);
    observe(second);
    const int index = attachVirtualController();
    ASSERT_GE(index, 0) << SDL_GetError();
    turnMainRunLoop();
    ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0) << SDL_GetError();
    turnMainRunLoop();

    EXPECT_TRUE(first.connected.empty());
    EXPECT_TRUE(first.disconnected.empty());
    ASSERT_EQ(second.connected.size(), 2u);
    EXPECT_EQ(second.connected[0], second.connected[1]);
    EXPECT_EQ(second.disconnected, second.connected);
}

TEST_F(GameControllerTest, AGoneObserverHearsNothing)
{
    Seen seen;
    observe(seen);
    GCControllerConnectionEventHandler::destroyInstance();
    const int index = attachVirtualController();
    ASSERT_GE(index, 0) << SDL_GetError();
    turnMainRunLoop();
    ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0) << SDL_GetError();
    turnMainRunLoop();
    EXPECT_TRUE(seen.connected.empty());
    EXPECT_TRUE(seen.disconnected.empty());
}
} // namespace
} // namespace kite
