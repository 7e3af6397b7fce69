// The text style a system-font label hands to the platform's text renderer, and the alignments in it.
#pragma once

#include "kite/core/base/Types.h"
#include "kite/core/math/Geometry.h"

#include <cstdint>
#include <string>

namespace kite
{
enum class TextHAlignment : int32_t
{
    LEFT = 0,
    CENTER = 1,
    RIGHT = 2,
};

enum class TextVAlignment : int32_t
{
    TOP = 0,
    CENTER = 1,
    BOTTOM = 2,
};

struct FontShadow
{
    bool _shadowEnabled = false;
    Size _shadowOffset;
    float _shadowBlur = 0.0f;
    float _shadowOpacity = 0.0f;
};

struct FontStroke
{
    bool _strokeEnabled = false;
    Color3B _strokeColor = Color3B(0, 0, 0);
    uint8_t _strokeAlpha = 255;
    float _strokeSize = 0.0f;
};

struct FontDefinition
{
    std::string _fontName;
    int _fontSize = 0;
    TextHAlignment _alignment = TextHAlignment::CENTER;
    TextVAlignment _vertAlignment = TextVAlignment::TOP;
    float _lineSpacing = 0.0f;
    // 0 x 0 means unbounded.
    Size _dimensions;
    Color3B _fontFillColor = Color3B(255, 255, 255);
    uint8_t _fontAlpha = 255;
    FontShadow _shadow;
    FontStroke _stroke;
    bool _enableWrap = true;
    // The label's overflow mode (0 to 3).
    int _overflow = 0;
};
} // namespace kite
