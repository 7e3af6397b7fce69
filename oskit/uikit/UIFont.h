// Fonts of views: a named font or the system font at a point size, over CoreText's fonts.
#pragma once

#include "oskit/coretext/CTFont.h"

#include <memory>
#include <string>

namespace oskit
{
class UIFont
{
public:
    // Null when no installed font has that PostScript, full or family name.
    static std::shared_ptr<UIFont> fontWithName(const std::string& name, double size);
    static std::shared_ptr<UIFont> systemFontOfSize(double size);
    // The size of small system text (captions, the caret's clearance over the keyboard).
    static double smallSystemFontSize() { return 12; }

    const std::string& fontName() const { return _font->postScriptName(); }
    const std::string& familyName() const { return _font->familyName(); }
    double pointSize() const { return _font->pointSize(); }
    double lineHeight() const { return _font->lineHeight(); }
    const std::shared_ptr<CTFont>& ctFont() const { return _font; }

    explicit UIFont(std::shared_ptr<CTFont> font) : _font(std::move(font)) {}

private:
    std::shared_ptr<CTFont> _font;
};
} // namespace oskit
