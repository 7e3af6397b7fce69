// The template backend's duties, each left for the new platform to fill in.
#include "oskit/backend/TemplateBackend.h"

namespace oskit
{
bool TemplateBackend::open(const BackendScreenRequest& /*request*/, std::string* error)
{
    // Create the window or surface here, then write its size in points and its scale into
    // DeviceProfile::current().
    if (error != nullptr)
    {
        *error = "template: not a real backend";
    }
    return false;
}

std::unique_ptr<BackendGLContext> TemplateBackend::createContext(std::string* error)
{
    // Return a BackendGLContext whose makeCurrent() keeps the context's own bindings.
    if (error != nullptr)
    {
        *error = "template: no contexts";
    }
    return nullptr;
}

void* TemplateBackend::getProcAddress(const char* /*name*/) const
{
    return nullptr;
}

void TemplateBackend::pumpEvents(BackendEventSink& /*sink*/)
{
    // Translate the platform's events: sink.backendTouches(...) with stable identities and screen points,
    // sink.backendLifecycle(...) for minimise, restore and close.
}

bool TemplateBackend::present(BackendGLContext& /*context*/, unsigned /*framebuffer*/, int /*width*/,
                              int /*height*/)
{
    // Copy the framebuffer's colour attachment to the screen, then swap.
    return false;
}
} // namespace oskit
