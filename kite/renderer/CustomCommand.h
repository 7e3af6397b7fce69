// A render command that calls a function when the renderer reaches it.
#pragma once

#include "kite/renderer/RenderCommand.h"

#include <functional>

namespace kite
{
class CustomCommand : public RenderCommand
{
public:
    CustomCommand();
    ~CustomCommand() override;

    void init(float globalZOrder, const Mat4& modelViewTransform, uint32_t flags);
    void initWithGlobalOrder(float globalZOrder);

    void execute();

    std::function<void()> func;
};
} // namespace kite
