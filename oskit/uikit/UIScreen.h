// The device's screens and the device itself, as the device profile describes them.
#pragma once

#include "oskit/coregraphics/CGGeometry.h"

#include <string>

namespace oskit
{
class UIScreen
{
public:
    static UIScreen& mainScreen();
    // The portrait screen in points.
    CGRect bounds() const;
    double scale() const;
    double nativeScale() const { return scale(); }
    // The screen in pixels.
    CGRect nativeBounds() const;

private:
    UIScreen() = default;
};

enum class UIUserInterfaceIdiom
{
    Unspecified = -1,
    Phone = 0,
    Pad = 1,
    TV = 2,
};

class UIDevice
{
public:
    static UIDevice& currentDevice();
    UIUserInterfaceIdiom userInterfaceIdiom() const;
    std::string model() const;
    std::string systemName() const;
    std::string systemVersion() const;

private:
    UIDevice() = default;
};
} // namespace oskit
