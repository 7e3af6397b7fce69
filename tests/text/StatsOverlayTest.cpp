// The director's statistics overlay: the glyph strip built into the program.
#include "kite/core/StatsImage.h"
#include "kite/renderer/textures/Image.h"

#include <gtest/gtest.h>

namespace kite
{
namespace
{
TEST(StatsImageTest, IsAStripOfCellsOnATransparentGround)
{
    auto* image = new Image();
    ASSERT_TRUE(image->initWithImageData(kStatsImagePng, static_cast<ssize_t>(kStatsImagePngSize)));
    EXPECT_EQ(image->getWidth(), 999);
    EXPECT_EQ(image->getHeight(), 54);
    ASSERT_EQ(image->getRenderFormat(), PixelFormat::RGBA8888);
    const unsigned char* pixels = image->getData();
    auto alpha = [&](int x, int y) { return pixels[(y * 999 + x) * 4 + 3]; };
    // 81 cells of 12 x 32 from the top-left; nothing outside them.
    int outside = 0;
    for (int y = 0; y < 54; ++y)
    {
        for (int x = 0; x < 999; ++x)
        {
            if ((x >= 81 * 12 || y >= 32) && alpha(x, y) != 0)
            {
                ++outside;
            }
        }
    }
    EXPECT_EQ(outside, 0);
    // Every cell has a light glyph on a dark edge.
    for (int cell = 0; cell < 81; ++cell)
    {
        int light = 0;
        int dark = 0;
        for (int y = 0; y < 32; ++y)
        {
            for (int x = cell * 12; x < cell * 12 + 12; ++x)
            {
                const unsigned char* p = pixels + (y * 999 + x) * 4;
                light += p[3] > 0 && p[0] > 128 ? 1 : 0;
                dark += p[3] > 0 && p[0] == 0 ? 1 : 0;
            }
        }
        EXPECT_GT(light, 0) << "cell " << cell;
        EXPECT_GT(dark, 0) << "cell " << cell;
    }
    image->release();
}
} // namespace
} // namespace kite
