// kite::Camera: a projection and, from its own world transform, a view; during a scene's pass for it,
// the visiting camera that nodes, render commands, culling and hit tests consult.
#pragma once

#include "kite/core/math/Geometry.h"
#include "kite/core/math/Mat4.h"
#include "kite/core/math/Vec2.h"
#include "kite/core/math/Vec3.h"
#include "kite/scene/node/Node.h"

#include <cstdint>

namespace kite
{
class Scene;

// A rectangle of a frame buffer: left, bottom, width and height.
struct Viewport
{
    float _left = 0.0f;
    float _bottom = 0.0f;
    float _width = 1.0f;
    float _height = 1.0f;
};

class Camera : public Node
{
public:
    enum class Type : int32_t
    {
        PERSPECTIVE = 1,
        ORTHOGRAPHIC = 2,
    };

    // The bit a node's camera mask must hold to be drawn by the default camera.
    static constexpr unsigned short DEFAULT_FLAG = 1;

    // A camera matching the director's projection, with depth 0.
    static Camera* create();

    // The camera whose pass is being rendered (or whose listeners are being served); null outside.
    static Camera* getVisitingCamera();
    static void setVisitingCamera(Camera* camera);
    // The running scene's default camera; null without a running scene.
    static Camera* getDefaultCamera();
    // The GL view's viewport in frame pixels, applied by every camera pass.
    static void setDefaultViewport(float left, float bottom, float width, float height);
    static const Viewport& getDefaultViewport();

    ~Camera() override;

    // Orthographic over the window for the 2D projection, a 60-degree perspective looking at the
    // window's centre for the 3D one; any other projection leaves the camera as it is.
    bool initForDirectorProjection();

    void onEnter() override;
    void onExit() override;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;

    // Turns the camera so that it looks from its position at `target`.
    virtual void lookAt(const Vec3& target, const Vec3& up = Vec3(0.0f, 1.0f, 0.0f));

    Type getType() const { return _type; }
    const Mat4& getProjectionMatrix() const { return _projection; }
    // The inverse of the camera's world transform, derived again only when that transform changed.
    const Mat4& getViewMatrix() const;
    const Mat4& getViewProjectionMatrix() const;
    // projection = matrix × projection.
    void premultiplyProjection(const Mat4& matrix);
    bool isViewProjectionUpdated() const { return _viewProjectionUpdated; }

    // A world point to window coordinates (origin bottom left, design units).
    Vec2 projectGL(const Vec3& src) const;
    // A window point (origin bottom left, design units) with a depth from 0 (near) to 1 (far) back
    // into the world, over the director's window size or over `size`.
    Vec3 unprojectGL(const Vec3& src) const;
    Vec3 unprojectWithSize(const Size& size, const Vec3& src) const;
    // How far in front of the camera a model-view transform's origin lies.
    float getDepthInView(const Mat4& transform) const;

    unsigned short getCameraFlag() const { return _cameraFlag; }
    void setCameraFlag(unsigned short flag) { _cameraFlag = flag; }
    int8_t getDepth() const { return _depth; }
    // Marks the scene's camera order dirty when the camera belongs to one.
    void setDepth(int8_t depth);
    // Cameras render in ascending order: 127 << 8 plus the depth.
    int getRenderOrder() const;

    // The scene whose camera list holds this camera.
    Scene* getCameraScene() const { return _scene; }
    void setScene(Scene* scene);

    // One render pass: apply sets the viewport, restore puts the previous one back.
    void apply();
    void applyViewport();
    void clearBackground();
    void restore();

    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

protected:
    Camera() = default;

    friend class Scene;

    Scene* _scene = nullptr;
    Mat4 _projection;
    mutable Mat4 _view;
    mutable Mat4 _cachedWorldTransform;
    mutable Mat4 _viewProjection;
    Vec3 _up;
    Type _type = Type::ORTHOGRAPHIC;
    float _fieldOfView = 0.0f;
    float _zoom[2] = {0.0f, 0.0f};
    float _aspectRatio = 0.0f;
    float _nearPlane = 0.0f;
    float _farPlane = 0.0f;
    mutable bool _viewProjectionDirty = true;
    bool _viewProjectionUpdated = false;
    unsigned short _cameraFlag = DEFAULT_FLAG;
    int8_t _depth = -1;
    int _savedViewport[4] = {0, 0, 0, 0};
};
} // namespace kite
