// The text node of every game screen: a TrueType label whose font is a file of the bundle folder
// "fonts/", with its text centred on its position.
#pragma once

#include "kite/scene/text/Label.h"

#include <string>

class YLabel : public kite::Label
{
public:
    // A label with the text in "fonts/<fontFile>" at the size. A font that cannot be loaded is logged by
    // name and the label stays empty (hidden), so its place on the screen stays empty.
    static YLabel* create(const std::string& text, const std::string& fontFile, float size);

    bool initWithFont(const std::string& text, const std::string& fontFile, float size);

    // The text colour, fully opaque.
    virtual void setTextColorOpaque(const kite::Color3B& color);

protected:
    YLabel() = default;
};
