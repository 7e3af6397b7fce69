// STAND-IN: delete when the real camera lands (kite/scene/Camera.h). Keeps the process-wide
// visiting camera, the default camera of the running scene, the camera flag, the default viewport
// and the window-point unprojection that hit tests use.
#pragma once

#include "kite/core/math/Vec2.h"
#include "kite/core/math/Vec3.h"
#include "kite/scene/node/Node.h"

namespace kite
{
class Camera : public Node
{
public:
    static Camera* create();

    static Camera* getVisitingCamera();
    static void setVisitingCamera(Camera* camera);
    static Camera* getDefaultCamera();
    static void setDefaultViewport(float x, float y, float width, float height);
    // The stored default viewport (x, y, width, height in frame pixels, origin bottom left).
    static const float* getDefaultViewport();

    // The stand-in has no view matrix of its own: its view-projection is the director's
    // projection top, and its view is the identity.
    float getDepthInView(const Mat4& transform) const;
    Vec2 projectGL(const Vec3& src) const;
    // A window point (origin bottom left, design units) with a depth from -1 (near) to 1 (far)
    // back into the world.
    Vec3 unprojectGL(const Vec3& src) const;

    unsigned int getCameraFlag() const { return _cameraFlag; }
    void setCameraFlag(unsigned int flag) { _cameraFlag = flag; }

    Camera() = default;

protected:
    unsigned int _cameraFlag = 1;
};
} // namespace kite
