// Render command basics: the order and the 3D depth taken from the visiting camera.
#include "kite/renderer/RenderCommand.h"

#include "kite/scene/Camera.h"

namespace kite
{
RenderCommand::~RenderCommand() = default;

void RenderCommand::init(float globalZOrder, const Mat4& modelViewTransform, uint32_t flags)
{
    _globalOrder = globalZOrder;
    if (flags & FLAGS_RENDER_AS_3D)
    {
        _is3D = true;
        if (Camera* camera = Camera::getVisitingCamera())
        {
            _depth = camera->getDepthInView(modelViewTransform);
        }
    }
    else
    {
        _is3D = false;
        _depth = 0.0f;
    }
}
} // namespace kite
