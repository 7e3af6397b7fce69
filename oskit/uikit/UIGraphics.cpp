// The graphics context stack (main thread only, as in UIKit).
#include "oskit/uikit/UIGraphics.h"

#include <vector>

namespace oskit
{
namespace
{
std::vector<CGContext*>& stack()
{
    static std::vector<CGContext*> contexts;
    return contexts;
}
} // namespace

void UIGraphicsPushContext(CGContext* context)
{
    stack().push_back(context);
}

void UIGraphicsPopContext()
{
    if (!stack().empty())
    {
        stack().pop_back();
    }
}

CGContext* UIGraphicsGetCurrentContext()
{
    return stack().empty() ? nullptr : stack().back();
}
} // namespace oskit
