// Shared pieces of the text tests: the DejaVu fonts, a GL fixture with a director and a scratch
// folder, and a TrueType font stand-in whose glyphs are solid blocks of exact sizes, for packer
// tests that need exact cells.
#pragma once

#include "kite/core/Director.h"
#include "kite/scene/text/FontAtlas.h"
#include "kite/scene/text/FontFreeType.h"
#include "tests/support/DirectorDriver.h"
#include "tests/support/GLTestHarness.h"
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
class TextGLTest : public DirectorGLTest
{
protected:
    int frameWidth() const override { return 64; }
    int frameHeight() const override { return 64; }
    float viewFrameWidth() const override { return 64; }
    float viewFrameHeight() const override { return 64; }
    float designWidth() const override { return 64; }
    float designHeight() const override { return 64; }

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

// An atlas that shows the CPU copy of the page it fills.
class PageAtlas : public FontAtlas
{
public:
    using FontAtlas::FontAtlas;
    const std::vector<unsigned char>& page() const { return _currentPageData; }
    int currentPage() const { return _currentPage; }
};
} // namespace kite::test
