// The scrolling state of a view that scrolls its own content: the offset of the visible rectangle into
// the content, the content's size and whether a drag may bounce past the edges. Offsets are kept within
// the content.
#pragma once

#include "oskit/coregraphics/CGGeometry.h"

#include <algorithm>

namespace oskit
{
class UIScrollView
{
public:
    const CGPoint& contentOffset() const { return _contentOffset; }
    // Clamped to the content: from 0 to the content's size less the visible size.
    void setContentOffset(const CGPoint& offset)
    {
        _contentOffset.x = std::clamp(offset.x, 0.0, std::max(0.0, _contentSize.width - _visibleSize.width));
        _contentOffset.y = std::clamp(offset.y, 0.0, std::max(0.0, _contentSize.height - _visibleSize.height));
    }
    const CGSize& contentSize() const { return _contentSize; }
    // The content's size and the visible size it scrolls within; the offset is clamped again.
    void setContentSize(const CGSize& content, const CGSize& visible)
    {
        _contentSize = content;
        _visibleSize = visible;
        setContentOffset(_contentOffset);
    }
    bool bounces() const { return _bounces; }
    void setBounces(bool bounces) { _bounces = bounces; }

private:
    CGPoint _contentOffset;
    CGSize _contentSize;
    CGSize _visibleSize;
    bool _bounces = true;
};
} // namespace oskit
