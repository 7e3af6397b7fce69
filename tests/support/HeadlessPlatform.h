// The platform of engine tests: a headless backend installed for the test's duration, and GL views over
// real EAGL views on it (the program's own classes), with the frames they present counted.
#pragma once

#include "oskit/backend/HeadlessBackend.h"

#include <memory>
#include <vector>

namespace kite
{
class GLViewImpl;
class KTEAGLView;
} // namespace kite

namespace kite::test
{
class HeadlessPlatform
{
public:
    // Installs a headless backend with a screen of width x height points at the scale.
    explicit HeadlessPlatform(double width = 800, double height = 1280, double scale = 1);
    ~HeadlessPlatform();
    HeadlessPlatform(const HeadlessPlatform&) = delete;
    HeadlessPlatform& operator=(const HeadlessPlatform&) = delete;

    oskit::HeadlessBackend& backend() { return *_backend; }
    int presentedFrames() const { return _backend->presentedFrameCount(); }

    // An EAGL view of the given frame in points (RGBA8, depth 24 with stencil 8) kept until this object
    // goes, and a GL view wrapping it (autoreleased). Null when the view cannot be made.
    std::shared_ptr<KTEAGLView> createEAGLView(float width, float height, bool multiSampling = false,
                                               unsigned samples = 0);
    GLViewImpl* createGLView(float frameWidth, float frameHeight);

private:
    std::unique_ptr<oskit::HeadlessBackend> _backend;
    std::vector<std::shared_ptr<KTEAGLView>> _views;
};
} // namespace kite::test
