// kite::StencilStateManager: the stencil-buffer steps of stencil clipping. Each nesting level owns one
// bit of the stencil buffer; content passes only where its level and every enclosing one are set.
#pragma once

#include "kite/renderer/GLFunctions.h"

#include <cstdint>

namespace kite
{
class StencilStateManager
{
public:
    StencilStateManager() = default;

    // Below 1 the owner draws its stencil shape with the alpha-test program at this threshold.
    void setAlphaThreshold(float alphaThreshold) { _alphaThreshold = alphaThreshold; }
    float getAlphaThreshold() const { return _alphaThreshold; }
    // Inverted, children draw where the stencil shape is not.
    void setInverted(bool inverted) { _inverted = inverted; }
    bool isInverted() const { return _inverted; }

    // Run, in this order, by the owner's render commands: before the stencil shape's commands, after
    // them, and after the children's.
    void onBeforeVisit();
    void onAfterDrawStencil();
    void onAfterVisit();

    // Resets the current layer's bit over the whole screen (cleared, or set when inverted).
    void drawFullScreenQuadClearStencil();

    // The stencil layer of the clipping being drawn now; -1 when none is.
    static int getCurrentLayer() { return s_layer; }

    StencilStateManager(const StencilStateManager&) = delete;
    StencilStateManager& operator=(const StencilStateManager&) = delete;

private:
    float _alphaThreshold = 1.0f;
    bool _inverted = false;

    // The GL state found before this level took over, put back after its children.
    bool _currentStencilEnabled = false;
    GLuint _currentStencilWriteMask = ~0u;
    GLenum _currentStencilFunc = GL_ALWAYS;
    GLint _currentStencilRef = 0;
    GLuint _currentStencilValueMask = ~0u;
    GLenum _currentStencilFail = GL_KEEP;
    GLenum _currentStencilPassDepthFail = GL_KEEP;
    GLenum _currentStencilPassDepthPass = GL_KEEP;
    GLboolean _currentDepthWriteMask = GL_TRUE;

    GLuint _maskLayer = 0;
    GLuint _maskLayerLE = 0;

    static int s_layer;
};
} // namespace kite
