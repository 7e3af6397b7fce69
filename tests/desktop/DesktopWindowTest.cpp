// The desktop backend in a real X window (run under Xvfb): it opens through GLX, presents the engine's
// frames, and SDL mouse and finger events reach the GL view as touches in design units, also after the
// window is resized (the screen is letterboxed, never reshaped); SDL text and keys reach a focused text
// field or the engine's text input.
#include "kite/core/events/EventDispatcher.h"
#include "kite/core/events/EventListenerKeyboard.h"
#include "kite/core/events/EventListenerTouch.h"
#include "kite/core/events/TextInputDispatcher.h"
#include "kite/core/events/Touch.h"
#include "kite/director/Director.h"
#include "kite/platform/ios/Application.h"
#include "kite/platform/ios/GLViewImpl.h"
#include "kite/platform/ios/KTEAGLView.h"
#include "kite/scene/Scene.h"
#include "oskit/backend/DesktopBackend.h"
#include "oskit/foundation/DeviceProfile.h"
#include "oskit/foundation/HostClock.h"
#include "oskit/foundation/NSBundle.h"
#include "oskit/foundation/NSRunLoop.h"
#include "oskit/quartzcore/CADisplayLink.h"
#include "oskit/uikit/UIApplication.h"
#include "oskit/uikit/UIPasteboard.h"
#include "oskit/uikit/UIScreen.h"
#include "oskit/uikit/UITextField.h"
#include "tests/support/DirectorDriver.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

// SDL keeps its D-Bus connection for the life of the process. Built in, because ctest hands these
// tests only the first variable of the suite's environment list.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer calls this by name and reads one pattern per line. The two literals join into
    // one, so the entry split at the end reads leak:libgallium.
    return "leak:libdbus-1\nleak:libX11\nleak:libSDL2\nleak:libGLX_mesa\nleak:swrast_dri\nleak:libLLVM\nleak:"
           "libgallium\n";
}

namespace kite
{
namespace
{
// The engine application: an empty scene at 1/60 s.
class Engine : public Application
{
public:
    bool applicationDidFinishLaunching() override
    {
        // The director's GL view must already be set when this runs, which Shell sees to before it
        // calls run(). With FIXED_WIDTH the screen is 800 units wide whatever its size in points,
        // which the touch tests count on.
        Director* director = Director::getInstance();
        director->setAnimationInterval(1.0f / 60.0f);
        director->getOpenGLView()->setDesignResolutionSize(800, 1280, ResolutionPolicy::FIXED_WIDTH);
        director->runWithScene(Scene::create());
        return true;
    }
    void applicationDidEnterBackground() override {}
    void applicationWillEnterForeground() override {}
};

// Puts the GL view into a window, hands it to the director and starts the engine, in that order,
// because the engine sets its design resolution on that view as it launches. The fixture reaches
// the view through eaglView.
class Shell : public oskit::UIApplicationDelegate
{
public:
    bool didFinishLaunchingWithOptions(oskit::UIApplication&, const oskit::NSDictionary&) override
    {
        window = std::make_shared<oskit::UIWindow>();
        window->initWithFrame(oskit::UIScreen::mainScreen().bounds());
        eaglView = KTEAGLView::viewWithFrame(oskit::UIScreen::mainScreen().bounds(), "EAGLColorFormatRGBA8",
                                             GL_DEPTH24_STENCIL8_OES);
        if (!eaglView)
        {
            return false;
        }
        eaglView->setMultipleTouchEnabled(true);
        window->addSubview(eaglView);
        window->makeKeyAndVisible();
        Director::getInstance()->setGLView(GLViewImpl::createWithEAGLView(eaglView));
        engine.run();
        return true;
    }
    Engine engine;
    std::shared_ptr<oskit::UIWindow> window;
    std::shared_ptr<KTEAGLView> eaglView;
};

// Launches Shell on a real backend before a test and records the touches that reach the engine.
// The push methods only queue SDL events; nothing is delivered until runFor or runUntil turns the
// main loop. Without a display the test is skipped, and TearDown, which gtest still calls, finds
// desktop null and leaves the engine alone.
class DesktopWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!oskit::DesktopBackend::displayAvailable())
        {
            GTEST_SKIP() << "no X display (the suite runs this test under xvfb-run when it is installed)";
        }
        test::setGLTestEnvironment();
        auto made = std::make_unique<oskit::DesktopBackend>();
        std::string error;
        ASSERT_TRUE(made->open({}, &error)) << error;
        // Taken while made still owns the backend: launch() below takes it over, and made is empty
        // after that. The same goes for shellView. Both pointers are borrowed and are good until
        // TearDown.
        desktop = made.get();
        test::keepGLDriverLoaded();
        auto shell = std::make_unique<Shell>();
        shellView = shell.get();
        ASSERT_NE(oskit::UIApplication::launch(std::move(shell), std::move(made), &error), nullptr) << error;
        ASSERT_NE(shellView->eaglView, nullptr);

        auto* listener = EventListenerTouchAllAtOnce::create();
        // Makes one callback per phase that notes b, m or e with the touch's identity and its
        // place in design units, measured from the top left as SDL does. Several touches in one
        // call give several entries.
        auto record = [this](char phase)
        {
            return [this, phase](const std::vector<Touch*>& touches, Event*)
            {
                for (Touch* touch : touches)
                {
                    seen.push_back({phase, touch->getId(), touch->getLocationInView()});
                }
            };
        };
        listener->onTouchesBegan = record('b');
        listener->onTouchesMoved = record('m');
        listener->onTouchesEnded = record('e');
        Director::getInstance()->getEventDispatcher()->addEventListenerWithFixedPriority(listener, 1);
    }

    void TearDown() override
    {
        if (desktop != nullptr)
        {
            // The director goes first, while the application, which was handed the backend and the
            // shell, still stands.
            test::destroyDirectorForTests();
            oskit::UIApplication::tearDown();
        }
    }

    void runFor(double seconds)
    {
        oskit::NSRunLoop::mainRunLoop()->runUntilDate(oskit::HostClock::now() + seconds);
    }

    // Turns of the main loop until the condition holds, for at most 5 s; whether it came to hold.
    bool runUntil(const std::function<bool()>& holds)
    {
        const double limit = oskit::HostClock::now() + 5.0;
        while (!holds() && oskit::HostClock::now() < limit)
        {
            oskit::NSRunLoop::mainRunLoop()->runMode(oskit::NSDefaultRunLoopMode,
                                                     oskit::HostClock::now() + 0.05);
        }
        // Asked once more, so that a condition met in the last turn still counts.
        return holds();
    }

    void pushMouse(Uint32 type, int x, int y)
    {
        SDL_Event event{};
        event.type = type;
        // SDL_Event is a union, so just the member that belongs to the type may be filled. The
        // left button is marked as held during a motion, which makes it a drag.
        if (type == SDL_MOUSEMOTION)
        {
            event.motion.windowID = SDL_GetWindowID(desktop->window());
            event.motion.x = x;
            event.motion.y = y;
            event.motion.state = SDL_BUTTON_LMASK;
        }
        else
        {
            event.button.windowID = SDL_GetWindowID(desktop->window());
            event.button.button = SDL_BUTTON_LEFT;
            event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
            event.button.x = x;
            event.button.y = y;
        }
        SDL_PushEvent(&event);
    }

    void pushFinger(Uint32 type, SDL_FingerID finger, float x, float y)
    {
        SDL_Event event{};
        event.type = type;
        event.tfinger.touchId = 1;
        event.tfinger.fingerId = finger;
        // Finger positions are fractions of the window from 0 to 1, unlike the mouse's window
        // coordinates: 0.25 across is 200 of the 800 design units.
        event.tfinger.x = x;
        event.tfinger.y = y;
        event.tfinger.pressure = 1;
        event.tfinger.windowID = SDL_GetWindowID(desktop->window());
        SDL_PushEvent(&event);
    }

    void pushText(const char* text)
    {
        SDL_Event event{};
        event.type = SDL_TEXTINPUT;
        event.text.windowID = SDL_GetWindowID(desktop->window());
        // The event holds a fixed array, and SDL_strlcpy cuts longer text to fit and ends it with
        // a zero.
        SDL_strlcpy(event.text.text, text, sizeof(event.text.text));
        SDL_PushEvent(&event);
    }

    // Sends text still being composed, which a later call replaces; an empty string ends the
    // composition.
    void pushComposition(const char* text)
    {
        SDL_Event event{};
        event.type = SDL_TEXTEDITING;
        event.edit.windowID = SDL_GetWindowID(desktop->window());
        SDL_strlcpy(event.edit.text, text, sizeof(event.edit.text));
        SDL_PushEvent(&event);
    }

    void pushKey(SDL_Keycode key, Uint32 type = SDL_KEYDOWN, Uint8 repeat = 0)
    {
        SDL_Event event{};
        event.type = type;
        event.key.windowID = SDL_GetWindowID(desktop->window());
        event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.key.repeat = repeat;
        event.key.keysym.sym = key;
        SDL_PushEvent(&event);
    }

    struct Seen
    {
        char phase;
        int id;
        Vec2 location;
    };
    oskit::DesktopBackend* desktop = nullptr;
    Shell* shellView = nullptr;
    std::vector<Seen> seen;
};

TEST_F(DesktopWindowTest, OpensThroughGLXAndPresentsFramesOnThePortraitScreen)
{
    EXPECT_TRUE(oskit::DesktopBackend::currentContextIsGLX());
    const auto& profile = oskit::DeviceProfile::current();
    // Compares the ratio with 800:1280 by cross-multiplying, free of rounding: 400 by 640 gives
    // 512000 on both sides.
    EXPECT_EQ(profile.screenWidth * 1280, profile.screenHeight * 800);
    EXPECT_GE(desktop->presentedFrameCount(), 1); // the layout pass
    runFor(0.25);
    // A quarter of a second at 1/60 s is about 15 frames; asking for more than 5 leaves room for a
    // slow renderer.
    EXPECT_GT(desktop->presentedFrameCount(), 5);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(DesktopWindowTest, MouseAndFingersReachTheGLViewInDesignUnits)
{
    // Design units per screen point: 2 on a screen 400 wide, where a click at x 200 should arrive
    // as 400. This relies on the window opening at the screen's size.
    const double units = 800.0 / oskit::DeviceProfile::current().screenWidth;
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(desktop->window(), &width, &height);
    pushMouse(SDL_MOUSEBUTTONDOWN, width / 2, height / 4);
    pushMouse(SDL_MOUSEMOTION, width / 2 + 10, height / 4);
    pushMouse(SDL_MOUSEBUTTONUP, width / 2 + 10, height / 4);
    pushFinger(SDL_FINGERDOWN, 5, 0.25f, 0.5f);
    pushFinger(SDL_FINGERUP, 5, 0.25f, 0.5f);
    runFor(0.1);

    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(std::string({seen[0].phase, seen[1].phase, seen[2].phase, seen[3].phase, seen[4].phase}),
              "bmebe");
    EXPECT_NEAR(seen[0].location.x, width / 2 * units, 0.01);
    EXPECT_NEAR(seen[0].location.y, height / 4 * units, 0.01);
    EXPECT_NEAR(seen[1].location.x, (width / 2 + 10) * units, 0.01);
    EXPECT_NEAR(seen[3].location.x, 200.0, 0.5);
    EXPECT_NEAR(seen[3].location.y, height / 2 * units, 0.5);
    // The mouse and the finger are two touches, each keeping its identity for its life.
    EXPECT_EQ(seen[0].id, seen[2].id);
    EXPECT_EQ(seen[3].id, seen[4].id);
}

// Hidden as minimised, the window's app goes to the background; shown again, it comes back. Waiting
// for the window's events, the loop hears each change without polling.
TEST_F(DesktopWindowTest, HidingTheWindowSendsTheAppToTheBackgroundAndShowingItBringsItBack)
{
    oskit::UIApplication* application = oskit::UIApplication::sharedApplication();
    ASSERT_EQ(application->applicationState(), oskit::UIApplicationState::Active);
    runFor(0.2); // the window's own events from its first showing
    SDL_HideWindow(desktop->window());
    runFor(0.2);
    EXPECT_EQ(application->applicationState(), oskit::UIApplicationState::Background);
    SDL_ShowWindow(desktop->window());
    runFor(0.2);
    EXPECT_EQ(application->applicationState(), oskit::UIApplicationState::Active);
}

// A hidden window's display has no refreshes, so display links are not called and the loop sleeps in
// the window system's wait; shown again, the engine draws on the first refresh after it comes back.
TEST_F(DesktopWindowTest, AHiddenWindowHasNoRefreshesAndDrawsAgainOnTheFirstAfterItShows)
{
    oskit::UIApplication* application = oskit::UIApplication::sharedApplication();
    int refreshes = 0;
    // The callback counts into a local by reference, so the link has to be invalidated before the
    // test returns.
    const auto link =
        oskit::CADisplayLink::displayLinkWithTarget([&refreshes](oskit::CADisplayLink&) { ++refreshes; });
    link->addToRunLoop(oskit::NSRunLoop::mainRunLoop(), oskit::NSDefaultRunLoopMode);
    runFor(0.2);
    EXPECT_GT(refreshes, 0);

    SDL_HideWindow(desktop->window());
    ASSERT_TRUE(
        runUntil([&] { return application->applicationState() == oskit::UIApplicationState::Background; }));
    // Counted from here, after the background state is seen, so refreshes from before the hiding
    // took effect don't spoil the zero.
    refreshes = 0;
    const int presented = desktop->presentedFrameCount();
    runFor(0.25);
    EXPECT_EQ(refreshes, 0);
    EXPECT_EQ(desktop->presentedFrameCount(), presented);

    SDL_ShowWindow(desktop->window());
    ASSERT_TRUE(
        runUntil([&] { return application->applicationState() == oskit::UIApplicationState::Active; }));
    refreshes = 0;
    ASSERT_TRUE(runUntil([&] { return desktop->presentedFrameCount() > presented; }));
    // The engine's link and this one may tick in either order within the same refresh.
    EXPECT_LE(refreshes, 2);
    link->invalidate();
}

TEST_F(DesktopWindowTest, TheWindowIsTitledWithTheBundlesDisplayName)
{
    const std::optional<oskit::NSObject> name =
        oskit::NSBundle::mainBundle().objectForInfoDictionaryKey("CFBundleDisplayName");
    ASSERT_TRUE(name && name->isString());
    EXPECT_EQ(std::string(SDL_GetWindowTitle(desktop->window())), name->string());
}

TEST_F(DesktopWindowTest, AResizedWindowLetterboxesTheSameScreen)
{
    const Size frame = Director::getInstance()->getOpenGLView()->getFrameSize();
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(desktop->window(), &width, &height);
    // Just the width doubles. A window of 400 by 640 becomes 800 by 640; the screen stays 400 wide
    // in the middle with bars of 200 on both sides. x = 2 then lies in the left bar, and the click
    // at (400, 320) is the design point (400, 640).
    SDL_SetWindowSize(desktop->window(), width * 2, height);
    runFor(0.2);
    // Read back, because the window system may grant another size than the one asked for.
    SDL_GetWindowSize(desktop->window(), &width, &height);
    EXPECT_EQ(Director::getInstance()->getOpenGLView()->getFrameSize(), frame);

    // The middle of the window is the middle of the screen; the bars beside it take no touches.
    pushMouse(SDL_MOUSEBUTTONDOWN, 2, height / 2);
    pushMouse(SDL_MOUSEBUTTONUP, 2, height / 2);
    pushMouse(SDL_MOUSEBUTTONDOWN, width / 2, height / 2);
    pushMouse(SDL_MOUSEBUTTONUP, width / 2, height / 2);
    // Turned on before the loop runs, so that a frame presented below is there for lastFrame().
    desktop->setKeepsFrames(true);
    const int presented = desktop->presentedFrameCount();
    runFor(0.1);
    EXPECT_GT(desktop->presentedFrameCount(), presented);
    // Four events went in, but the two in the bar must leave no trace.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NEAR(seen[0].location.x, 400.0, 2.0);
    EXPECT_NEAR(seen[0].location.y, 640.0, 2.0);

    // Kept for looking at: the portrait screen between two bars.
    std::string error;
    EXPECT_TRUE(desktop->lastFrame().writePNG(KITE_BINARY_DIR "/desktop-window.png", &error)) << error;
    EXPECT_EQ(desktop->lastFrame().width, width);
}

// Logs what reaches the engine in order of arrival, with "<" standing for a deletion, so one
// comparison checks content and order together.
class TypedText : public TextInputDelegate
{
public:
    void insertText(const char* text, size_t len) override { typed.push_back(std::string(text, len)); }
    void deleteBackward() override { typed.push_back("<"); }
    std::vector<std::string> typed;
};

TEST_F(DesktopWindowTest, TypedTextReachesTheEngineOrAFocusedTextFieldAndATapOnTheGameResignsTheField)
{
    TypedText engineText;
    TextInputDispatcher::getInstance()->addDelegate(&engineText);
    TextInputDispatcher::getInstance()->attachDelegateWithIME(&engineText);
    EXPECT_FALSE(SDL_IsTextInputActive());

    // Being attached isn't enough to receive text: SDL's text input starts when the keyboard is
    // asked for.
    Director::getInstance()->getOpenGLView()->setIMEKeyboardState(true);
    EXPECT_TRUE(SDL_IsTextInputActive());
    pushText("hi");
    // Backspace and Return come as keys, not as text; the engine gets them as a deletion and as
    // "\n".
    pushKey(SDLK_BACKSPACE);
    pushKey(SDLK_RETURN);
    runFor(0.1);
    EXPECT_EQ(engineText.typed, (std::vector<std::string>{"hi", "<", "\n"}));
    // Closed first, so that the active state seen below is due to the field.
    Director::getInstance()->getOpenGLView()->setIMEKeyboardState(false);
    EXPECT_FALSE(SDL_IsTextInputActive());

    auto field = std::make_shared<oskit::UITextField>();
    field->initWithFrame(oskit::CGRectMake(10, 10, 150, 30));
    shellView->eaglView->addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_TRUE(SDL_IsTextInputActive());
    pushText("abc");
    pushComposition("x");
    runFor(0.1);
    EXPECT_EQ(field->text(), "abcx");
    EXPECT_TRUE(field->markedTextRange());
    // The empty composition takes the marked "x" away again, leaving "abc", and Backspace then
    // makes it "ab".
    pushComposition("");
    pushKey(SDLK_BACKSPACE);
    runFor(0.1);
    EXPECT_EQ(field->text(), "ab");
    EXPECT_EQ(engineText.typed.size(), 3u) << "the field's text never reaches the engine";

    int width = 0;
    int height = 0;
    SDL_GetWindowSize(desktop->window(), &width, &height);
    // Well below the field, which ends 40 points from the top, so the tap lands on the game view.
    pushMouse(SDL_MOUSEBUTTONDOWN, width / 2, height * 3 / 4);
    pushMouse(SDL_MOUSEBUTTONUP, width / 2, height * 3 / 4);
    runFor(0.1);
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_FALSE(SDL_IsTextInputActive());
    EXPECT_FALSE(seen.empty()) << "the tap itself still reaches the game";
    // The dispatcher was given the address of a local, so it must let go of it before the test
    // returns.
    TextInputDispatcher::getInstance()->removeDelegate(&engineText);
}

TEST_F(DesktopWindowTest, EscapeReachesTheEngineAsTheBackKeyPressedThenReleased)
{
    std::vector<std::pair<char, int>> keys;
    auto* listener = EventListenerKeyboard::create();
    listener->onKeyPressed = [&keys](EventKeyboard::KeyCode code, Event*)
    { keys.emplace_back('p', static_cast<int>(code)); };
    listener->onKeyReleased = [&keys](EventKeyboard::KeyCode code, Event*)
    { keys.emplace_back('r', static_cast<int>(code)); };
    Director::getInstance()->getEventDispatcher()->addEventListenerWithFixedPriority(listener, 1);

    pushKey(SDLK_ESCAPE);
    // Four events give two entries: the repeated press is dropped, and the "a" after it leaves no
    // entry.
    pushKey(SDLK_ESCAPE, SDL_KEYDOWN, 1);
    pushKey(SDLK_a);
    pushKey(SDLK_ESCAPE, SDL_KEYUP);
    runFor(0.1);
    EXPECT_EQ(keys, (std::vector<std::pair<char, int>>{{'p', 6}, {'r', 6}}))
        << "held down, Escape repeats nothing";

    // Also while a text field holds the keyboard: the field does not take the key, the game does.
    keys.clear();
    auto field = std::make_shared<oskit::UITextField>();
    field->initWithFrame(oskit::CGRectMake(10, 10, 150, 30));
    shellView->eaglView->addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    pushKey(SDLK_ESCAPE);
    pushKey(SDLK_ESCAPE, SDL_KEYUP);
    runFor(0.1);
    EXPECT_EQ(keys, (std::vector<std::pair<char, int>>{{'p', 6}, {'r', 6}}));
    EXPECT_EQ(field->text(), "");
    // The listener's callbacks write into the local keys by reference, so it is removed before
    // keys goes away.
    Director::getInstance()->getEventDispatcher()->removeEventListener(listener);
}
TEST_F(DesktopWindowTest, TextCopiedInTheProgramIsOnTheDesktopsClipboard)
{
    oskit::UIPasteboard::generalPasteboard().setString("Check out https://qblt.example/get");
    // Asks SDL directly instead of the pasteboard that was written, which shows that the text
    // reached the desktop's side. The returned copy is the caller's to release with SDL_free.
    char* text = SDL_GetClipboardText();
    EXPECT_STREQ(text, "Check out https://qblt.example/get");
    SDL_free(text);
    EXPECT_EQ(oskit::UIPasteboard::generalPasteboard().string(), "Check out https://qblt.example/get");
}
} // namespace
} // namespace kite
