// The steps of the device's text renderer that are decisions of their own: which font name a font path
// stands for, the stroke width attribute, and shrinking a font until the text fits its box.
#pragma once

#include "oskit/coregraphics/CGGeometry.h"

#include <functional>
#include <string>

namespace kite::devicetext
{
// "fonts/Name.ttf" → "Name": the last path component without its extension.
std::string fontNameFromPath(const std::string& fontName);

// The stroke width attribute for an outline of strokeSize points on a font of fontSize points: a percent
// of the font size, positive (stroke only). A font size of 0 has no stroke (0).
float strokeWidthAttribute(float strokeSize, int fontSize);

struct ShrinkResult
{
    // The last usable measurement, rounded up; (0, 0) when no try measured anything.
    oskit::CGSize size;
    // The size of the try that measurement came from.
    int fontSize = 0;
};

// Tries the sizes from `startSize` down to 0, one point at a time, measuring the text at each
// (`measure(size)`); stops at the first that fits the box (a side of 0 or less always fits) or after
// the try at 0. A measurement with a zero side is skipped.
ShrinkResult shrinkToFit(int startSize, double boxWidth, double boxHeight,
                         const std::function<oskit::CGSize(int size)>& measure);
} // namespace kite::devicetext
