// The custom command: a function called in the renderer's order.
#include "kite/renderer/CustomCommand.h"

namespace kite
{
CustomCommand::CustomCommand()
{
    _type = Type::CUSTOM_COMMAND;
}

CustomCommand::~CustomCommand() = default;

void CustomCommand::init(float globalZOrder, const Mat4& modelViewTransform, uint32_t flags)
{
    RenderCommand::init(globalZOrder, modelViewTransform, flags);
}

void CustomCommand::initWithGlobalOrder(float globalZOrder)
{
    _globalOrder = globalZOrder;
}

void CustomCommand::execute()
{
    if (func)
    {
        func();
    }
}
} // namespace kite
