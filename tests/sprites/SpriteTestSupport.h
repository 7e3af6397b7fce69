// Shared fixtures of the sprite tests: the picture that the sheet fixtures in tests/sprites/data pack
// into sheet.png (plain, trimmed, rotated, and as a polygon), those images written as PNG files, and a
// running scene on a small headless frame whose points are pixels.
#pragma once

#include "kite/director/Director.h"
#include "kite/core/base/Types.h"
#include "kite/renderer/textures/Texture2D.h"
#include "kite/renderer/textures/TextureCache.h"
#include "kite/scene/sprites/Sprite.h"
#include "kite/scene/sprites/SpriteFrame.h"
#include "kite/scene/sprites/SpriteFrameCache.h"
#include "tests/geometry/GeometryTestSupport.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/TempDirectory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace kite::test
{
// The picture: 20 x 16 pixels, of which only the 16 x 12 at (3, 1) (rows from the top) are opaque,
// so a packer trims it to that rectangle with the offset (1, 1).
constexpr int kPictureWidth = 20;
constexpr int kPictureHeight = 16;
constexpr int kContentX = 3;
constexpr int kContentY = 1;
constexpr int kContentWidth = 16;
constexpr int kContentHeight = 12;
constexpr int kSheetSize = 64;

// 0xRRGGBBAA of the picture at (x, y), y from the top: a pattern that tells every row and column apart.
inline uint32_t pictureTexel(int x, int y)
{
    if (x < kContentX || x >= kContentX + kContentWidth || y < kContentY || y >= kContentY + kContentHeight)
    {
        return 0;
    }
    const auto r = static_cast<uint32_t>(30 + 13 * (x - kContentX));
    const auto g = static_cast<uint32_t>(40 + 17 * (y - kContentY));
    const auto b = static_cast<uint32_t>(((x + y) % 3) * 100 + 20);
    return (r << 24) | (g << 16) | (b << 8) | 0xFF;
}

inline void putTexel(Bytes& rgba, int width, int x, int y, uint32_t texel)
{
    const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
    rgba[at] = static_cast<unsigned char>(texel >> 24);
    rgba[at + 1] = static_cast<unsigned char>(texel >> 16);
    rgba[at + 2] = static_cast<unsigned char>(texel >> 8);
    rgba[at + 3] = static_cast<unsigned char>(texel);
}

inline Bytes picturePixels()
{
    Bytes rgba(kPictureWidth * kPictureHeight * 4, 0);
    for (int y = 0; y < kPictureHeight; ++y)
    {
        for (int x = 0; x < kPictureWidth; ++x)
        {
            putTexel(rgba, kPictureWidth, x, y, pictureTexel(x, y));
        }
    }
    return rgba;
}

// The sheet the fixtures describe: the whole picture at (2, 2) (version 1); its trimmed content at
// (30, 2) (version 0) and at (40, 24) (the polygon frame); the trimmed content stored rotated by 90
// degrees clockwise at (2, 24) (version 2) and at (20, 24) (version 3).
inline Bytes sheetPixels()
{
    Bytes rgba(kSheetSize * kSheetSize * 4, 0);
    for (int y = 0; y < kPictureHeight; ++y)
    {
        for (int x = 0; x < kPictureWidth; ++x)
        {
            putTexel(rgba, kSheetSize, 2 + x, 2 + y, pictureTexel(x, y));
        }
    }
    for (int j = 0; j < kContentHeight; ++j)
    {
        for (int i = 0; i < kContentWidth; ++i)
        {
            const uint32_t texel = pictureTexel(kContentX + i, kContentY + j);
            putTexel(rgba, kSheetSize, 30 + i, 2 + j, texel);
            putTexel(rgba, kSheetSize, 40 + i, 24 + j, texel);
            // Clockwise: the picture's left column becomes the top row, read from the right.
            putTexel(rgba, kSheetSize, 2 + (kContentHeight - 1 - j), 24 + i, texel);
            putTexel(rgba, kSheetSize, 20 + (kContentHeight - 1 - j), 24 + i, texel);
        }
    }
    return rgba;
}

// A fixture file of tests/sprites/data.
inline std::string spriteDataPath(const std::string& name)
{
    return std::string(KITE_SOURCE_DIR) + "/tests/sprites/data/" + name;
}

// picture.png and sheet.png in the folder.
inline void writeSheetImages(const TempDirectory& dir)
{
    const Bytes picture = encodeRgbaPng(kPictureWidth, kPictureHeight, picturePixels());
    const Bytes sheet = encodeRgbaPng(kSheetSize, kSheetSize, sheetPixels());
    writeFile(dir / "picture.png", std::string(picture.begin(), picture.end()));
    writeFile(dir / "sheet.png", std::string(sheet.begin(), sheet.end()));
}

// A running scene on a frame whose points are pixels, with the 2D projection.
class SpriteSceneTest : public GeometrySceneTest
{
protected:
    VAOPath path() const override { return VAOPath::WithVAO; }
    int stageWidth() const override { return width(); }
    int stageHeight() const override { return height(); }

    virtual int width() const { return 96; }
    virtual int height() const { return 96; }

    // The sheet fixtures' texture, loaded (and cached) from the scratch folder, sampled without filtering.
    Texture2D* sheetTexture()
    {
        if (!exists(dir / "sheet.png"))
        {
            writeSheetImages(dir);
        }
        Texture2D* texture = director->getTextureCache()->addImage(dir / "sheet.png");
        if (texture)
        {
            texture->setAliasTexParameters();
        }
        return texture;
    }

    // Loads a sheet fixture onto sheet.png.
    void loadSheet(const std::string& name)
    {
        sheetTexture();
        SpriteFrameCache::getInstance()->addSpriteFramesWithFileAndTexture(spriteDataPath(name),
                                                                           dir / "sheet.png");
    }

    TempDirectory dir;
};
} // namespace kite::test
