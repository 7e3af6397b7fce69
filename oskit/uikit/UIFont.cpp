// Named and system fonts.
#include "oskit/uikit/UIFont.h"

namespace oskit
{
// Wraps the font CoreText finds in a UIFont and passes a null on as null, so neither factory
// builds a UIFont around a missing font, which its accessors would dereference.
std::shared_ptr<UIFont> UIFont::fontWithName(const std::string& name, double size)
{
    std::shared_ptr<CTFont> font = CTFont::createWithName(name, size);
    return font ? std::make_shared<UIFont>(std::move(font)) : nullptr;
}

std::shared_ptr<UIFont> UIFont::systemFontOfSize(double size)
{
    std::shared_ptr<CTFont> font = CTFont::systemFont(size);
    return font ? std::make_shared<UIFont>(std::move(font)) : nullptr;
}
} // namespace oskit
