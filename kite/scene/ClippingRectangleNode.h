// kite::ClippingRectangleNode: draws its children only inside an axis-aligned rectangle of its own
// coordinates, with the GL scissor test.
#pragma once

#include "kite/core/math/Geometry.h"
#include "kite/renderer/CustomCommand.h"
#include "kite/renderer/GLFunctions.h"
#include "kite/scene/node/Node.h"

namespace kite
{
class ClippingRectangleNode : public Node
{
public:
    static ClippingRectangleNode* createWithRect(const Rect& clippingRegion);

    const Rect& getClippingRegion() const { return _clippingRegion; }
    void setClippingRegion(const Rect& clippingRegion) { _clippingRegion = clippingRegion; }
    bool isClippingEnabled() const { return _clippingEnabled; }
    void setClippingEnabled(bool enabled) { _clippingEnabled = enabled; }

    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;

protected:
    ClippingRectangleNode();
    ~ClippingRectangleNode() override = default;

    // The scissor state and box found before the children are put back after them, so an enclosing
    // clipping goes on for the rest of its own children.
    void onBeforeVisitScissor();
    void onAfterVisitScissor();

    Rect _clippingRegion;
    bool _clippingEnabled = true;
    CustomCommand _beforeVisitCmdScissor;
    CustomCommand _afterVisitCmdScissor;

private:
    bool _scissorApplied = false;
    bool _savedScissorEnabled = false;
    GLint _savedScissorBox[4] = {0, 0, 0, 0};
};
} // namespace kite
