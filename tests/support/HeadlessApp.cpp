// The launched headless program of tests that reach the engine through the native views.
#include "tests/support/HeadlessApp.h"

#include "kite/director/Director.h"
#include "kite/platform/ios/Application.h"
#include "kite/platform/ios/GLViewImpl.h"
#include "kite/platform/ios/KTEAGLView.h"
#include "kite/scene/Layer.h"
#include "kite/scene/Scene.h"
#include "oskit/foundation/HostClock.h"
#include "oskit/foundation/NSFileManager.h"
#include "oskit/foundation/NSRunLoop.h"
#include "oskit/foundation/NSUserDefaults.h"
#include "oskit/uikit/UIApplication.h"
#include "oskit/uikit/UIScreen.h"
#include "tests/support/DirectorDriver.h"

namespace kite::test
{
// Starts an engine program on a headless backend before a test and takes it down afterwards. SetUp
// builds the engine object, opens a backend and passes a shell delegate and that backend to
// UIApplication::launch. The delegate makes the window and EAGL view, gives the director a GL view
// over it and then calls run() on the engine. Window, view and scene come back to the fixture
// through pointers to its own members. Tests then drive the main run loop with runFor and read
// frames from the backend.
class HeadlessEngineApplication : public Application
{
public:
    explicit HeadlessEngineApplication(HeadlessAppTest* test, Scene** scene, double width)
        : _scene(scene), _width(width)
    {
        (void)test;
    }
    void initGLContextAttrs() override
    {
        GLContextAttrs attrs{8, 8, 8, 8, 24, 8, 0};
        GLView::setGLContextAttrs(attrs);
    }
    bool applicationDidFinishLaunching() override
    {
        Director* director = Director::getInstance();
        director->setAnimationInterval(1.0f / 60.0f);
        director->setProjection(Director::Projection::_2D);
        const float w = static_cast<float>(_width);
        // At the default width of 400 this gives a 400 x 640 design, the shape of the default
        // screen. A test overriding the height alone keeps this 1.6 ratio.
        const float h = static_cast<float>(_width * 1.6);
        // Dereferences the director's view unchecked, so setGLView has to come first.
        director->getOpenGLView()->setDesignResolutionSize(w, h, ResolutionPolicy::FIXED_WIDTH);
        *_scene = Scene::create();
        (*_scene)->addChild(LayerColor::createWithColorAndSize(Color4B(40, 90, 70, 255), w, h));
        director->runWithScene(*_scene);
        return true;
    }
    void applicationDidEnterBackground() override { Director::getInstance()->stopAnimation(); }
    void applicationWillEnterForeground() override { Director::getInstance()->startAnimation(); }

private:
    // Points at the fixture's scene member, which is null until launch fills it.
    Scene** _scene;
    double _width;
};

namespace
{
class Shell : public oskit::UIApplicationDelegate
{
public:
    Shell(std::shared_ptr<oskit::UIWindow>* window, std::shared_ptr<KTEAGLView>* view)
        : _window(window), _view(view)
    {
    }
    bool didFinishLaunchingWithOptions(oskit::UIApplication&, const oskit::NSDictionary&) override
    {
        Application* engine = Application::getInstance();
        // The attributes are set and converted first, because the view below is created with the
        // resulting pixel and depth formats.
        engine->initGLContextAttrs();
        GLViewImpl::convertContextAttrs();
        *_window = std::make_shared<oskit::UIWindow>();
        (*_window)->initWithFrame(oskit::UIScreen::mainScreen().bounds());
        *_view = KTEAGLView::viewWithFrame(oskit::UIScreen::mainScreen().bounds(),
                                           GLViewImpl::getPixelFormat(), GLViewImpl::getDepthFormat());
        (*_view)->setMultipleTouchEnabled(true);
        (*_window)->addSubview(*_view);
        (*_window)->makeKeyAndVisible();
        Director::getInstance()->setGLView(GLViewImpl::createWithEAGLView(*_view));
        engine->run();
        return true;
    }

private:
    std::shared_ptr<oskit::UIWindow>* _window;
    std::shared_ptr<KTEAGLView>* _view;
};
} // namespace

void HeadlessAppTest::SetUp()
{
    GLTest::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so this one has to
    // stop by itself.
    if (HasFatalFailure())
    {
        return;
    }
    oskit::setDataDirectory(_dataFolder.path());
    oskit::NSUserDefaults::resetStandardUserDefaults();
    _engine = std::make_shared<HeadlessEngineApplication>(this, &scene, screenWidth());
    auto made = std::make_unique<oskit::HeadlessBackend>();
    oskit::BackendScreenRequest request;
    request.widthPoints = screenWidth();
    request.heightPoints = screenHeight();
    request.scale = screenScale();
    ASSERT_TRUE(made->open(request, nullptr));
    made->setKeepsFrames(true);
    // Taken before the move below gives ownership away; the fixture just borrows the backend from
    // here on.
    backend = made.get();
    ASSERT_NE(
        oskit::UIApplication::launch(std::make_unique<Shell>(&window, &eaglView), std::move(made), nullptr),
        nullptr);
    // Three frame intervals at 1/60 s (0.05 x 60 = 3).
    runFor(0.05);
}

// GoogleTest calls this even after SetUp failed, so members may still be null here. The engine
// object is kept until UIApplication is torn down.
void HeadlessAppTest::TearDown()
{
    window.reset();
    eaglView.reset();
    destroyDirectorForTests();
    oskit::UIApplication::tearDown();
    _engine.reset();
    oskit::NSUserDefaults::resetStandardUserDefaults();
    oskit::setDataDirectory("");
    GLTest::TearDown();
}

void HeadlessAppTest::runFor(double seconds)
{
    oskit::NSRunLoop::mainRunLoop()->runUntilDate(oskit::HostClock::now() + seconds);
}

void HeadlessAppTest::tap(double x, double y)
{
    // Both phases share one id, which makes them a single touch; the next tap gets a new one (100,
    // then 101). The run loop isn't run here, so call runFor afterwards.
    const std::intptr_t id = _nextTouch++;
    backend->injectTouch(id, oskit::BackendTouch::Phase::Began, x, y);
    backend->injectTouch(id, oskit::BackendTouch::Phase::Ended, x, y);
}

RGBAImage HeadlessAppTest::presentedFrame() const
{
    const oskit::CapturedFrame frame = backend->lastFrame();
    RGBAImage image;
    image.width = frame.width;
    image.height = frame.height;
    image.pixels = frame.pixels;
    return image;
}
} // namespace kite::test
