// The committed game bundle against its manifest: every named file is there and readable through the
// libraries the game reads it with, sheets and pictures have the form and size the code relies on, and
// the art suits the code that draws it (label contrast, tinting, nine-slice stretching, sheet borders).
#include "tests/resources/ResourceManifest.h"
#include "tools/levels/LevelListValidator.h"

#include "oskit/foundation/NSPropertyListSerialization.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>
#include <png.h>
#include <rapidjson/document.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using namespace kite::test::resources;

const fs::path kRoot = fs::path(KITE_SOURCE_DIR) / "resources";

struct Png
{
    bool ok = false;
    int width = 0;
    int height = 0;
    int bitDepth = 0;
    int colorType = -1;
    std::vector<uint8_t> rgba; // filled only for 8-bit RGBA files, as stored (no transform)

    const uint8_t* at(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

// Decodes without any libpng transform, so the file's own form is what is reported.
Png readPng(const fs::path& path)
{
    Png png;
    FILE* file = fopen(path.c_str(), "rb");
    if (!file)
        return png;
    png_structp reader = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(reader);
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(reader)))
    {
        png_destroy_read_struct(&reader, &info, nullptr);
        fclose(file);
        return Png{};
    }
    png_init_io(reader, file);
    png_read_info(reader, info);
    png.width = static_cast<int>(png_get_image_width(reader, info));
    png.height = static_cast<int>(png_get_image_height(reader, info));
    png.bitDepth = png_get_bit_depth(reader, info);
    png.colorType = png_get_color_type(reader, info);
    if (png.bitDepth == 8 && png.colorType == PNG_COLOR_TYPE_RGBA)
    {
        png.rgba.resize(static_cast<size_t>(png.width) * png.height * 4);
        rows.resize(png.height);
        for (int y = 0; y < png.height; ++y)
            rows[y] = &png.rgba[static_cast<size_t>(y) * png.width * 4];
        png_read_image(reader, rows.data());
        png_read_end(reader, nullptr);
    }
    png_destroy_read_struct(&reader, &info, nullptr);
    fclose(file);
    png.ok = true;
    return png;
}

std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<int> integersIn(const std::string& text)
{
    std::vector<int> values;
    std::string digits;
    for (char c : text + " ")
    {
        if ((c >= '0' && c <= '9') || (c == '-' && digits.empty()))
            digits += c;
        else if (!digits.empty())
        {
            values.push_back(std::stoi(digits));
            digits.clear();
        }
    }
    return values;
}

struct Rect
{
    int x = 0, y = 0, w = 0, h = 0;
};

// A sheet as the game reads it: its texture, and each frame's rectangle in it.
struct LoadedSheet
{
    Png texture;
    std::map<std::string, Rect> frames;
};

LoadedSheet loadSheet(const std::string& name)
{
    LoadedSheet sheet;
    const fs::path dir = kRoot / "sprite_frames";
    sheet.texture = readPng(dir / (name + ".png"));
    std::string error;
    const auto root = oskit::NSPropertyListSerialization::propertyListWithContentsOfFile(
        (dir / (name + ".plist")).string(), &error);
    EXPECT_TRUE(root.has_value()) << name << ".plist: " << error;
    if (!root)
        return sheet;
    const oskit::NSObject* metadata = root->objectForKey("metadata");
    EXPECT_TRUE(metadata && metadata->isDictionary()) << name;
    if (metadata)
    {
        const oskit::NSObject* format = metadata->objectForKey("format");
        EXPECT_TRUE(format && format->isNumber() && format->number().intValue() == 2)
            << name << " is not format 2";
        const oskit::NSObject* size = metadata->objectForKey("size");
        EXPECT_EQ(size ? integersIn(size->string()) : std::vector<int>{},
                  (std::vector<int>{sheet.texture.width, sheet.texture.height}))
            << name;
    }
    const oskit::NSObject* frames = root->objectForKey("frames");
    EXPECT_TRUE(frames && frames->isDictionary()) << name;
    if (!frames)
        return sheet;
    for (const auto& [frameName, entry] : frames->dictionary())
    {
        const oskit::NSObject* rect = entry.objectForKey("frame");
        const std::vector<int> r = rect ? integersIn(rect->string()) : std::vector<int>{};
        EXPECT_EQ(r.size(), 4u) << frameName;
        if (r.size() != 4)
            continue;
        const oskit::NSObject* rotated = entry.objectForKey("rotated");
        EXPECT_TRUE(rotated && rotated->isNumber() && !rotated->number().boolValue()) << frameName;
        const oskit::NSObject* offset = entry.objectForKey("offset");
        EXPECT_EQ(offset ? integersIn(offset->string()) : std::vector<int>{}, (std::vector<int>{0, 0}))
            << frameName;
        const oskit::NSObject* source = entry.objectForKey("sourceSize");
        EXPECT_EQ(source ? integersIn(source->string()) : std::vector<int>{}, (std::vector<int>{r[2], r[3]}))
            << frameName;
        sheet.frames[frameName] = {r[0], r[1], r[2], r[3]};
    }
    return sheet;
}

// A picture of the set by its manifest name: "sheet/frame.png" or a loose "image.png", cut out as RGBA.
Png picture(const std::string& name)
{
    const size_t slash = name.find('/');
    if (slash == std::string::npos)
        return readPng(kRoot / "textures" / name);
    const LoadedSheet sheet = loadSheet(name.substr(0, slash));
    const auto found = sheet.frames.find(name.substr(slash + 1));
    Png out;
    if (found == sheet.frames.end() || sheet.texture.rgba.empty())
        return out;
    const Rect r = found->second;
    out = sheet.texture;
    out.width = r.w;
    out.height = r.h;
    out.rgba.clear();
    for (int y = 0; y < r.h; ++y)
        for (int x = 0; x < r.w; ++x)
            out.rgba.insert(out.rgba.end(), sheet.texture.at(r.x + x, r.y + y),
                            sheet.texture.at(r.x + x, r.y + y) + 4);
    return out;
}

// Mean luminance of the opaque-ish pixels of a box given in fractions of the picture.
double luminance(const Png& png, double x0, double y0, double x1, double y1)
{
    double sum = 0;
    int count = 0;
    for (int y = static_cast<int>(y0 * png.height); y < static_cast<int>(y1 * png.height); ++y)
        for (int x = static_cast<int>(x0 * png.width); x < static_cast<int>(x1 * png.width); ++x)
        {
            const uint8_t* p = png.at(x, y);
            if (p[3] < 128)
                continue;
            sum += 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
            ++count;
        }
    return count ? sum / count : -1;
}

TEST(ResourceSet, EveryNamedFileIsThere)
{
    for (const Sheet& sheet : sheets())
    {
        EXPECT_TRUE(fs::is_regular_file(kRoot / "sprite_frames" / (sheet.name + ".plist"))) << sheet.name;
        EXPECT_TRUE(fs::is_regular_file(kRoot / "sprite_frames" / (sheet.name + ".png"))) << sheet.name;
        // A file lookup of a frame name must not find a loose picture: "menu.png" and "daily_rewards.png"
        // are frames and also sheet textures.
        for (const Picture& frame : sheet.frames)
            EXPECT_FALSE(fs::exists(kRoot / "textures" / frame.name)) << frame.name;
    }
    for (const Picture& image : images())
        EXPECT_TRUE(fs::is_regular_file(kRoot / "textures" / image.name)) << image.name;
    for (const Sound& sound : sounds())
        EXPECT_TRUE(fs::is_regular_file(kRoot / "sounds" / sound.file)) << sound.file;
    for (const Font& font : fonts())
        EXPECT_TRUE(fs::is_regular_file(kRoot / "fonts" / font.file)) << font.file;
    for (const std::string& file : otherFiles())
        EXPECT_TRUE(fs::is_regular_file(kRoot / file)) << file;

    size_t frameCount = 0;
    for (const Sheet& sheet : sheets())
        frameCount += sheet.frames.size();
    EXPECT_EQ(sheets().size(), 7u);
    EXPECT_EQ(frameCount, 51u);
    EXPECT_EQ(images().size(), 21u);
    EXPECT_EQ(sounds().size(), 14u);
}

TEST(ResourceSet, SheetsHoldExactlyTheirFramesInsideTheirTexture)
{
    std::set<std::string> seen;
    for (const Sheet& expected : sheets())
    {
        SCOPED_TRACE(expected.name);
        const LoadedSheet sheet = loadSheet(expected.name);
        ASSERT_TRUE(sheet.texture.ok);
        std::map<std::string, Picture> wanted;
        for (const Picture& frame : expected.frames)
            wanted[frame.name] = frame;
        EXPECT_EQ(sheet.frames.size(), wanted.size());
        for (const auto& [name, r] : sheet.frames)
        {
            EXPECT_TRUE(seen.insert(name).second) << name << " is in two sheets";
            ASSERT_TRUE(wanted.count(name)) << name << " is not in the manifest";
            EXPECT_EQ(r.w, wanted[name].width) << name;
            EXPECT_EQ(r.h, wanted[name].height) << name;
            EXPECT_TRUE(r.x >= 0 && r.y >= 0 && r.x + r.w <= sheet.texture.width &&
                        r.y + r.h <= sheet.texture.height)
                << name << " leaves the texture";
        }
    }
}

// Frame texture coordinates have no half-texel inset, so linear filtering at a frame's edge samples the
// two pixels around it: they must repeat the frame's own edge.
TEST(ResourceSet, SheetFramesHaveTwoPixelExtrudedBorders)
{
    for (const Sheet& expected : sheets())
    {
        const LoadedSheet sheet = loadSheet(expected.name);
        ASSERT_FALSE(sheet.texture.rgba.empty()) << expected.name;
        for (const auto& [name, r] : sheet.frames)
        {
            ASSERT_TRUE(r.x >= 2 && r.y >= 2 && r.x + r.w + 2 <= sheet.texture.width &&
                        r.y + r.h + 2 <= sheet.texture.height)
                << name << " has no room for its border";
            int mismatches = 0;
            for (int y = r.y - 2; y < r.y + r.h + 2; ++y)
                for (int x = r.x - 2; x < r.x + r.w + 2; ++x)
                {
                    const bool inside = x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
                    if (inside)
                        continue;
                    const int sx = std::clamp(x, r.x, r.x + r.w - 1);
                    const int sy = std::clamp(y, r.y, r.y + r.h - 1);
                    mismatches += !std::equal(sheet.texture.at(x, y), sheet.texture.at(x, y) + 4,
                                              sheet.texture.at(sx, sy));
                }
            EXPECT_EQ(mismatches, 0) << expected.name << "/" << name;
        }
    }
}

// The decoder premultiplies RGBA but never grey with alpha, and a palette or grey file would decode to
// another pixel format: every picture of the bundle is stored as 8-bit RGBA.
TEST(ResourceSet, EveryPngIsEightBitRgbaAndDecodes)
{
    int checked = 0;
    for (const auto& entry : fs::recursive_directory_iterator(kRoot))
    {
        if (entry.path().extension() != ".png")
            continue;
        const Png png = readPng(entry.path());
        EXPECT_TRUE(png.ok) << entry.path();
        EXPECT_EQ(png.bitDepth, 8) << entry.path();
        EXPECT_EQ(png.colorType, PNG_COLOR_TYPE_RGBA) << entry.path();
        ++checked;
    }
    EXPECT_GT(checked, 28);
}

TEST(ResourceSet, LooseImagesHaveTheSizeTheGameDrawsThemAt)
{
    for (const Picture& image : images())
    {
        const Png png = readPng(kRoot / "textures" / image.name);
        EXPECT_EQ(png.width, image.width) << image.name;
        EXPECT_EQ(png.height, image.height) << image.name;
    }
}

// Keys sit 76.66 points apart in rows 104 points apart, and a key lands exactly on its answer slot.
// Six emoji at scale 1.2 sit 105 points apart on the holder, one emoji at scale 2.5 stands alone.
TEST(ResourceSet, PicturesFitTheGameLayout)
{
    const Png key = picture("game/key_color.png");
    const Png slot = picture("game/key_white.png");
    EXPECT_EQ(key.width, slot.width);
    EXPECT_EQ(key.height, slot.height);
    EXPECT_LE(key.width / 2.0, 76.66);
    EXPECT_LE(key.height / 2.0, 104.0);

    const Png holder = readPng(kRoot / "textures/emoji_placeholder.png");
    const double emojiWidth = 136 / 2.0;
    const double emojiHeight = 128 / 2.0;
    EXPECT_LE(5 * 105 + emojiWidth * 1.2, holder.width / 2.0);
    EXPECT_LE(emojiWidth * 1.2, 105.0);
    EXPECT_LE(emojiHeight * 2.5, holder.height / 2.0);
    // The tutorial's first hole (680 x 350 points) frames the holder.
    EXPECT_LE(holder.width / 2.0, 680.0);
    EXPECT_LE(holder.height / 2.0, 350.0);

    // Hint buttons stand 255 points apart; the tutorial's hole over one is 260 x 94 points.
    for (const char* name : {"game/expose_a_letter.png", "game/remove_letters.png", "game/quick_solve.png"})
    {
        const Png button = picture(name);
        EXPECT_LE(button.width / 2.0, 255.0) << name;
        EXPECT_LE(button.height / 2.0, 94.0) << name;
    }
    // Day icons of the daily rewards stand 128 points apart.
    EXPECT_LE(picture("daily_rewards/day1.png").width / 2.0, 128.0);
    // Flying coins land on the coin bar's coin, 83 points left of its centre.
    EXPECT_GE(picture("nav/coins_bar.png").width / 2.0, 2 * (83 + 20));
}

// Black labels need light art under them and white labels dark art; the yellow level number is white
// enough to count as white.
TEST(ResourceSet, ArtUnderLabelsContrastsWithTheirColour)
{
    struct Case
    {
        const char* picture;
        double x0, y0, x1, y1; // the label's box, in fractions of the picture
        bool blackLabel;
    };
    const Case cases[] = {
        {"game/key_color.png", 0.3, 0.3, 0.7, 0.7, true},
        {"daily_rewards/claim_button.png", 0.3, 0.3, 0.7, 0.7, true},
        {"dialog.png", 0.34, 0.34, 0.66, 0.66, true},
        {"tut/tut_box.png", 0.34, 0.34, 0.66, 0.66, true},
        {"nav/coins_bar.png", 0.45, 0.3, 0.75, 0.65, false},
        {"nav/xp.png", 0.4, 0.4, 0.62, 0.6, false},
        {"use_coins.png", 0.25, 0.4, 0.49, 0.6, false},
        {"use_coins.png", 0.78, 0.4, 0.87, 0.6, false},
        {"watch_video_hint.png", 0.28, 0.4, 0.54, 0.6, false},
    };
    for (const Case& c : cases)
    {
        const double l = luminance(picture(c.picture), c.x0, c.y0, c.x1, c.y1);
        ASSERT_GE(l, 0) << c.picture;
        if (c.blackLabel)
            EXPECT_GT(l, 180) << c.picture;
        else
            EXPECT_LT(l, 150) << c.picture;
    }
}

// The code tints these: grey art gives exactly the tint's colour where it is white.
TEST(ResourceSet, TintedArtIsLightGrey)
{
    for (const char* name : {"splash-screen/big-gear.png", "splash-screen/small-gear.png",
                             "message_popup_rect.png", "message_popup_btn.png"})
    {
        const Png png = picture(name);
        ASSERT_FALSE(png.rgba.empty()) << name;
        int coloured = 0;
        for (int y = 0; y < png.height; ++y)
            for (int x = 0; x < png.width; ++x)
            {
                const uint8_t* p = png.at(x, y);
                if (p[3] > 0 && (std::abs(p[0] - p[1]) > 2 || std::abs(p[1] - p[2]) > 2))
                    ++coloured;
            }
        EXPECT_EQ(coloured, 0) << name;
        EXPECT_GT(luminance(png, 0.3, 0.3, 0.7, 0.7), 180) << name;
    }
}

// Nine-slice panels are cut on thirds: the middle column is stretched sideways and the middle row up and
// down, so each must be the same along its stretch, leaving corners and edges to the outer thirds.
TEST(ResourceSet, NineSlicePanelsStretchOnlyFlatThirds)
{
    for (const char* name : {"dialog.png", "message_popup_rect.png", "tut/tut_box.png"})
    {
        const Png png = picture(name);
        ASSERT_FALSE(png.rgba.empty()) << name;
        const int w3 = png.width / 3;
        const int h3 = png.height / 3;
        int worst = 0;
        for (int y = 0; y < png.height; ++y)
            for (int x = w3; x < png.width - w3; ++x)
                for (int c = 0; c < 4; ++c)
                    worst = std::max(worst, std::abs(png.at(x, y)[c] - png.at(w3, y)[c]));
        for (int x = 0; x < png.width; ++x)
            for (int y = h3; y < png.height - h3; ++y)
                for (int c = 0; c < 4; ++c)
                    worst = std::max(worst, std::abs(png.at(x, y)[c] - png.at(x, h3)[c]));
        EXPECT_LE(worst, 2) << name;
    }
}

std::set<std::string> pictureNamesOf(const std::string& json)
{
    std::set<std::string> names;
    rapidjson::Document document;
    document.Parse(json.c_str());
    if (!document.IsArray())
        return names;
    for (const auto& question : document.GetArray())
        if (question.IsObject() && question.HasMember("images") && question["images"].IsArray())
            for (const auto& image : question["images"].GetArray())
                if (image.IsString())
                    names.insert(image.GetString());
    return names;
}

TEST(ResourceSet, QuestionListValidatesAndHoldsTwentyLevels)
{
    const std::string json = readText(kRoot / "levels.json");
    const auto problems = kite::tools::validateLevelList(
        json, [](const std::string& name) { return fs::is_regular_file(kRoot / "emojis" / name); });
    for (const auto& problem : problems)
        ADD_FAILURE() << kite::tools::describe(problem);
    rapidjson::Document document;
    document.Parse(json.c_str());
    ASSERT_TRUE(document.IsArray());
    EXPECT_EQ(document.Size(), 200u); // 20 levels of ten questions
}

// Each emoji is one glyph bitmap of the colour font (136 x 128), and the folder holds exactly the
// pictures the list names.
TEST(ResourceSet, EmojiFolderHoldsTheListsPicturesAtTheFontsSize)
{
    const std::set<std::string> named = pictureNamesOf(readText(kRoot / "levels.json"));
    std::set<std::string> present;
    for (const auto& entry : fs::directory_iterator(kRoot / "emojis"))
    {
        present.insert(entry.path().filename().string());
        const Png png = readPng(entry.path());
        EXPECT_EQ(png.width, 136) << entry.path();
        EXPECT_EQ(png.height, 128) << entry.path();
    }
    EXPECT_EQ(present, named);
}

TEST(ResourceSet, FontsOpenWithGlyphsForTheGamesTexts)
{
    // Letters, digits and the punctuation of the game's own texts ("Terms & Conditions", "Today's
    // Reward", "Enjoying\nthe Game?", the 09:05:00 countdown, "1,000" coins, "Congratulations!").
    std::string characters = "&,.!?':-";
    for (char c = 'A'; c <= 'Z'; ++c)
        characters += {c, static_cast<char>(c - 'A' + 'a')};
    for (char c = '0'; c <= '9'; ++c)
        characters += c;

    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    for (const Font& font : fonts())
    {
        FT_Face face = nullptr;
        ASSERT_EQ(FT_New_Face(library, (kRoot / "fonts" / font.file).c_str(), 0, &face), 0) << font.file;
        EXPECT_STREQ(face->family_name, font.family.c_str()) << font.file;
        EXPECT_STREQ(face->style_name, font.style.c_str()) << font.file;
        for (char c : characters)
            EXPECT_NE(FT_Get_Char_Index(face, static_cast<unsigned char>(c)), 0u)
                << font.file << " lacks " << c;
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
}

TEST(ResourceSet, SoundsDecodeAsAudibleMonoAt44kHzWithTheirLength)
{
    for (const Sound& sound : sounds())
    {
        SF_INFO info{};
        SNDFILE* file = sf_open((kRoot / "sounds" / sound.file).c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr) << sound.file << ": " << sf_strerror(nullptr);
        EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_MPEG) << sound.file;
        EXPECT_EQ(info.samplerate, 44100) << sound.file;
        EXPECT_EQ(info.channels, 1) << sound.file;
        std::vector<float> samples(static_cast<size_t>(std::max<sf_count_t>(info.frames, 0)));
        const sf_count_t read = sf_readf_float(file, samples.data(), info.frames);
        sf_close(file);
        EXPECT_EQ(read, info.frames) << sound.file;
        float peak = 0;
        for (float s : samples)
            peak = std::max(peak, std::fabs(s));
        EXPECT_GT(peak, 0.3f) << sound.file << " is silent";
        EXPECT_NEAR(static_cast<double>(info.frames) / 44100.0, sound.seconds, 0.03) << sound.file;
    }
}

TEST(ResourceSet, InfoPlistNamesTheVersionAndDisplayName)
{
    std::string error;
    const auto plist = oskit::NSPropertyListSerialization::propertyListWithContentsOfFile(
        (kRoot / "Info.plist").string(), &error);
    ASSERT_TRUE(plist.has_value()) << error;
    for (const char* key : {"CFBundleShortVersionString", "CFBundleDisplayName"})
    {
        const oskit::NSObject* value = plist->objectForKey(key);
        ASSERT_TRUE(value && value->isString()) << key;
        EXPECT_FALSE(value->string().empty()) << key;
    }
}

TEST(ResourceSet, BundleStaysWithinItsSizeBudget)
{
    uintmax_t total = 0;
    for (const auto& entry : fs::recursive_directory_iterator(kRoot))
    {
        if (!entry.is_regular_file())
            continue;
        total += entry.file_size();
        EXPECT_LE(entry.file_size(), 4u * 1024 * 1024) << entry.path();
    }
    EXPECT_LT(total, 10u * 1024 * 1024);
}
} // namespace
