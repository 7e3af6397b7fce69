// The GL view base: resolution policies, viewport and scissor conversions, and the process-wide
// touch slots that turn platform touches into touch events in design coordinates.
#include "kite/core/GLView.h"

#include "kite/director/Director.h"
#include "kite/core/events/EventDispatcher.h"
#include "kite/core/events/Touch.h"
#include "kite/renderer/GLFunctions.h"
#include "kite/scene/Camera.h"
#include "kite/scene/Scene.h"

#include <cmath>
#include <map>

namespace kite
{
namespace
{
// Fits a design-sized coordinate space into the frame and converts positions between the two.
// Setting a design size applies the resolution policy, which leaves two scales and a centred
// viewport rectangle; the viewport, scissor and touch code then all convert with those same
// values. The frame size has to be known first, because storing a new one does not recompute the
// scales. Touches live in slots shared by the whole process: a begin claims a slot and creates the
// Touch, moves find it by platform id, and an end or cancel frees the slot and releases the Touch
// after dispatch.
GLContextAttrs s_glContextAttrs = {8, 8, 8, 8, 24, 8, 0};

// One view exists, and the platform delivers touches on the main thread only.
Touch* s_touches[EventTouch::MAX_TOUCHES] = {};
// Bit i is set while slot i is claimed. The mask, the slot array and the id map belong together: a
// begin fills all three and an end clears all three.
uint32_t s_indexBitsUsed = 0;
std::map<intptr_t, int> s_touchIdReorderMap;

// Claims the lowest free slot as well as finding it, so each success must be paired with
// removeUsedIndexBit. With bits 0 and 2 set (mask 5) it returns 1 and leaves the mask at 7; with
// all slots taken it returns -1 and changes nothing.
int getUnUsedIndex()
{
    for (int i = 0; i < EventTouch::MAX_TOUCHES; ++i)
    {
        if (!(s_indexBitsUsed & (1u << i)))
        {
            s_indexBitsUsed |= (1u << i);
            return i;
        }
    }
    return -1;
}

void removeUsedIndexBit(int index)
{
    if (index >= 0 && index < EventTouch::MAX_TOUCHES)
    {
        s_indexBitsUsed &= ~(1u << index);
    }
}

void dispatchTouches(EventTouch& touchEvent)
{
    Director::getInstance()->getEventDispatcher()->dispatchEvent(&touchEvent);
}
} // namespace

GLView::GLView() = default;

GLView::~GLView() = default;

void GLView::setGLContextAttrs(GLContextAttrs& glContextAttrs)
{
    s_glContextAttrs = glContextAttrs;
}

GLContextAttrs GLView::getGLContextAttrs()
{
    return s_glContextAttrs;
}

void GLView::updateDesignResolutionSize()
{
    // With a zero size the divisions below would give zero or infinite scales, so the previous
    // scales and viewport stay in force.
    if (_screenSize.width <= 0 || _screenSize.height <= 0 || _designResolutionSize.width <= 0 ||
        _designResolutionSize.height <= 0)
    {
        return;
    }

    // Figures for the cases below: a 960x640 design in a 1920x1080 frame gives scales of 2 and
    // 1.6875.
    _scaleX = _screenSize.width / _designResolutionSize.width;
    _scaleY = _screenSize.height / _designResolutionSize.height;

    switch (_resolutionPolicy)
    {
    case ResolutionPolicy::NO_BORDER:
        // Scale 2 makes the viewport 1920x1280 with origin y (1080 - 1280) / 2 = -100, so 100
        // pixels are lost at the top and at the bottom.
        _scaleX = _scaleY = std::max(_scaleX, _scaleY);
        break;
    case ResolutionPolicy::SHOW_ALL:
        // Scale 1.6875 makes the viewport 1620x1080 with origin x 150, a border of 150 pixels on
        // the left and right.
        _scaleX = _scaleY = std::min(_scaleX, _scaleY);
        break;
    case ResolutionPolicy::FIXED_HEIGHT:
        _scaleX = _scaleY;
        // Replaces the requested width: 1920 / 1.6875 = 1137.8 is rounded up to 1138, so the
        // design never falls short of the frame edge.
        _designResolutionSize.width = std::ceil(_screenSize.width / _scaleX);
        break;
    case ResolutionPolicy::FIXED_WIDTH:
        _scaleY = _scaleX;
        // Replaces the requested height: 1080 / 2 = 540 instead of 640.
        _designResolutionSize.height = std::ceil(_screenSize.height / _scaleY);
        break;
    default:
        break;
    }

    const float viewPortW = _designResolutionSize.width * _scaleX;
    const float viewPortH = _designResolutionSize.height * _scaleY;
    // Centring gives opposite sides equal margins, so one origin serves both GL boxes measured
    // from the bottom and touches measured from the top.
    _viewPortRect.setRect((_screenSize.width - viewPortW) / 2, (_screenSize.height - viewPortH) / 2,
                          viewPortW, viewPortH);

    // Comes after the scales, design size and viewport are final, since the director is handed
    // this view to read from.
    Director::getInstance()->updateWinSizeFromView(this);

    // Anything drawn outside a camera pass uses the whole frame.
    glViewport(0, 0, static_cast<GLsizei>(_screenSize.width), static_cast<GLsizei>(_screenSize.height));
}

void GLView::setDesignResolutionSize(float width, float height, ResolutionPolicy resolutionPolicy)
{
    // A zero width or height keeps the old size and the old policy.
    if (width == 0.0f || height == 0.0f)
    {
        return;
    }
    _designResolutionSize.setSize(width, height);
    _resolutionPolicy = resolutionPolicy;
    updateDesignResolutionSize();
}

const Size& GLView::getDesignResolutionSize() const
{
    return _designResolutionSize;
}

const Size& GLView::getFrameSize() const
{
    return _screenSize;
}

void GLView::setFrameSize(float width, float height)
{
    // Only stores the size; the scales and viewport keep their values until
    // setDesignResolutionSize runs.
    _screenSize = Size(width, height);
    if (_designResolutionSize.equals(Size::ZERO))
    {
        // The first frame size doubles as the design size, which agrees with the initial scales of
        // 1.
        _designResolutionSize = _screenSize;
    }
}

Rect GLView::getVisibleRect() const
{
    Rect ret;
    ret.size = getVisibleSize();
    ret.origin = getVisibleOrigin();
    return ret;
}

Rect GLView::getSafeAreaRect() const
{
    return getVisibleRect();
}

Size GLView::getVisibleSize() const
{
    if (_resolutionPolicy == ResolutionPolicy::NO_BORDER)
    {
        // The larger scale pushes part of the design off the frame, so what shows is the frame
        // measured in design units: 1920 / 2 by 1080 / 2, or 960x540 out of 960x640.
        return Size(_screenSize.width / _scaleX, _screenSize.height / _scaleY);
    }
    return _designResolutionSize;
}

Vec2 GLView::getVisibleOrigin() const
{
    if (_resolutionPolicy == ResolutionPolicy::NO_BORDER)
    {
        // Half of the cropped part on each axis; in the same example y is (640 - 540) / 2 = 50.
        return Vec2((_designResolutionSize.width - _screenSize.width / _scaleX) / 2,
                    (_designResolutionSize.height - _screenSize.height / _scaleY) / 2);
    }
    return Vec2::ZERO;
}

void GLView::setViewPortInPoints(float x, float y, float w, float h)
{
    Camera::setDefaultViewport(x * _scaleX + _viewPortRect.origin.x, y * _scaleY + _viewPortRect.origin.y,
                               w * _scaleX, h * _scaleY);
}

void GLView::setScissorInPoints(float x, float y, float w, float h)
{
    // The casts drop fractions, so getScissorRect may return a slightly different rectangle from
    // the one set here.
    glScissor(static_cast<GLint>(x * _scaleX + _viewPortRect.origin.x),
              static_cast<GLint>(y * _scaleY + _viewPortRect.origin.y), static_cast<GLsizei>(w * _scaleX),
              static_cast<GLsizei>(h * _scaleY));
}

bool GLView::isScissorEnabled()
{
    return glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
}

Rect GLView::getScissorRect() const
{
    GLfloat params[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    glGetFloatv(GL_SCISSOR_BOX, params);
    const float x = (params[0] - _viewPortRect.origin.x) / _scaleX;
    const float y = (params[1] - _viewPortRect.origin.y) / _scaleY;
    const float w = params[2] / _scaleX;
    const float h = params[3] / _scaleY;
    return Rect(x, y, w, h);
}

void GLView::submitScene(Scene* scene, Renderer* renderer)
{
    scene->render(renderer, Mat4::IDENTITY, nullptr);
}

void GLView::handleTouchesBegin(int num, intptr_t ids[], float xs[], float ys[])
{
    EventTouch touchEvent;
    for (int i = 0; i < num; ++i)
    {
        const intptr_t id = ids[i];
        // A begin for an id that is still live is skipped; a second Touch would occupy another
        // slot that the id could not reach.
        if (s_touchIdReorderMap.find(id) != s_touchIdReorderMap.end())
        {
            continue;
        }
        // With all fifteen slots taken the touch is ignored for its whole life.
        const int unusedIndex = getUnUsedIndex();
        if (unusedIndex == -1)
        {
            continue;
        }
        // The slot keeps the reference that new created until the touch ends or is cancelled.
        Touch* touch = s_touches[unusedIndex] = new Touch();
        // The border comes off before the scale: frame x 960 with origin 150 and scale 1.6875
        // becomes design x 480.
        touch->setPointInView(unusedIndex, (xs[i] - _viewPortRect.origin.x) / _scaleX,
                              (ys[i] - _viewPortRect.origin.y) / _scaleY);
        s_touchIdReorderMap.emplace(id, unusedIndex);
        touchEvent.addTouch(touch);
    }
    if (touchEvent.getTouches().empty())
    {
        return;
    }
    touchEvent.setEventCode(EventTouch::EventCode::BEGAN);
    dispatchTouches(touchEvent);
}

void GLView::handleTouchesMove(int num, intptr_t ids[], float xs[], float ys[])
{
    handleTouchesMoveWithForce(num, ids, xs, ys, nullptr, nullptr);
}

void GLView::handleTouchesMoveWithForce(int num, intptr_t ids[], float xs[], float ys[], float fs[],
                                        float ms[])
{
    EventTouch touchEvent;
    for (int i = 0; i < num; ++i)
    {
        // The force arrays may be null, as handleTouchesMove passes them; both values are then
        // zero.
        const float force = fs ? fs[i] : 0.0f;
        const float maxForce = ms ? ms[i] : 0.0f;
        auto found = s_touchIdReorderMap.find(ids[i]);
        // An unknown id belongs to a touch that got no slot or has already ended.
        if (found == s_touchIdReorderMap.end())
        {
            continue;
        }
        Touch* touch = s_touches[found->second];
        if (!touch)
        {
            continue;
        }
        touch->setPointInView(found->second, (xs[i] - _viewPortRect.origin.x) / _scaleX,
                              (ys[i] - _viewPortRect.origin.y) / _scaleY, force, maxForce);
        touchEvent.addTouch(touch);
    }
    if (touchEvent.getTouches().empty())
    {
        return;
    }
    touchEvent.setEventCode(EventTouch::EventCode::MOVED);
    dispatchTouches(touchEvent);
}

void GLView::handleTouchesEndOrCancel(EventTouch::EventCode eventCode, int num, intptr_t ids[], float xs[],
                                      float ys[])
{
    EventTouch touchEvent;
    for (int i = 0; i < num; ++i)
    {
        auto found = s_touchIdReorderMap.find(ids[i]);
        if (found == s_touchIdReorderMap.end())
        {
            continue;
        }
        const int index = found->second;
        Touch* touch = s_touches[index];
        if (touch)
        {
            touch->setPointInView(index, (xs[i] - _viewPortRect.origin.x) / _scaleX,
                                  (ys[i] - _viewPortRect.origin.y) / _scaleY);
            touchEvent.addTouch(touch);
            // Slot, bit and id are given up before dispatch, so a begin arriving from a listener
            // can reuse them. The Touch itself stays alive through the event's list until the
            // release below.
            s_touches[index] = nullptr;
        }
        removeUsedIndexBit(index);
        s_touchIdReorderMap.erase(found);
    }
    if (touchEvent.getTouches().empty())
    {
        return;
    }
    touchEvent.setEventCode(eventCode);
    dispatchTouches(touchEvent);
    // A touch that no listener retained ends here.
    for (Touch* touch : touchEvent.getTouches())
    {
        touch->release();
    }
}

void GLView::handleTouchesEnd(int num, intptr_t ids[], float xs[], float ys[])
{
    handleTouchesEndOrCancel(EventTouch::EventCode::ENDED, num, ids, xs, ys);
}

void GLView::handleTouchesCancel(int num, intptr_t ids[], float xs[], float ys[])
{
    handleTouchesEndOrCancel(EventTouch::EventCode::CANCELLED, num, ids, xs, ys);
}
} // namespace kite
