// Template backend: copy this unit (header and source) to start a new backend, and say here, as the
// other backends do, its platform, its limitations and its dependencies.
// - Window and context: open() makes the screen and fills the device profile; createContext() makes
//   OpenGL ES 2 (or later) contexts able to draw into renderbuffers.
// - Input: pumpEvents() delivers touches in screen points and lifecycle changes to the sink; a window
//   system that can wake a sleeping thread also offers waitsForInput(), waitForInput() and
//   interruptInputWait(), so that an idle program sleeps instead of polling.
// - Present: present() shows the colour buffer attached to the given framebuffer.
// - Time: say whether the clock is virtual, how long one refresh lasts and, where the screen can be
//   hidden, whether it is showing.
// As it stands it opens nothing, so it compiles with the others and never rots.
#pragma once

#include "oskit/backend/Backend.h"

namespace oskit
{
class TemplateBackend : public Backend
{
public:
    const char* name() const override { return "template"; }
    bool open(const BackendScreenRequest& request, std::string* error) override;
    std::unique_ptr<BackendGLContext> createContext(std::string* error) override;
    void* getProcAddress(const char* name) const override;
    void pumpEvents(BackendEventSink& sink) override;
    double inputPollInterval() const override { return 1.0 / 240.0; }
    bool present(BackendGLContext& context, unsigned framebuffer, int width, int height) override;
    bool usesVirtualClock() const override { return false; }
    double refreshInterval() const override { return 1.0 / 60.0; }
};
} // namespace oskit
