// Native views over the GL view: as a frame of an EAGL-backed view is presented, every visible view
// inside it and every view stacked above it in its window draws its content into a bitmap (only when it
// changed) and is composited over the GL picture at its frame, with its alpha. The GL state it touches is
// put back, so the engine's state cache stays true.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace oskit
{
class UIView;

class NativeViewCompositor
{
public:
    NativeViewCompositor() = default;
    ~NativeViewCompositor();
    NativeViewCompositor(const NativeViewCompositor&) = delete;
    NativeViewCompositor& operator=(const NativeViewCompositor&) = delete;

    // Draws the native views of `glView` into `framebuffer` (width x height pixels, the GL view's
    // surface). The context that drew the frame is current.
    void composite(UIView& glView, unsigned framebuffer, int width, int height);

    // The same, called by the GL view itself before it resolves or discards anything of the finished
    // frame (so the driver keeps drawing into the frame it has); the present that follows then adds
    // nothing.
    void compositeBeforePresent(UIView& glView, unsigned framebuffer, int width, int height);
    // True once after compositeBeforePresent: the present skips its own pass.
    bool takeCompositedBeforePresent();

    // The views composited by the last call, back to front.
    const std::vector<const UIView*>& lastComposited() const { return _lastComposited; }

private:
    struct Entry
    {
        std::weak_ptr<UIView> view;
        unsigned texture = 0;
        std::uint64_t version = 0;
    };

    bool prepareProgram();

    unsigned _program = 0;
    unsigned _vertexArray = 0;
    unsigned _buffer = 0;
    int _alphaLocation = -1;
    bool _failed = false;
    bool _compositedBeforePresent = false;
    std::unordered_map<const UIView*, Entry> _textures;
    std::vector<const UIView*> _lastComposited;
};
} // namespace oskit
