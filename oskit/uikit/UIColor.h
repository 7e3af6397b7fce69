// Colours of views and text: device RGB with alpha, components 0 to 1.
#pragma once

#include "oskit/coregraphics/CGContext.h"

namespace oskit
{
// Wraps a CGColor and builds the named colours through two factories, the grey one repeating a
// single value in red, green and blue. Components are stored as given, with no clamping, and
// equality compares all four exactly.
struct UIColor
{
    CGColor cgColor;

    static UIColor colorWithRed(double red, double green, double blue, double alpha)
    {
        return UIColor{CGColor{red, green, blue, alpha}};
    }
    static UIColor colorWithWhite(double white, double alpha)
    {
        return colorWithRed(white, white, white, alpha);
    }
    // Black at zero alpha, so it does not equal a transparent white.
    static UIColor clearColor() { return colorWithWhite(0, 0); }
    static UIColor whiteColor() { return colorWithWhite(1, 1); }
    static UIColor blackColor() { return colorWithWhite(0, 1); }
    static UIColor lightGrayColor() { return colorWithWhite(2.0 / 3.0, 1); }
    static UIColor darkGrayColor() { return colorWithWhite(1.0 / 3.0, 1); }
    // The .0 keeps the division in floating point; 122 / 255 in integers would be 0.
    static UIColor systemBlueColor() { return colorWithRed(0, 122 / 255.0, 1, 1); }

    bool operator==(const UIColor& other) const
    {
        return cgColor.red == other.cgColor.red && cgColor.green == other.cgColor.green &&
               cgColor.blue == other.cgColor.blue && cgColor.alpha == other.cgColor.alpha;
    }
};
} // namespace oskit
