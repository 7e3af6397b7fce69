// The current UIKit graphics context: a stack of contexts that view drawing and string drawing use.
#pragma once

namespace oskit
{
class CGContext;

void UIGraphicsPushContext(CGContext* context);
void UIGraphicsPopContext();
// The context on top of the stack; null when none is pushed.
CGContext* UIGraphicsGetCurrentContext();
} // namespace oskit
