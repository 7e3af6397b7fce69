// Packs frames into one sprite-sheet texture: shelves of frames sorted by height, each frame with a
// 2-pixel border copied from its own edge pixels, so linear filtering at a frame's edge never samples a
// neighbour and frame texture coordinates need no half-texel inset.
#pragma once

#include "tools/common/RgbaImage.h"

#include <string>
#include <vector>

namespace kite::tools
{
struct SheetFrame
{
    std::string name; // frame name, the image's file name
    RgbaImage image;
    int x = 0; // placement of the image (inside its border) in the sheet, y down
    int y = 0;
};

class SheetPacker
{
public:
    static constexpr int kPadding = 2;
    static constexpr int kMaxSize = 4096;

    // Places every frame and returns the sheet picture; an empty picture when they do not fit.
    // Sheet sides are powers of two; of the layouts that fit, the smallest area wins.
    static RgbaImage pack(std::vector<SheetFrame>& frames);

    // The format-2 property list that describes the frames (untrimmed, unrotated).
    static std::string propertyList(const std::vector<SheetFrame>& frames, int sheetWidth, int sheetHeight);
};
} // namespace kite::tools
