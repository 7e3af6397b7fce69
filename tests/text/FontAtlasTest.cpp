// kite::FontAtlas and kite::FontAtlasCache: the row packer's cells and pages over glyphs of exact
// sizes, the GL rows it uploads, GB2312 codes, cache keys, release and purge.
#include "kite/scene/text/FontAtlas.h"

#include "kite/core/events/EventCustom.h"
#include "kite/core/events/EventDispatcher.h"
#include "kite/core/events/EventListenerCustom.h"
#include "kite/renderer/textures/Texture2D.h"
#include "kite/scene/text/FontAtlasCache.h"
#include "tests/support/GLRecorder.h"
#include "tests/text/TextTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kite
{
namespace
{
using test::BlockFont;
using Glyph = BlockFont::Glyph;

// What one letter's definition should hold after packing. u, v, width and height are in page
// pixels, and `valid` is the result expected from the lookup itself.
struct ExpectedCell
{
    char32_t character;
    float u;
    float v;
    float width;
    float height;
    int page;
    bool valid;
};

// One row of the packing table. `text` gives the order in which letters reach the packer; `cells`
// may name just the letters that matter to the case.
struct PackerCase
{
    const char* name;
    int lineHeight;
    bool distanceField;
    std::vector<std::pair<char32_t, Glyph>> glyphs;
    std::u32string text;
    std::vector<ExpectedCell> cells;
    size_t pages;
};

class FontAtlasTest : public test::TextGLTest
{
};

// Runs each case on a font and atlas of its own, so no packing position carries over from one case
// to the next.
TEST_F(FontAtlasTest, PackerPlacesCellsInRowsAndPages)
{
    // Its cell is 254 + 2 = 256 wide. Two of them with the gap need 256 + 1 + 256 = 513 pixels,
    // one more than a page has, while a 255-pixel cell after it ends exactly at 512.
    const Glyph wide{254, 10, 256};
    // Also too wide to share a row, and 80 + 2 = 82 high, so the letters a to f start at rows 0,
    // 82, 164, 246, 328 and 410. The two cases using it differ by one pixel of line height: 410 +
    // 99 + 2 = 511 still fits.
    const Glyph wider{254, 80, 256};
    // Some sums behind the later rows: a distance-field cell is 10 + 6 + 2 = 18 by 12 + 6 + 2 =
    // 20. For the tall glyphs the line height alone would allow a second row, 302 + 10 + 2 = 314,
    // but the cell itself would end at 604. The oversized glyph leaves the packer where it was, so
    // the next letter starts at 0, 0.
    const std::vector<PackerCase> cases = {
        // Cells are the glyph plus the 2-pixel edge; one pixel of gap follows each.
        {"a cell ending exactly at 512 stays in its row",
         20,
         false,
         {{U'a', wide}, {U'b', {253, 10, 255}}, {U'c', wide}},
         U"abc",
         {{U'a', 0, 0, 256, 12, 0, true}, {U'b', 257, 0, 255, 12, 0, true}, {U'c', 0, 12, 256, 12, 0, true}},
         1},
        {"one pixel more starts a new row",
         20,
         false,
         {{U'a', wide}, {U'b', wide}},
         U"ab",
         {{U'a', 0, 0, 256, 12, 0, true}, {U'b', 0, 12, 256, 12, 0, true}},
         1},
        // Rows of 82: the sixth starts at 410, and 410 + line height 100 + edge 2 reaches 512.
        {"a row reaching row 512 opens a page",
         100,
         false,
         {{U'a', wider}, {U'b', wider}, {U'c', wider}, {U'd', wider}, {U'e', wider}, {U'f', wider}},
         U"abcdef",
         {{U'e', 0, 328, 256, 82, 0, true}, {U'f', 0, 0, 256, 82, 1, true}},
         2},
        {"a row ending at 511 does not",
         99,
         false,
         {{U'a', wider}, {U'b', wider}, {U'c', wider}, {U'd', wider}, {U'e', wider}, {U'f', wider}},
         U"abcdef",
         {{U'f', 0, 410, 256, 82, 0, true}},
         1},
        {"a space gets a valid empty cell and moves the packer one pixel",
         20,
         false,
         {{U' ', {0, 0, 5}}, {U'a', wide}, {U'\t', {0, 0, 0}}},
         U" a\t",
         {{U' ', 0, 0, 0, 0, 0, true}, {U'a', 1, 0, 256, 12, 0, true}, {U'\t', 0, 0, 0, 0, 0, false}},
         1},
        {"distance-field cells have 6 pixels of padding besides the edge",
         20,
         true,
         {{U'a', {10, 12, 11}}},
         U"a",
         {{U'a', 0, 0, 18, 20, 0, true}},
         1},
        {"a cell taller than the rows left opens a page, whatever the line height says",
         10,
         false,
         {{U'a', {254, 300, 256}}, {U'b', {254, 300, 256}}},
         U"ab",
         {{U'a', 0, 0, 256, 302, 0, true}, {U'b', 0, 0, 256, 302, 1, true}},
         2},
        {"a glyph larger than a page gets no cell, only its advance",
         20,
         false,
         {{U'a', {600, 10, 610}}, {U'b', wide}},
         U"ab",
         {{U'a', 0, 0, 0, 0, 0, true}, {U'b', 0, 0, 256, 12, 0, true}},
         1},
    };

    for (const PackerCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        BlockFont* font = BlockFont::create(c.lineHeight, 15, c.distanceField);
        // The atlas gets its glyphs from the font while preparing letters, so they have to be set
        // before that.
        for (const auto& [character, glyph] : c.glyphs)
        {
            font->setGlyph(character, glyph);
        }
        auto* atlas = new FontAtlas(font);
        EXPECT_TRUE(atlas->prepareLetterDefinitions(c.text));
        for (const ExpectedCell& expected : c.cells)
        {
            // A fresh definition for each letter, so values left from the previous one cannot pass
            // for this one's.
            FontLetterDefinition def;
            // Not an ASSERT, because the fields are checked for invalid letters too: the tab is
            // expected to have an empty cell on page 0.
            EXPECT_EQ(atlas->getLetterDefinitionForChar(expected.character, def), expected.valid);
            // Exact comparison works because these are whole pixels, which a float holds without
            // rounding.
            EXPECT_EQ(def.U, expected.u) << static_cast<int>(expected.character);
            EXPECT_EQ(def.V, expected.v) << static_cast<int>(expected.character);
            EXPECT_EQ(def.width, expected.width) << static_cast<int>(expected.character);
            EXPECT_EQ(def.height, expected.height) << static_cast<int>(expected.character);
            EXPECT_EQ(def.textureID, expected.page) << static_cast<int>(expected.character);
        }
        EXPECT_EQ(atlas->getTextures().size(), c.pages);
        atlas->release();
    }
}

// Checks where the glyph is drawn relative to the pen, then reads the page's pixels to see that
// the bitmap really lies where those offsets assume.
TEST_F(FontAtlasTest, OffsetsPlaceTheGlyphInsideItsCell)
{
    // Ascender 15; the edge moves the cell 1 pixel out, a distance field 3 more.
    struct Case
    {
        bool distanceField;
        float offsetX;
        float offsetY;
    } cases[] = {{false, 2 - 1, 15 - 12 - 1}, {true, 2 - 3 - 1, 15 - 12 - 3 - 1}};
    for (const Case& c : cases)
    {
        BlockFont* font = BlockFont::create(20, 15, c.distanceField);
        // The last two numbers are the left bearing 2 and the top, 12 above the baseline. With
        // ascender 15 the glyph starts 3 below the top of the line, so the plain cell has offsets
        // 1 and 2, and the distance-field cell -2 and -1.
        font->setGlyph(U'a', {10, 12, 11, 2, 12});
        auto* atlas = new test::PageAtlas(font);
        atlas->prepareLetterDefinitions(U"a");
        FontLetterDefinition def;
        ASSERT_TRUE(atlas->getLetterDefinitionForChar(U'a', def));
        EXPECT_EQ(def.offsetX, c.offsetX);
        EXPECT_EQ(def.offsetY, c.offsetY);
        EXPECT_EQ(def.xAdvance, 11);

        const std::vector<unsigned char>& page = atlas->page();
        // The page is read row by row with one byte a pixel: pixel (10, 12) is byte 12 * 512 + 10
        // = 6154.
        auto at = [&](int x, int y)
        { return page[static_cast<size_t>(y * FontAtlas::CacheTextureWidth + x)]; };
        if (c.distanceField)
        {
            // The map starts 1 pixel in; the glyph sits 3 further in on every side, centred.
            EXPECT_GT(at(1 + 3, 1 + 3), 128);
            // 128 separates inside from outside. The glyph's first pixel is at (4, 4), so its
            // neighbours to the left and above have to fall below that value.
            EXPECT_LT(at(1 + 2, 1 + 3), 128);
            EXPECT_LT(at(1 + 3, 1 + 2), 128);
            // A solid block is symmetrical, so opposite corners must match: first the glyph's, (4,
            // 4) and (13, 15), then those of the whole 16 x 18 map, (1, 1) and (16, 18). A map
            // drawn off centre would break this.
            EXPECT_EQ(at(1 + 3, 1 + 3), at(1 + 3 + 9, 1 + 3 + 11));
            EXPECT_EQ(at(1, 1), at(1 + 15, 1 + 17));
        }
        else
        {
            // The glyph fills columns 1 to 10 and rows 1 to 12. The pixels diagonally outside two
            // opposite corners belong to the edge and stay empty.
            EXPECT_EQ(at(0, 0), 0);
            EXPECT_EQ(at(1, 1), 255);
            EXPECT_EQ(at(10, 12), 255);
            EXPECT_EQ(at(11, 13), 0);
        }
        atlas->release();
    }
}

TEST_F(FontAtlasTest, OutlinedFontsUseTwoChannelPagesAndTallerLines)
{
    // The last argument is an outline of 1 pixel, which counts above and below the line: 20 + 2 *
    // 1 = 22.
    BlockFont* font = BlockFont::create(20, 15, false, 1.0f);
    font->setGlyph(U'a', {10, 12, 11});
    auto* atlas = new FontAtlas(font);
    EXPECT_EQ(atlas->getLineHeight(), 22.0f);
    atlas->prepareLetterDefinitions(U"a");
    // An ASSERT, because the next line dereferences the texture.
    ASSERT_NE(atlas->getTexture(0), nullptr);
    EXPECT_EQ(atlas->getTexture(0)->getPixelFormat(), Texture2D::PixelFormat::AI88);
    // The line height grows once, not again when a purge starts the pages afresh.
    atlas->purgeTexturesAtlas();
    EXPECT_EQ(atlas->getLineHeight(), 22.0f);
    atlas->release();
}

// Follows one atlas through successive calls, so each step depends on where the previous one left
// the packer.
TEST_F(FontAtlasTest, UploadsOnlyTheRowsItTouched)
{
    // Cells of 82 rows and a line height of 100 make the sixth letter open a second page, as in
    // the packing table.
    BlockFont* font = BlockFont::create(100, 15);
    for (char32_t c = U'a'; c <= U'f'; ++c)
    {
        font->setGlyph(c, {254, 80, 256});
    }
    // Its 22-pixel cell fits beside the first wide one, so the two letters fill a single row.
    font->setGlyph(U'x', {20, 10, 21});
    auto* atlas = new FontAtlas(font);
    test::GLRecorder gl;
    // Collects the arguments of the partial uploads and then empties the recorder. Any count of
    // other calls has to be read before this is called.
    auto subImages = [&]
    {
        std::vector<std::vector<int64_t>> uploads;
        for (const test::GLCall& call : gl.calls())
        {
            if (call.name == "glTexSubImage2D")
            {
                uploads.push_back(call.args);
            }
        }
        gl.clear();
        return uploads;
    };
    using Rows = std::vector<std::vector<int64_t>>;

    // The first letters: the page is made, then only rows 0 to 82 of it are sent.
    atlas->prepareLetterDefinitions(U"ax");
    EXPECT_EQ(gl.count("glTexImage2D"), 1);
    // The fourth argument is the first row and the sixth the number of rows: a start and a height,
    // not a start and an end.
    EXPECT_EQ(subImages(), (Rows{{GL_TEXTURE_2D, 0, 0, 0, 512, 82, GL_ALPHA, GL_UNSIGNED_BYTE}}));

    // Known letters cost no GL at all.
    EXPECT_FALSE(atlas->prepareLetterDefinitions(U"xa"));
    EXPECT_EQ(gl.size(), 0u);

    // A new row uploads from the row the packer was on down to the new row's bottom.
    atlas->prepareLetterDefinitions(U"b");
    // The packer stood on row 0 and the new cell covers 82 to 164, so the first row is sent again
    // along with it.
    EXPECT_EQ(subImages(), (Rows{{GL_TEXTURE_2D, 0, 0, 0, 512, 164, GL_ALPHA, GL_UNSIGNED_BYTE}}));
    atlas->prepareLetterDefinitions(U"c");
    // From the second row's start at 82 down to 82 + 164 = 246, the bottom of the third.
    EXPECT_EQ(subImages(), (Rows{{GL_TEXTURE_2D, 0, 0, 82, 512, 164, GL_ALPHA, GL_UNSIGNED_BYTE}}));

    // Opening a page sends the rest of the old one once, never past row 512, then the new page's rows.
    atlas->prepareLetterDefinitions(U"def");
    EXPECT_EQ(gl.count("glTexImage2D"), 1);
    // The old page is sent from 164, the row the packer was on, and 164 + 348 = 512 ends exactly
    // at its bottom.
    EXPECT_EQ(subImages(), (Rows{{GL_TEXTURE_2D, 0, 0, 164, 512, 348, GL_ALPHA, GL_UNSIGNED_BYTE},
                                 {GL_TEXTURE_2D, 0, 0, 0, 512, 82, GL_ALPHA, GL_UNSIGNED_BYTE}}));
    atlas->release();
}

// The result tells whether any letter was new, so empty text and known letters both give false.
TEST_F(FontAtlasTest, PreparingNothingNewReturnsFalse)
{
    BlockFont* font = BlockFont::create(20, 15);
    font->setGlyph(U'a', {5, 5, 6});
    auto* atlas = new FontAtlas(font);
    EXPECT_FALSE(atlas->prepareLetterDefinitions(U""));
    EXPECT_TRUE(atlas->prepareLetterDefinitions(U"aaa"));
    // The repeated letter is looked up in the font only once within a call.
    EXPECT_EQ(font->glyphRequests, 1);
    EXPECT_FALSE(atlas->prepareLetterDefinitions(U"a"));
    atlas->release();
}

// Scaling changes the size a letter is drawn at, not the texture, so its position in the page has
// to stay as it was.
TEST_F(FontAtlasTest, ScalingLetterDefinitionsKeepsTheirPlaceInThePage)
{
    BlockFont* font = BlockFont::create(20, 15);
    font->setGlyph(U'a', {10, 12, 11, 2, 12});
    font->setGlyph(U'b', {10, 12, 11, 2, 12});
    auto* atlas = new FontAtlas(font);
    atlas->prepareLetterDefinitions(U"ab");
    atlas->scaleFontLetterDefinition(0.5f);
    FontLetterDefinition def;
    ASSERT_TRUE(atlas->getLetterDefinitionForChar(U'b', def));
    // The first cell is 10 + 2 = 12 wide and a gap of 1 follows, so the second starts at 13.
    // Scaled by mistake it would be 6.5.
    EXPECT_EQ(def.U, 13.0f);
    EXPECT_EQ(def.width, 6.0f);
    EXPECT_EQ(def.height, 7.0f);
    EXPECT_EQ(def.offsetX, 0.5f);
    // 11 * 0.5 is 5.5, and the advance is expected as the whole number 5.
    EXPECT_EQ(def.xAdvance, 5);
    atlas->release();
}

TEST_F(FontAtlasTest, GB2312CodesConvertEachCharacterOnItsOwn)
{
    auto* atlas = new FontAtlas(test::BlockFont::create(20, 15));
    // "é" takes two bytes in GBK but maps to itself; the codes after it stay in step.
    const auto codes = atlas->conversionU32TOGB2312(U"a\u00E9\u4E2D\u20AC\u6587");
    // at() throws for a character missing from the result, so a lost entry fails the test too.
    EXPECT_EQ(codes.at(U'a'), 0x61u);
    EXPECT_EQ(codes.at(U'\u00E9'), 0xE9u);
    EXPECT_EQ(codes.at(U'\u4E2D'), 0xD6D0u);
    EXPECT_EQ(codes.at(U'\u6587'), 0xCEC4u);
    atlas->release();
}

TEST_F(FontAtlasTest, FontNameLosesItsFolders)
{
    TTFConfig config(test::kDejaVuSans, 12);
    // The cache holds the reference. The test takes none of its own, so it has none to release.
    FontAtlas* atlas = FontAtlasCache::getFontAtlasTTF(&config);
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(atlas->getFontName(), "DejaVuSans.ttf");
}

TEST_F(FontAtlasTest, CacheKeysFollowTheConfiguration)
{
    // A key is an optional "df ", the size with two decimals, the outline size and the font's
    // path. Settings that alter the glyphs have to show in it, or two labels would share an atlas
    // that suits only one.
    struct Case
    {
        TTFConfig config;
        std::string key;
    } cases[] = {
        {TTFConfig(test::kDejaVuSans, 12), "12.00 0 " + test::kDejaVuSans},
        {TTFConfig(test::kDejaVuSans, 12.5f, GlyphCollection::DYNAMIC, nullptr, true),
         "df 12.50 0 " + test::kDejaVuSans},
        // An outline wins over the distance field.
        {TTFConfig(test::kDejaVuSans, 12, GlyphCollection::DYNAMIC, nullptr, true, 1),
         "12.00 1 " + test::kDejaVuSans},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(FontAtlasCache::keyForTTF(c.config), c.key);
    }
}

// Equal configurations must give the same atlas, and a different size or outline another one.
TEST_F(FontAtlasTest, CacheSharesAtlasesByConfiguration)
{
    TTFConfig small(test::kDejaVuSans, 12);
    TTFConfig large(test::kDejaVuSans, 24);
    FontAtlas* first = FontAtlasCache::getFontAtlasTTF(&small);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(FontAtlasCache::getFontAtlasTTF(&small), first);
    EXPECT_NE(FontAtlasCache::getFontAtlasTTF(&large), first);

    TTFConfig outlined(test::kDejaVuSans, 12, GlyphCollection::DYNAMIC, nullptr, true, 1);
    FontAtlas* withOutline = FontAtlasCache::getFontAtlasTTF(&outlined);
    ASSERT_NE(withOutline, nullptr);
    // The outline of 1 adds a pixel above and one below.
    EXPECT_EQ(withOutline->getLineHeight(), first->getLineHeight() + 2);

    TTFConfig missing(dir / "none.ttf", 12);
    EXPECT_EQ(FontAtlasCache::getFontAtlasTTF(&missing), nullptr);
    // The two sizes and the outlined font make three; the repeated request and the missing file
    // add nothing. The count relies on the cache being empty when the test starts.
    EXPECT_EQ(FontAtlasCache::size(), 3u);
}

TEST_F(FontAtlasTest, ReleaseDropsTheEntryOnlyWithTheLastHolder)
{
    TTFConfig config(test::kDejaVuSans, 12);
    FontAtlas* atlas = FontAtlasCache::getFontAtlasTTF(&config);
    // Stands in for a label's own reference, on top of the one the cache has.
    atlas->retain();
    // The first call drops the count from 2 to 1 and keeps the entry; the second gives up the last
    // reference, and the entry goes with it.
    EXPECT_TRUE(FontAtlasCache::releaseFontAtlas(atlas));
    EXPECT_EQ(FontAtlasCache::size(), 1u);
    EXPECT_EQ(atlas->getReferenceCount(), 1u);
    EXPECT_TRUE(FontAtlasCache::releaseFontAtlas(atlas));
    EXPECT_EQ(FontAtlasCache::size(), 0u);
    // False means the cache does not hold the atlas. AtlasHolder::giveBack depends on this answer
    // to choose how to release.
    EXPECT_FALSE(FontAtlasCache::releaseFontAtlas(atlas));
    EXPECT_FALSE(FontAtlasCache::releaseFontAtlas(nullptr));
}

// Holds an atlas the way a label does: gives it back on the purge event and asks for its
// configuration again on the reset event.
class AtlasHolder
{
public:
    // The configuration has to name a font that loads, because the atlas is used without a null
    // check. The dispatcher is borrowed and must outlive the holder.
    AtlasHolder(EventDispatcher* dispatcher, const TTFConfig& config)
        : _dispatcher(dispatcher), _config(config)
    {
        _atlas = FontAtlasCache::getFontAtlasTTF(&_config);
        _atlas->retain();
        _purge = _dispatcher->addCustomEventListener(FontAtlas::CMD_PURGE_FONTATLAS,
                                                     [this](EventCustom* event)
                                                     {
                                                         // The event carries the atlas concerned as its user
                                                         // data, and one dispatcher serves all atlases, so
                                                         // events for others have to be ignored.
                                                         if (event->getUserData() == _atlas)
                                                         {
                                                             log.push_back("purge");
                                                             giveBack();
                                                         }
                                                     });
        _reset = _dispatcher->addCustomEventListener(FontAtlas::CMD_RESET_FONTATLAS,
                                                     [this](EventCustom* event)
                                                     {
                                                         // By now _atlas is null, since the purge gave it
                                                         // back. The reset event names the old atlas, so it
                                                         // is matched against the remembered address.
                                                         if (event->getUserData() == _purged)
                                                         {
                                                             log.push_back("reset");
                                                             _atlas =
                                                                 FontAtlasCache::getFontAtlasTTF(&_config);
                                                             _atlas->retain();
                                                         }
                                                     });
    }
    ~AtlasHolder()
    {
        // The listeners capture `this`, so they have to go before the object does.
        _dispatcher->removeEventListener(_purge);
        _dispatcher->removeEventListener(_reset);
        giveBack();
    }
    FontAtlas* atlas() const { return _atlas; }
    std::vector<std::string> log;

private:
    // Releases through the cache first, so that its entry can go with the last reference. When the
    // cache no longer holds the atlas it answers false, and the holder's reference is dropped
    // directly. With no atlas held, nothing is released.
    void giveBack()
    {
        if (_atlas && !FontAtlasCache::releaseFontAtlas(_atlas))
        {
            _atlas->release();
        }
        _purged = _atlas;
        _atlas = nullptr;
    }

    EventDispatcher* _dispatcher;
    TTFConfig _config;
    FontAtlas* _atlas = nullptr;
    // Kept only to compare addresses; the atlas behind it may be gone, so it must not be
    // dereferenced.
    void* _purged = nullptr;
    EventListenerCustom* _purge = nullptr;
    EventListenerCustom* _reset = nullptr;
};

TEST_F(FontAtlasTest, PurgeRebuildsTheAtlasesHoldersStillUse)
{
    TTFConfig held(test::kDejaVuSans, 12);
    TTFConfig unheld(test::kDejaVuSans, 30);
    // Only the cache refers to this atlas. No holder answers its events, so it must leave no trace
    // in the log.
    ASSERT_NE(FontAtlasCache::getFontAtlasTTF(&unheld), nullptr);
    {
        // The inner scope ends the holder's life before the last check of the cache.
        AtlasHolder holder(director->getEventDispatcher(), held);
        FontAtlas* before = holder.atlas();
        // Gives the old atlas the letter K, so that failing to find it later proves the holder has
        // a new atlas.
        before->prepareLetterDefinitions(U"Kite");
        EXPECT_EQ(FontAtlasCache::size(), 2u);

        FontAtlasCache::purgeCachedData();
        // One entry of each, in this order: the holder has to give the old atlas back before it
        // asks for the new one.
        EXPECT_EQ(holder.log, (std::vector<std::string>{"purge", "reset"}));
        ASSERT_NE(holder.atlas(), nullptr);
        EXPECT_EQ(FontAtlasCache::size(), 0u);
        // The new atlas knows nothing yet; the holder keeps it after the cache let it go.
        FontLetterDefinition def;
        EXPECT_FALSE(holder.atlas()->getLetterDefinitionForChar(U'K', def));
        // Just the holder's own reference, as the cache has dropped its share.
        EXPECT_EQ(holder.atlas()->getReferenceCount(), 1u);
    }
    // The holder's destructor found no cache entry and released the atlas directly, so nothing was
    // put back into the cache.
    EXPECT_EQ(FontAtlasCache::size(), 0u);
}
} // namespace
} // namespace kite
