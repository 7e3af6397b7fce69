// The root view: a full-screen EAGL view.
#include "app/RootViewController.h"

#include "kite/core/Log.h"
#include "kite/platform/ios/GLViewImpl.h"
#include "kite/platform/ios/KTEAGLView.h"
#include "oskit/uikit/UIScreen.h"

void RootViewController::loadView()
{
    const int samples = kite::GLViewImpl::getMultisamplingCount();
    auto view = kite::KTEAGLView::viewWithFrame(
        oskit::UIScreen::mainScreen().bounds(), kite::GLViewImpl::getPixelFormat(),
        kite::GLViewImpl::getDepthFormat(), false, nullptr, samples > 0, static_cast<unsigned>(samples));
    if (!view)
    {
        kite::log("RootViewController: the EAGL view could not be made");
        return;
    }
    view->setMultipleTouchEnabled(true);
    setView(view);
}
