// Shared pieces of the text tests: the DejaVu fonts, a GL fixture with a director and a scratch
// folder, the stage of the goldens, and a TrueType font stand-in whose glyphs are solid blocks of exact
// sizes, for packer tests that need exact cells.
#pragma once

#include "kite/director/Director.h"
#include "kite/scene/Layer.h"
#include "kite/scene/Scene.h"
#include "kite/scene/text/FontAtlas.h"
#include "kite/scene/text/FontFreeType.h"
#include "tests/support/DirectorDriver.h"
#include "tests/support/GLTestHarness.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/TempDirectory.h"

#include <gtest/gtest.h>

#include <map>
#include <new>
#include <string>
#include <vector>

namespace kite::test
{
inline const std::string kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const std::string kDejaVuSansBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
inline const std::string kDejaVuSansMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// A director with a small GL view; it (and with it the font caches and FreeType) goes when the
// test ends.
class TextGLTest : public PixelStageGLTest
{
protected:
    int stageWidth() const override { return 64; }
    int stageHeight() const override { return 64; }

    void SetUp() override
    {
        DirectorGLTest::SetUp();
        if (HasFatalFailure())
        {
            return;
        }
        director = Director::getInstance();
    }

    Director* director = nullptr;
    TempDirectory dir;
};

// A director in 2D projection running a scene with a dark blue backdrop, on a frame of Width x Height
// points: the stage of the text goldens.
template <int Width, int Height> class TextGoldenGLTest : public PixelStageGLTest
{
protected:
    int stageWidth() const override { return Width; }
    int stageHeight() const override { return Height; }

    void SetUp() override
    {
        DirectorGLTest::SetUp();
        if (HasFatalFailure())
        {
            return;
        }
        director = Director::getInstance();
        director->setProjection(Director::Projection::_2D);
        scene = Scene::create();
        scene->addChild(LayerColor::createWithColorAndSize(Color4B(30, 40, 60, 255), Width, Height));
        director->runWithScene(scene);
    }

    Director* director = nullptr;
    Scene* scene = nullptr;
};

// Glyphs are solid blocks (coverage 255, both channels when outlined) of the sizes given.
class BlockFont : public FontFreeType
{
public:
    struct Glyph
    {
        int width = 0;
        int height = 0;
        int advance = 0;
        int bearingX = 0;
        int bearingY = 0;
    };

    // Autoreleased.
    static BlockFont* create(int lineHeight, int ascender, bool distanceField = false, float outline = 0)
    {
        auto* font = new (std::nothrow) BlockFont(distanceField);
        font->_lineHeight = lineHeight;
        font->_fontAscender = ascender;
        font->_outlineSize = outline;
        font->autorelease();
        return font;
    }

    void setGlyph(char32_t c, const Glyph& glyph) { _glyphs[c] = glyph; }

    unsigned char* getGlyphBitmap(uint64_t charCode, long& outWidth, long& outHeight, Rect& outRect,
                                  int& xAdvance) override
    {
        ++glyphRequests;
        auto it = _glyphs.find(static_cast<char32_t>(charCode));
        const Glyph glyph = it == _glyphs.end() ? Glyph{} : it->second;
        outWidth = glyph.width;
        outHeight = glyph.height;
        outRect = Rect(static_cast<float>(glyph.bearingX), static_cast<float>(-glyph.bearingY),
                       static_cast<float>(glyph.width), static_cast<float>(glyph.height));
        xAdvance = glyph.advance;
        if (glyph.width <= 0 || glyph.height <= 0)
        {
            return nullptr;
        }
        const int channels = _outlineSize > 0 ? 2 : 1;
        _pixels.assign(static_cast<size_t>(glyph.width * glyph.height * channels), 255);
        return _pixels.data();
    }

    int glyphRequests = 0;

private:
    explicit BlockFont(bool distanceField) : FontFreeType(distanceField, 0) {}

    std::map<char32_t, Glyph> _glyphs;
    std::vector<unsigned char> _pixels;
};

// A bitmap font made from DejaVu Sans Mono: the sheet (warm-white glyphs on transparency, in a grid
// of 16 x 24 cells) and its text description, "font.fnt" and "font.png" in the folder. Its size is 20.
inline std::string writeBitmapFont(const std::string& folder, const std::u32string& characters)
{
    constexpr int kCellW = 16;
    constexpr int kCellH = 24;
    constexpr int kColumns = 16;
    constexpr int kBaseline = 19;
    FontFreeType* font = FontFreeType::create(kDejaVuSansMono, 20, GlyphCollection::DYNAMIC, nullptr);
    const int rows = static_cast<int>(characters.size() + kColumns - 1) / kColumns;
    const int width = kCellW * kColumns;
    const int height = kCellH * rows;
    Bytes rgba(static_cast<size_t>(width * height * 4), 0);
    std::string fnt =
        "info face=\"DejaVu Sans Mono\" size=20 padding=0,0,0,0\n"
        "common lineHeight=24 base=19 scaleW=" +
        std::to_string(width) + " scaleH=" + std::to_string(height) +
        " pages=1\npage id=0 file=\"font.png\"\nchars count=" + std::to_string(characters.size()) + "\n";
    for (size_t i = 0; i < characters.size(); ++i)
    {
        const int cellX = static_cast<int>(i % kColumns) * kCellW;
        const int cellY = static_cast<int>(i / kColumns) * kCellH;
        long w = 0;
        long h = 0;
        Rect rect;
        int advance = 0;
        const unsigned char* bitmap = font->getGlyphBitmap(characters[i], w, h, rect, advance);
        const int left = static_cast<int>(rect.origin.x);
        const int top = kBaseline + static_cast<int>(rect.origin.y);
        for (long y = 0; bitmap && y < h; ++y)
        {
            for (long x = 0; x < w; ++x)
            {
                const int px = cellX + left + static_cast<int>(x);
                const int py = cellY + top + static_cast<int>(y);
                if (px < cellX || px >= cellX + kCellW || py < cellY || py >= cellY + kCellH)
                {
                    continue;
                }
                unsigned char* pixel = &rgba[static_cast<size_t>((py * width + px) * 4)];
                pixel[0] = 255;
                pixel[1] = 230;
                pixel[2] = 160;
                pixel[3] = bitmap[y * w + x];
            }
        }
        fnt += "char id=" + std::to_string(characters[i]) + " x=" + std::to_string(cellX) +
               " y=" + std::to_string(cellY) + " width=" + std::to_string(kCellW) +
               " height=" + std::to_string(kCellH) +
               " xoffset=0 yoffset=0 xadvance=" + std::to_string(advance) + " page=0\n";
    }
    const Bytes png = encodeRgbaPng(width, height, rgba);
    writeFile(folder + "/font.png", std::string(png.begin(), png.end()));
    writeFile(folder + "/font.fnt", fnt);
    return folder + "/font.fnt";
}

// An atlas that shows the CPU copy of the page it fills.
class PageAtlas : public FontAtlas
{
public:
    using FontAtlas::FontAtlas;
    const std::vector<unsigned char>& page() const { return _currentPageData; }
    int currentPage() const { return _currentPage; }
};
} // namespace kite::test
