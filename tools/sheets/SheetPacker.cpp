// Shelf packing with extruded borders, and the sheet's property list.
#include "tools/sheets/SheetPacker.h"

#include "oskit/foundation/NSPropertyListSerialization.h"

#include <algorithm>
#include <cstdio>

namespace kite::tools
{
namespace
{
// Shelf layout for a given sheet width; returns the used height, or -1 when a frame is wider.
int layout(std::vector<SheetFrame>& frames, int width)
{
    const int pad = SheetPacker::kPadding;
    int x = 0;
    int y = 0;
    int shelf = 0;
    for (SheetFrame& frame : frames)
    {
        // The border counts on both sides, so a 30 x 40 frame takes up 34 x 44.
        const int w = frame.image.width + 2 * pad;
        const int h = frame.image.height + 2 * pad;
        if (w > width)
            return -1;
        // Starts a new shelf below the tallest frame of the current one. At width 64, a 30 x 40
        // frame and then a 28 x 20 one need 34 + 32 = 66, so the second moves to y = 44.
        if (x + w > width)
        {
            y += shelf;
            x = 0;
            shelf = 0;
        }
        // Stores the corner of the image itself, not of its border; pack and propertyList both
        // rely on this.
        frame.x = x + pad;
        frame.y = y + pad;
        x += w;
        shelf = std::max(shelf, h);
    }
    // The last shelf has not been added to y yet.
    return y + shelf;
}

// Values of 1 or less give 1, and 300 gives 512.
int powerOfTwoAtLeast(int value)
{
    int p = 1;
    while (p < value)
        p *= 2;
    return p;
}

// "{a,b}" or "{{a,b},{c,d}}", the property lists' point, size and rectangle strings.
std::string pair(int a, int b)
{
    // Two ints of at most 11 characters, three marks and the final null need 26 bytes, so nothing
    // is cut.
    char text[32];
    std::snprintf(text, sizeof(text), "{%d,%d}", a, b);
    return text;
}

std::string rectangle(int x, int y, int w, int h)
{
    char text[64];
    std::snprintf(text, sizeof(text), "{{%d,%d},{%d,%d}}", x, y, w, h);
    return text;
}
} // namespace

RgbaImage SheetPacker::pack(std::vector<SheetFrame>& frames)
{
    std::sort(frames.begin(), frames.end(),
              [](const SheetFrame& a, const SheetFrame& b)
              {
                  // Tall frames come first, so frames of like height share a shelf and little is
                  // wasted. The ties on width and name make the layout independent of the order of
                  // the arguments.
                  if (a.image.height != b.image.height)
                      return a.image.height > b.image.height;
                  if (a.image.width != b.image.width)
                      return a.image.width > b.image.width;
                  return a.name < b.name;
              });

    int bestWidth = 0;
    int bestHeight = 0;
    for (int width = 64; width <= kMaxSize; width *= 2)
    {
        const int used = layout(frames, width);
        // Too narrow a sheet does not end the search, since a wider one may still fit.
        if (used < 0)
            continue;
        const int height = powerOfTwoAtLeast(used);
        if (height > kMaxSize)
            continue;
        const long long area = static_cast<long long>(width) * height;
        const long long bestArea = static_cast<long long>(bestWidth) * bestHeight;
        // On equal area the squarer sheet wins: 256 x 256 replaces 128 x 512 because its longer
        // side is shorter.
        if (bestWidth == 0 || area < bestArea ||
            (area == bestArea && std::max(width, height) < std::max(bestWidth, bestHeight)))
        {
            bestWidth = width;
            bestHeight = height;
        }
    }
    if (bestWidth == 0)
        return {};
    // Each trial overwrote the frame positions, so the winning width must be laid out again;
    // otherwise the frames would keep the places of the last trial.
    layout(frames, bestWidth);

    RgbaImage sheet(bestWidth, bestHeight);
    for (const SheetFrame& frame : frames)
    {
        const RgbaImage& src = frame.image;
        for (int dy = -kPadding; dy < src.height + kPadding; ++dy)
        {
            // Offsets outside the image are pulled back to its nearest edge pixel: -2 and -1 read
            // row 0. Clamping rows and columns separately fills the corners as well. An image
            // needs at least one pixel, or the clamp range would be inverted.
            const int sy = std::clamp(dy, 0, src.height - 1);
            for (int dx = -kPadding; dx < src.width + kPadding; ++dx)
            {
                const int sx = std::clamp(dx, 0, src.width - 1);
                std::copy_n(src.at(sx, sy), 4, sheet.at(frame.x + dx, frame.y + dy));
            }
        }
    }
    return sheet;
}

std::string SheetPacker::propertyList(const std::vector<SheetFrame>& frames, int sheetWidth, int sheetHeight)
{
    using oskit::NSDictionary;
    using oskit::NSNumber;
    using oskit::NSObject;

    NSDictionary entries;
    for (const SheetFrame& frame : frames)
    {
        NSDictionary entry;
        entry["frame"] = NSObject(rectangle(frame.x, frame.y, frame.image.width, frame.image.height));
        entry["offset"] = NSObject("{0,0}");
        entry["rotated"] = NSObject(NSNumber::numberWithBool(false));
        entry["sourceSize"] = NSObject(pair(frame.image.width, frame.image.height));
        entries[frame.name] = NSObject(std::move(entry));
    }
    NSDictionary metadata;
    metadata["format"] = NSObject(NSNumber::numberWithInt(2));
    metadata["pixelFormat"] = NSObject("RGBA8888");
    metadata["size"] = NSObject(pair(sheetWidth, sheetHeight));
    NSDictionary root;
    root["frames"] = NSObject(std::move(entries));
    root["metadata"] = NSObject(std::move(metadata));
    return oskit::NSPropertyListSerialization::dataWithPropertyList(NSObject(std::move(root))).value_or("");
}
} // namespace kite::tools
