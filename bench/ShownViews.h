// Whether native views really reached a headless frame, as a player would see them: a presented frame
// kept from the backend, and each view's bitmap checked against it, composited over the same frame drawn
// without the view. Header only: every source file in bench/ is a benchmark of its own.
#pragma once

#include "oskit/backend/FrameCapture.h"
#include "oskit/backend/HeadlessBackend.h"
#include "oskit/quartzcore/CALayer.h"
#include "oskit/uikit/UIView.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace kite::bench
{
// The frame that `draw` presents.
inline oskit::CapturedFrame keptFrame(oskit::HeadlessBackend& backend, const std::function<void()>& draw)
{
    backend.setKeepsFrames(true);
    draw();
    backend.setKeepsFrames(false);
    return backend.lastFrame();
}

// Empty when `shown` holds `view`'s bitmap, of `width` x `height` pixels, with its top left at pixel (x, y)
// of the frame, composited (premultiplied) over `under`, the same frame without the view; else what is
// wrong.
inline std::string checkShown(const oskit::CapturedFrame& under, const oskit::CapturedFrame& shown,
                              const oskit::UIView& view, int x, int y, int width, int height)
{
    const oskit::CALayer::Contents& bitmap = view.layer()->contents();
    if (bitmap.width != width || bitmap.height != height)
    {
        return "the view's bitmap is " + std::to_string(bitmap.width) + " x " +
               std::to_string(bitmap.height) + " pixels, not " + std::to_string(width) + " x " +
               std::to_string(height);
    }
    if (shown.width != under.width || shown.height != under.height || x < 0 || y < 0 ||
        x + width > shown.width || y + height > shown.height)
    {
        return "the frame (" + std::to_string(shown.width) + " x " + std::to_string(shown.height) +
               ") has no room for the view";
    }
    long matching = 0;
    long changed = 0;
    for (int row = 0; row < height; ++row)
    {
        for (int column = 0; column < width; ++column)
        {
            const unsigned char* source = &bitmap.pixels[(static_cast<size_t>(row) * width + column) * 4];
            const size_t at = (static_cast<size_t>(y + row) * shown.width + x + column) * 4;
            bool same = true;
            bool differs = false;
            for (int channel = 0; channel < 3; ++channel)
            {
                const int below = under.pixels[at + channel];
                const int expected = source[channel] + below * (255 - source[3]) / 255;
                same = same && std::abs(shown.pixels[at + channel] - expected) <= 3;
                differs = differs || std::abs(shown.pixels[at + channel] - below) > 8;
            }
            matching += same ? 1 : 0;
            changed += differs ? 1 : 0;
        }
    }
    const long pixels = static_cast<long>(width) * height;
    if (matching < pixels * 99 / 100 || changed < pixels / 100)
    {
        char text[160];
        std::snprintf(text, sizeof(text),
                      "the frame does not show the view: %ld of %ld pixels match its bitmap, %ld differ from "
                      "the frame without it",
                      matching, pixels, changed);
        return text;
    }
    return {};
}

// Copies `text` into a fixed buffer that crosses a pipe from a measuring child.
template <size_t N> void copyText(char (&to)[N], const std::string& text)
{
    std::snprintf(to, N, "%s", text.c_str());
}
} // namespace kite::bench
