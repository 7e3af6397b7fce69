// STAND-IN for the device's text renderer: answers from the renderer a test installs.
#include "kite/standins/Device.h"

#include <utility>

namespace kite
{
namespace
{
Device::TextRenderer& installedRenderer()
{
    static Device::TextRenderer renderer;
    return renderer;
}
} // namespace

Data Device::renderTextToBitmap(const char* text, const FontDefinition& textDefinition, TextAlign align,
                                int& width, int& height, bool& hasPremultipliedAlpha)
{
    if (!text || !installedRenderer())
    {
        return Data();
    }
    return installedRenderer()(text, textDefinition, align, width, height, hasPremultipliedAlpha);
}

void Device::standInSetTextRenderer(TextRenderer renderer)
{
    installedRenderer() = std::move(renderer);
}
} // namespace kite
