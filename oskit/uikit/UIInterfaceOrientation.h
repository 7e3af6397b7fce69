// The orientation of the interface, as the status bar shows it. The game runs in portrait only, so it
// stays portrait unless a test turns it.
#pragma once

namespace oskit
{
enum class UIInterfaceOrientation : int
{
    Unknown = 0,
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeRight = 3,
    LandscapeLeft = 4,
};

// The orientations a view controller supports, one bit per orientation.
enum class UIInterfaceOrientationMask : unsigned
{
    Portrait = 1u << 1,
    LandscapeLeft = 1u << 4,
    LandscapeRight = 1u << 3,
    PortraitUpsideDown = 1u << 2,
    Landscape = (1u << 3) | (1u << 4),
    All = (1u << 1) | (1u << 2) | (1u << 3) | (1u << 4),
};

namespace detail
{
inline UIInterfaceOrientation& statusBarOrientationStorage()
{
    static UIInterfaceOrientation orientation = UIInterfaceOrientation::Portrait;
    return orientation;
}
} // namespace detail

// Main thread only, as on the device.
inline UIInterfaceOrientation statusBarOrientation()
{
    return detail::statusBarOrientationStorage();
}

inline void setStatusBarOrientation(UIInterfaceOrientation orientation)
{
    detail::statusBarOrientationStorage() = orientation;
}
} // namespace oskit
