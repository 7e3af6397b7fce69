// The tests' headless platform.
#include "tests/support/HeadlessPlatform.h"

#include "kite/platform/ios/GLViewImpl.h"
#include "kite/platform/ios/KTEAGLView.h"
#include "kite/platform/ios/KTES2Renderer.h"
#include "kite/renderer/GLFunctions.h"
#include "oskit/quartzcore/CALayer.h"

namespace kite::test
{
// Installs a headless backend as the current one for this object's lifetime and makes EAGL and GL
// views on it. The backend is opened before it becomes current, and views are made while it is
// installed. The platform shares ownership of its EAGL views until it is destroyed.
HeadlessPlatform::HeadlessPlatform(double width, double height, double scale)
    : _backend(std::make_unique<oskit::HeadlessBackend>())
{
    oskit::BackendScreenRequest request;
    request.widthPoints = width;
    request.heightPoints = height;
    request.scale = scale;
    _backend->open(request, nullptr);
    oskit::Backend::setCurrent(_backend.get());
}

HeadlessPlatform::~HeadlessPlatform()
{
    // Views go while their backend is still installed and alive.
    _views.clear();
    // Leaves a backend that someone else has installed since in place.
    if (oskit::Backend::current() == _backend.get())
    {
        oskit::Backend::setCurrent(nullptr);
    }
}

std::shared_ptr<KTEAGLView> HeadlessPlatform::createEAGLView(float width, float height, bool multiSampling,
                                                             unsigned samples)
{
    auto view =
        KTEAGLView::viewWithFrame(oskit::CGRectMake(0, 0, width, height), oskit::kEAGLColorFormatRGBA8,
                                  GL_DEPTH24_STENCIL8_OES, false, nullptr, multiSampling, samples);
    if (view)
    {
        _views.push_back(view);
    }
    return view;
}

GLViewImpl* HeadlessPlatform::createGLView(float frameWidth, float frameHeight)
{
    auto view = createEAGLView(frameWidth, frameHeight);
    if (!view)
    {
        return nullptr;
    }
    // Buffers sized as a layout pass would size them, without drawing a frame.
    view->renderer()->resizeFromLayer(static_cast<oskit::CAEAGLLayer*>(view->layer()));
    // The view is also held in _views, so it outlives this local pointer.
    return GLViewImpl::createWithEAGLView(view);
}
} // namespace kite::test
