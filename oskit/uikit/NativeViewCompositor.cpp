// Compositing native views: collect the visible views back to front, refresh their bitmaps and textures,
// draw one premultiplied quad each, and restore the GL state.
#include "oskit/uikit/NativeViewCompositor.h"

#include "oskit/uikit/UIView.h"

#include <GLES3/gl3.h>

#include <cmath>
#include <cstdio>

namespace oskit
{
namespace
{
// One view to draw. The shared pointer keeps the view alive for the whole pass, even if layout or
// drawing takes it out of the tree.
struct Item
{
    std::shared_ptr<UIView> view;
    CGPoint origin; // in the GL view's points
    double alpha = 1;
};

// `glOrigin`: the GL view's origin in window points.
void collect(const std::shared_ptr<UIView>& view, const CGPoint& glOrigin, double alpha,
             std::vector<Item>& items)
{
    // A hidden view takes its whole subtree with it, as the children are reached only from here.
    if (!view->isVisible())
    {
        return;
    }
    // Views are laid out before they are shown, as a frame is committed.
    view->layoutIfNeeded();
    // Opacity multiplies down the tree: a view at 0.5 inside a parent at 0.5 is drawn at 0.25.
    const double shown = alpha * view->alpha();
    const CGPoint inWindow = view->convertPointToWindow(view->bounds().origin);
    // The parent is added before its children, which gives the back-to-front order that blending
    // needs.
    items.push_back(Item{view, {inWindow.x - glOrigin.x, inWindow.y - glOrigin.y}, shown});
    // Walks a copy, because laying out a child may change the list of subviews during the loop.
    for (const auto& child : std::vector<std::shared_ptr<UIView>>(view->subviews()))
    {
        collect(child, glOrigin, shown, items);
    }
}

// Returns 0 on failure, which is never a valid shader name, and has then already deleted the
// shader.
GLuint compile(GLenum type, const char* source)
{
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE)
    {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// Positions arrive already in clip space, since composite() does the conversion from pixels on the
// CPU.
const char* const kVertexShader = "attribute vec2 a_position;\n"
                                  "attribute vec2 a_texCoord;\n"
                                  "varying mediump vec2 v_texCoord;\n"
                                  "void main() {\n"
                                  "  v_texCoord = a_texCoord;\n"
                                  "  gl_Position = vec4(a_position, 0.0, 1.0);\n"
                                  "}\n";
// All four channels are multiplied by the opacity, as premultiplied colours require; scaling alpha
// alone would leave the colours too bright.
const char* const kFragmentShader = "precision mediump float;\n"
                                    "varying mediump vec2 v_texCoord;\n"
                                    "uniform sampler2D u_texture;\n"
                                    "uniform float u_alpha;\n"
                                    "void main() {\n"
                                    "  gl_FragColor = texture2D(u_texture, v_texCoord) * u_alpha;\n"
                                    "}\n";

// The GL state compositing changes, read before and written back after.
class SavedState
{
public:
    SavedState()
    {
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &_readFramebuffer);
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &_drawFramebuffer);
        glGetIntegerv(GL_CURRENT_PROGRAM, &_program);
        // The active unit is read before switching to unit 0, because the texture binding read
        // next belongs to whichever unit is active.
        glGetIntegerv(GL_ACTIVE_TEXTURE, &_activeTexture);
        glActiveTexture(GL_TEXTURE0);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &_texture);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &_arrayBuffer);
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &_vertexArray);
        glGetIntegerv(GL_VIEWPORT, _viewport);
        glGetIntegerv(GL_BLEND_SRC_RGB, &_blend[0]);
        glGetIntegerv(GL_BLEND_DST_RGB, &_blend[1]);
        glGetIntegerv(GL_BLEND_SRC_ALPHA, &_blend[2]);
        glGetIntegerv(GL_BLEND_DST_ALPHA, &_blend[3]);
        glGetIntegerv(GL_BLEND_EQUATION_RGB, &_equation[0]);
        glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &_equation[1]);
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &_unpackAlignment);
        glGetBooleanv(GL_COLOR_WRITEMASK, _colorMask);
        for (int i = 0; i < kCapabilityCount; ++i)
        {
            _enabled[i] = glIsEnabled(kCapabilities[i]);
        }
    }
    ~SavedState()
    {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(_readFramebuffer));
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(_drawFramebuffer));
        glUseProgram(static_cast<GLuint>(_program));
        // Unit 0 is still active here, so the texture goes back where it was read from; only then
        // is the caller's unit made active again.
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(_texture));
        glActiveTexture(static_cast<GLenum>(_activeTexture));
        glBindVertexArray(static_cast<GLuint>(_vertexArray));
        // The array buffer binding is not part of the vertex array object, so it needs restoring
        // separately.
        glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(_arrayBuffer));
        glViewport(_viewport[0], _viewport[1], _viewport[2], _viewport[3]);
        glBlendFuncSeparate(_blend[0], _blend[1], _blend[2], _blend[3]);
        glBlendEquationSeparate(_equation[0], _equation[1]);
        glPixelStorei(GL_UNPACK_ALIGNMENT, _unpackAlignment);
        glColorMask(_colorMask[0], _colorMask[1], _colorMask[2], _colorMask[3]);
        for (int i = 0; i < kCapabilityCount; ++i)
        {
            if (_enabled[i])
            {
                glEnable(kCapabilities[i]);
            }
            else
            {
                glDisable(kCapabilities[i]);
            }
        }
    }

private:
    // The saved flags are matched to this list by index. A capability that composite() starts to
    // change must be added here, with the count, or it would leak into the caller's drawing.
    static constexpr int kCapabilityCount = 5;
    static constexpr GLenum kCapabilities[kCapabilityCount] = {GL_BLEND, GL_SCISSOR_TEST, GL_DEPTH_TEST,
                                                               GL_STENCIL_TEST, GL_CULL_FACE};
    GLint _readFramebuffer = 0;
    GLint _drawFramebuffer = 0;
    GLint _program = 0;
    GLint _activeTexture = GL_TEXTURE0;
    GLint _texture = 0;
    GLint _arrayBuffer = 0;
    GLint _vertexArray = 0;
    GLint _viewport[4] = {};
    GLint _blend[4] = {};
    GLint _equation[2] = {};
    GLint _unpackAlignment = 4;
    GLboolean _colorMask[4] = {};
    GLboolean _enabled[kCapabilityCount] = {};
};
} // namespace

NativeViewCompositor::~NativeViewCompositor() = default;

void NativeViewCompositor::compositeBeforePresent(UIView& glView, unsigned framebuffer, int width, int height)
{
    composite(glView, framebuffer, width, height);
    // Set even when no view was drawn: it says that the pass for this frame has been made.
    _compositedBeforePresent = true;
}

// Reading clears the flag, so one pass is reported once: the first call after it gives true and
// the next gives false until compositeBeforePresent() runs again.
bool NativeViewCompositor::takeCompositedBeforePresent()
{
    const bool composited = _compositedBeforePresent;
    _compositedBeforePresent = false;
    return composited;
}

bool NativeViewCompositor::prepareProgram()
{
    // Both outcomes are remembered. After a failure the shaders are not compiled again for each
    // frame, and the message is logged once.
    if (_program != 0 || _failed)
    {
        return !_failed;
    }
    const GLuint vertex = compile(GL_VERTEX_SHADER, kVertexShader);
    const GLuint fragment = compile(GL_FRAGMENT_SHADER, kFragmentShader);
    if (vertex == 0 || fragment == 0)
    {
        std::fprintf(stderr, "NativeViewCompositor: the compositing shaders do not compile\n");
        _failed = true;
        return false;
    }
    _program = glCreateProgram();
    glAttachShader(_program, vertex);
    glAttachShader(_program, fragment);
    // Attribute locations take effect at linking, so they are bound before it. The numbers 0 and 1
    // must agree with the vertex attribute calls below.
    glBindAttribLocation(_program, 0, "a_position");
    glBindAttribLocation(_program, 1, "a_texCoord");
    glLinkProgram(_program);
    // The linked program keeps the attached shaders, which disappear once it is deleted.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint linked = GL_FALSE;
    glGetProgramiv(_program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE)
    {
        std::fprintf(stderr, "NativeViewCompositor: the compositing program does not link\n");
        glDeleteProgram(_program);
        _program = 0;
        _failed = true;
        return false;
    }
    _alphaLocation = glGetUniformLocation(_program, "u_alpha");
    // Setting a uniform needs the program in use. This and the bindings below alter the caller's
    // GL state, so composite() must have saved it before calling here.
    glUseProgram(_program);
    glUniform1i(glGetUniformLocation(_program, "u_texture"), 0);
    // Its own vertex array, so the engine's attribute state (on vertex array 0) is never touched.
    glGenVertexArrays(1, &_vertexArray);
    glGenBuffers(1, &_buffer);
    glBindVertexArray(_vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, _buffer);
    // Room for one quad of four vertices with four floats each. composite() later replaces the
    // storage, while the attribute setup stays valid because it refers to the buffer object.
    glBufferData(GL_ARRAY_BUFFER, sizeof(float) * 16, nullptr, GL_DYNAMIC_DRAW);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    // A vertex takes 16 bytes: the position in the first 8, the texture coordinate from byte 8 on.
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(float) * 4, nullptr);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(float) * 4,
                          reinterpret_cast<const void*>(sizeof(float) * 2));
    return true;
}

void NativeViewCompositor::composite(UIView& glView, unsigned framebuffer, int width, int height)
{
    // Cleared before any early return, so a pass that draws nothing leaves an empty list.
    _lastComposited.clear();
    std::vector<Item> items;
    const CGPoint glOrigin = glView.convertPointToWindow(glView.bounds().origin);
    for (const auto& child : std::vector<std::shared_ptr<UIView>>(glView.subviews()))
    {
        collect(child, glOrigin, 1, items);
    }
    // Views stacked above the GL view in its window (an alert) cover it too.
    for (const UIView* below = &glView; below->superview() != nullptr; below = below->superview())
    {
        // Climbs from the GL view to the root, taking at each level only what comes later in the
        // subview list. Higher levels are collected later and so are drawn on top.
        const auto& siblings = below->superview()->subviews();
        bool above = false;
        for (const auto& sibling : std::vector<std::shared_ptr<UIView>>(siblings))
        {
            if (above)
            {
                collect(sibling, glOrigin, 1, items);
            }
            // Updated after the test, so the branch holding the GL view is not collected itself:
            // with [A, GL, B] only B is taken.
            above = above || sibling.get() == below;
        }
    }

    // Textures of views that are gone go too (the context that made them is current).
    for (auto it = _textures.begin(); it != _textures.end();)
    {
        // The map is keyed by address and holds only weak references, so it does not keep a view
        // alive. This runs before the early return below, which frees textures even when there is
        // nothing left to draw.
        if (it->second.view.expired())
        {
            glDeleteTextures(1, &it->second.texture);
            it = _textures.erase(it);
        }
        else
        {
            ++it;
        }
    }
    // Also protects the divisions by the view's size further down.
    if (items.empty() || glView.bounds().size.width <= 0 || glView.bounds().size.height <= 0)
    {
        return;
    }

    // Has to exist before prepareProgram(), which changes bindings. Its destructor restores the
    // state on every way out from here.
    SavedState saved;
    if (!prepareProgram())
    {
        return;
    }
    // Pixels per point: a framebuffer 750 wide over a view of 375 points gives 2.
    const double scaleX = width / glView.bounds().size.width;
    const double scaleY = height / glView.bounds().size.height;
    // This target sets the read and the draw binding together, which is why both are saved.
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, width, height);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    // The source factor is one because the colours already contain their alpha; multiplying by it
    // again would darken translucent edges.
    glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glUseProgram(_program);
    glActiveTexture(GL_TEXTURE0);
    glBindVertexArray(_vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, _buffer);

    // Textures first, then every quad into the vertex buffer at once (fresh storage, so the driver never
    // waits for an earlier draw that still reads it), then one draw a view.
    struct Quad
    {
        const UIView* view;
        unsigned texture;
        float alpha;
    };
    std::vector<Quad> quads;
    std::vector<float> vertices;
    for (const Item& item : items)
    {
        UIView& view = *item.view;
        // The bitmap is brought up to date first, since its size and version are used below.
        view.displayIfNeeded(scaleY);
        const CALayer::Contents& contents = view.layer()->contents();
        if (contents.pixels.empty())
        {
            // A view without a bitmap draws nothing itself, but its children have items of their
            // own.
            continue;
        }
        Entry& entry = _textures[&view];
        // An address can be used again by a new view, so the weak reference is compared as well.
        // The texture name is then reused.
        if (entry.texture == 0 || entry.view.lock() != item.view)
        {
            if (entry.texture == 0)
            {
                glGenTextures(1, &entry.texture);
            }
            entry.view = item.view;
            // Forgets the version remembered for an earlier view, which says nothing about this
            // one's contents.
            entry.version = 0;
        }
        // An unchanged bitmap keeps its texture, so a static view costs a draw but no upload.
        if (entry.version != view.layer()->contentsVersion())
        {
            glBindTexture(GL_TEXTURE_2D, entry.texture);
            // The default minifying filter expects mipmaps; without this setting the texture would
            // be incomplete, as only level 0 is supplied.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, contents.width, contents.height, 0, GL_RGBA,
                         GL_UNSIGNED_BYTE, contents.pixels.data());
            entry.version = view.layer()->contentsVersion();
        }
        // Pixel edges of the view's bitmap, GL's y from the bottom; the bitmap's first row at the top.
        const double left = std::round(item.origin.x * scaleX);
        // Rounding to whole pixels and using the bitmap's own size keeps one texel on one pixel.
        // At scale 2 and height 1000, an origin of (10.25, 20) with a 100 by 50 bitmap gives left
        // 21, top 960, right 121 and bottom 910.
        const double top = height - std::round(item.origin.y * scaleY);
        const double right = left + contents.width;
        const double bottom = top - contents.height;
        // Maps 0 to -1 and the full width to 1.
        auto ndcX = [&](double x) { return static_cast<float>(x / width * 2 - 1); };
        auto ndcY = [&](double y) { return static_cast<float>(y / height * 2 - 1); };
        // Corners in triangle-strip order: top left, top right, bottom left, bottom right. Texture
        // row 0 is the first row uploaded, so it belongs to the top edge.
        const float quad[16] = {ndcX(left), ndcY(top),    0, 0, ndcX(right), ndcY(top),    1, 0,
                                ndcX(left), ndcY(bottom), 0, 1, ndcX(right), ndcY(bottom), 1, 1};
        vertices.insert(vertices.end(), quad, quad + 16);
        // Added in step with the 16 floats above, so quad i owns the vertices from 4i to 4i + 3.
        // The draw loop relies on this.
        quads.push_back(Quad{&view, entry.texture, static_cast<float>(item.alpha)});
    }
    if (quads.empty())
    {
        return;
    }
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)), vertices.data(),
                 GL_STREAM_DRAW);
    for (std::size_t i = 0; i < quads.size(); ++i)
    {
        glBindTexture(GL_TEXTURE_2D, quads[i].texture);
        glUniform1f(_alphaLocation, quads[i].alpha);
        // The third view, for example, starts at vertex 8.
        glDrawArrays(GL_TRIANGLE_STRIP, static_cast<GLint>(i * 4), 4);
        // Recorded in drawing order, back to front, and only for views that had a bitmap. These
        // raw pointers do not keep the views alive once the items are released.
        _lastComposited.push_back(quads[i].view);
    }
}
} // namespace oskit
