// Core Graphics' geometry records: points, sizes and rectangles in doubles, as UIKit and QuartzCore
// pass them.
#pragma once

#include <limits>

namespace oskit
{
struct CGPoint
{
    double x = 0;
    double y = 0;
};

struct CGSize
{
    double width = 0;
    double height = 0;
};

struct CGRect
{
    CGPoint origin;
    CGSize size;
};

inline CGRect CGRectMake(double x, double y, double width, double height)
{
    return CGRect{{x, y}, {width, height}};
}

// The rectangle that stands for "no rectangle": at infinity, of no size.
inline const CGRect CGRectNull{
    {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()}, {0, 0}};

inline bool CGRectIsNull(const CGRect& rect)
{
    return rect.origin.x == std::numeric_limits<double>::infinity() &&
           rect.origin.y == std::numeric_limits<double>::infinity();
}

inline bool CGRectEqualToRect(const CGRect& a, const CGRect& b)
{
    return a.origin.x == b.origin.x && a.origin.y == b.origin.y && a.size.width == b.size.width &&
           a.size.height == b.size.height;
}

inline bool CGRectContainsPoint(const CGRect& rect, const CGPoint& point)
{
    return point.x >= rect.origin.x && point.y >= rect.origin.y &&
           point.x < rect.origin.x + rect.size.width && point.y < rect.origin.y + rect.size.height;
}
} // namespace oskit
