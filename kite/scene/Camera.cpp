// The camera: projections from the director's, the lazily derived view, projection and unprojection
// of window points, render order, the viewport of a pass, and membership of a scene's camera list.
#include "kite/scene/Camera.h"

#include "kite/director/Director.h"
#include "kite/core/math/MathBase.h"
#include "kite/core/math/Quaternion.h"
#include "kite/core/math/Vec4.h"
#include "kite/renderer/GLFunctions.h"
#include "kite/scene/Scene.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace kite
{
namespace
{
// A plain pointer that retains nothing; whoever sets it must reset it before that camera goes
// away.
Camera* s_visitingCamera = nullptr;
Viewport s_defaultViewport;
} // namespace

// The camera comes back autoreleased and in no scene's list; it joins one in onEnter, once it sits
// under a scene.
Camera* Camera::create()
{
    auto* camera = new (std::nothrow) Camera();
    if (camera == nullptr)
    {
        return nullptr;
    }
    camera->initForDirectorProjection();
    camera->autorelease();
    camera->setDepth(0);
    return camera;
}

Camera* Camera::getVisitingCamera()
{
    return s_visitingCamera;
}

void Camera::setVisitingCamera(Camera* camera)
{
    s_visitingCamera = camera;
}

// Null when there is no director or no running scene, so callers must check. It does not create a
// director just to ask.
Camera* Camera::getDefaultCamera()
{
    Director* director = Director::getInstanceIfExists();
    Scene* scene = director ? director->getRunningScene() : nullptr;
    return scene ? scene->getDefaultCamera() : nullptr;
}

// One viewport is shared by all cameras, and a change reaches GL only at the next applyViewport.
void Camera::setDefaultViewport(float left, float bottom, float width, float height)
{
    s_defaultViewport._left = left;
    s_defaultViewport._bottom = bottom;
    s_defaultViewport._width = width;
    s_defaultViewport._height = height;
}

const Viewport& Camera::getDefaultViewport()
{
    return s_defaultViewport;
}

Camera::~Camera()
{
    // A camera is in a scene's list only while it runs, but never leave the scene a dangling entry.
    setScene(nullptr);
}

bool Camera::initForDirectorProjection()
{
    Director* director = Director::getInstance();
    const Size& size = director->getWinSize();
    const float w = size.width;
    const float h = size.height;
    switch (director->getProjection())
    {
    // With a 960 x 640 window and an eye distance of 555, the aspect ratio is 1.5 and the far
    // plane lies at 555 + 320 = 875, so the z = 0 plane the camera faces is well inside the range.
    case Director::Projection::_3D:
    {
        const float zeye = director->getZEye();
        _fieldOfView = 60.0f;
        _aspectRatio = w / h;
        _nearPlane = 10.0f;
        _farPlane = zeye + h / 2.0f;
        Mat4::createPerspective(_fieldOfView, _aspectRatio, _nearPlane, _farPlane, &_projection);
        _viewProjectionDirty = true;
        _type = Type::PERSPECTIVE;
        setPosition3D(Vec3(w / 2.0f, h / 2.0f, zeye));
        // lookAt starts from the camera's current position, so the position has to be set first.
        lookAt(Vec3(w / 2.0f, h / 2.0f, 0.0f), Vec3(0.0f, 1.0f, 0.0f));
        break;
    }
    case Director::Projection::_2D:
        _zoom[0] = w;
        _zoom[1] = h;
        _nearPlane = -1024.0f;
        _farPlane = 1024.0f;
        // The volume starts at 0 rather than being centred, so with position and rotation zeroed
        // below, world x and y equal window coordinates: x = 0 is the left edge and x = w the
        // right.
        Mat4::createOrthographicOffCenter(0.0f, w, 0.0f, h, _nearPlane, _farPlane, &_projection);
        _viewProjectionDirty = true;
        _type = Type::ORTHOGRAPHIC;
        setPosition3D(Vec3(0.0f, 0.0f, 0.0f));
        setRotation3D(Vec3(0.0f, 0.0f, 0.0f));
        break;
    default:
        // A custom projection is set up by whoever chose it.
        break;
    }
    return true;
}

// Builds three perpendicular axes and turns them into a rotation. The target must differ from the
// position, and up must not be parallel to the viewing direction, or a cross product has no
// direction to give.
void Camera::lookAt(const Vec3& target, const Vec3& up)
{
    Vec3 upAxis = up;
    upAxis.normalize();
    Vec3 zAxis;
    // The camera looks along its negative z axis, so z points from the target back to the camera.
    // From (480, 320, 555) towards (480, 320, 0) with up (0, 1, 0), z is (0, 0, 1), x is (1, 0, 0)
    // and y is (0, 1, 0): no rotation.
    Vec3::subtract(getPosition3D(), target, &zAxis);
    zAxis.normalize();
    Vec3 xAxis;
    Vec3::cross(upAxis, zAxis, &xAxis);
    xAxis.normalize();
    Vec3 yAxis;
    Vec3::cross(zAxis, xAxis, &yAxis);
    yAxis.normalize();

    Mat4 rotation;
    // The matrix is stored by columns, so each axis fills three consecutive elements and the
    // fourth of each column is skipped.
    rotation.m[0] = xAxis.x;
    rotation.m[1] = xAxis.y;
    rotation.m[2] = xAxis.z;
    rotation.m[4] = yAxis.x;
    rotation.m[5] = yAxis.y;
    rotation.m[6] = yAxis.z;
    rotation.m[8] = zAxis.x;
    rotation.m[9] = zAxis.y;
    rotation.m[10] = zAxis.z;
    Quaternion quaternion;
    rotation.getRotation(&quaternion);
    quaternion.normalize();
    setRotationQuat(quaternion);
}

const Mat4& Camera::getViewMatrix() const
{
    const Mat4 world = getNodeToWorldTransform();
    // The world transform is compared with the one the cached view was made from, so the inversion
    // is repeated only after the camera or an ancestor moved. The comparison is bytewise: 0 and -0
    // count as different, which costs just one extra inversion.
    if (std::memcmp(world.m, _cachedWorldTransform.m, sizeof(world.m)) != 0)
    {
        _viewProjectionDirty = true;
        _cachedWorldTransform = world;
        _view = world.inverted();
    }
    return _view;
}

const Mat4& Camera::getViewProjectionMatrix() const
{
    // Called for its side effect: it refreshes _view and raises the dirty flag if the camera
    // moved, so it must precede the test below.
    getViewMatrix();
    if (_viewProjectionDirty)
    {
        _viewProjectionDirty = false;
        Mat4::multiplyMatrices(_projection, _view, &_viewProjection);
    }
    return _viewProjection;
}

void Camera::premultiplyProjection(const Mat4& matrix)
{
    // The new matrix is applied after the existing projection, in clip space. Calls accumulate
    // until initForDirectorProjection builds the projection afresh.
    _projection = matrix * _projection;
    // The projection changed even when the view did not.
    _viewProjectionDirty = true;
    getViewProjectionMatrix();
}

Vec2 Camera::projectGL(const Vec3& src) const
{
    const Size& size = Director::getInstance()->getWinSize();
    Vec4 clip(src.x, src.y, src.z, 1.0f);
    getViewProjectionMatrix().transformVec4InPlace(clip);
    // Dividing by w gives -1 to 1 across the window, which is then mapped to 0 to size: in a
    // window 960 wide, 0 becomes 480 and 1 becomes 960.
    return Vec2((clip.x / clip.w + 1.0f) * 0.5f * size.width, (clip.y / clip.w + 1.0f) * 0.5f * size.height);
}

Vec3 Camera::unprojectGL(const Vec3& src) const
{
    return unprojectWithSize(Director::getInstance()->getWinSize(), src);
}

// Reverses projectGL: x and y in window units and a depth of 0 to 1 are all mapped to -1 to 1,
// then taken back through the inverse matrix. With a width of 960, x = 480 becomes 0.
Vec3 Camera::unprojectWithSize(const Size& size, const Vec3& src) const
{
    Vec4 screen(2.0f * src.x / size.width - 1.0f, 2.0f * src.y / size.height - 1.0f, 2.0f * src.z - 1.0f,
                1.0f);
    getViewProjectionMatrix().inverted().transformVec4InPlace(screen);
    // With a zero w the division is skipped and the undivided coordinates are returned.
    if (screen.w != 0.0f)
    {
        screen.x /= screen.w;
        screen.y /= screen.w;
        screen.z /= screen.w;
    }
    return Vec3(screen.x, screen.y, screen.z);
}

float Camera::getDepthInView(const Mat4& transform) const
{
    const Mat4& v = getViewMatrix();
    // This is the view-space z of the transform's translation, negated so that points in front of
    // the camera give positive values. For an unrotated camera at z = 555 and an object at the
    // origin, m[10] is 1 and m[14] is -555, giving 555.
    return -(v.m[2] * transform.m[12] + v.m[6] * transform.m[13] + v.m[10] * transform.m[14] + v.m[14]);
}

void Camera::setDepth(int8_t depth)
{
    if (_depth == depth)
    {
        return;
    }
    _depth = depth;
    if (_scene)
    {
        _scene->setCameraOrderDirty();
    }
}

int Camera::getRenderOrder() const
{
    // 127 << 8 is 32512, so depths from -128 to 127 yield orders from 32384 to 32639, rising with
    // depth.
    return (127 << 8) + _depth;
}

// Keeps _scene and the scene's camera list in step: the camera leaves the old list before entering
// the new one. The list holds plain pointers, which is why the destructor passes through here too.
void Camera::setScene(Scene* scene)
{
    if (_scene == scene)
    {
        return;
    }
    if (_scene)
    {
        std::vector<Camera*>& cameras = _scene->_cameras;
        auto it = std::find(cameras.begin(), cameras.end(), this);
        if (it != cameras.end())
        {
            // Erasing keeps the others in their relative order, so no new sort is requested,
            // unlike the append below.
            cameras.erase(it);
        }
        _scene = nullptr;
    }
    if (scene)
    {
        _scene = scene;
        std::vector<Camera*>& cameras = scene->_cameras;
        if (std::find(cameras.begin(), cameras.end(), this) == cameras.end())
        {
            cameras.push_back(this);
            scene->setCameraOrderDirty();
        }
    }
}

void Camera::onEnter()
{
    if (_scene == nullptr)
    {
        if (Scene* scene = getScene())
        {
            setScene(scene);
        }
    }
    Node::onEnter();
}

void Camera::onExit()
{
    setScene(nullptr);
    Node::onExit();
}

void Camera::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    _viewProjectionUpdated = _transformUpdated;
    Node::visit(renderer, parentTransform, parentFlags);
}

void Camera::apply()
{
    _viewProjectionUpdated = _transformUpdated;
    applyViewport();
}

void Camera::applyViewport()
{
    // Only one viewport is saved per camera, so each apply needs its restore before the same
    // camera is applied again; otherwise the outer values are overwritten.
    glGetIntegerv(GL_VIEWPORT, _savedViewport);
    const Viewport& viewport = s_defaultViewport;
    glViewport(truncateSaturating<GLint>(viewport._left), truncateSaturating<GLint>(viewport._bottom),
               truncateSaturating<GLsizei>(viewport._width), truncateSaturating<GLsizei>(viewport._height));
}

void Camera::clearBackground()
{
    // Only a clear brush would clear here, and nothing in this engine gives a camera one.
}

void Camera::restore()
{
    glViewport(_savedViewport[0], _savedViewport[1], _savedViewport[2], _savedViewport[3]);
}
} // namespace kite
