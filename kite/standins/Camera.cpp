// STAND-IN: delete with kite/standins/Camera.h when the real camera lands.
#include "kite/standins/Camera.h"

#include "kite/core/Director.h"
#include "kite/standins/Scene.h"

#include <new>

namespace kite
{
namespace
{
// Converts points between world and window coordinates and holds the camera state shared by the
// whole program. Both conversions use the director's current projection matrix and window size,
// not a matrix of the camera, so their results depend on what is on that stack at the time. The
// visiting camera is a plain pointer that is not retained here; whoever sets it must clear it
// before the camera goes away.
Camera* s_visitingCamera = nullptr;
float s_defaultViewport[4] = {0.0f, 0.0f, 0.0f, 0.0f};
} // namespace

Camera* Camera::create()
{
    auto* camera = new (std::nothrow) Camera();
    if (camera && camera->init())
    {
        camera->autorelease();
        return camera;
    }
    delete camera;
    return nullptr;
}

Camera* Camera::getVisitingCamera()
{
    return s_visitingCamera;
}

void Camera::setVisitingCamera(Camera* camera)
{
    s_visitingCamera = camera;
}

Camera* Camera::getDefaultCamera()
{
    Scene* scene = Director::getInstance()->getRunningScene();
    return scene ? scene->getDefaultCamera() : nullptr;
}

float Camera::getDepthInView(const Mat4& transform) const
{
    // Reads only the z translation, negated, so a node at z = -10 has depth 10.
    return -transform.m[14];
}

Vec2 Camera::projectGL(const Vec3& src) const
{
    Director* director = Director::getInstance();
    const Mat4& viewProjection = director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    Vec4 clip(src.x, src.y, src.z, 1.0f);
    viewProjection.transformVec4InPlace(clip);
    // A w of 0 has no perspective division; the coordinates are then used undivided.
    if (clip.w != 0.0f)
    {
        clip.x /= clip.w;
        clip.y /= clip.w;
    }
    const Size& winSize = director->getWinSize();
    // Maps -1..1 to the window: x = 0.5 in a width of 960 gives 720.
    return Vec2((clip.x + 1.0f) * 0.5f * winSize.width, (clip.y + 1.0f) * 0.5f * winSize.height);
}

Vec3 Camera::unprojectGL(const Vec3& src) const
{
    Director* director = Director::getInstance();
    const Size& winSize = director->getWinSize();
    const Mat4& viewProjection = director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    // Expects z in 0..1 and a window with non-zero width and height.
    Vec4 screen(src.x / winSize.width, src.y / winSize.height, src.z, 1.0f);
    screen.x = screen.x * 2.0f - 1.0f;
    screen.y = screen.y * 2.0f - 1.0f;
    screen.z = screen.z * 2.0f - 1.0f;
    viewProjection.inverted().transformVec4InPlace(screen);
    if (screen.w != 0.0f)
    {
        screen.x /= screen.w;
        screen.y /= screen.w;
        screen.z /= screen.w;
    }
    return Vec3(screen.x, screen.y, screen.z);
}

void Camera::setDefaultViewport(float x, float y, float width, float height)
{
    s_defaultViewport[0] = x;
    s_defaultViewport[1] = y;
    s_defaultViewport[2] = width;
    s_defaultViewport[3] = height;
}

const float* Camera::getDefaultViewport()
{
    return s_defaultViewport;
}

} // namespace kite
