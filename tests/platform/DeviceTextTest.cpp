// The device's text renderer: bitmap sizes and offsets under the box, overflow and alignment rules, font
// lookup by file path and fallback, stroke width, shrinking to fit, premultiplied pixels and failures.
#include "kite/platform/ios/DeviceText.h"
#include "kite/platform/ios/Device.h"
#include "oskit/coretext/NSAttributedString.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace kite
{
namespace
{
struct Bitmap
{
    Data data;
    int width = -1;
    int height = -1;
    bool premultiplied = false;

    const unsigned char* at(int x, int y) const { return data.getBytes() + (y * width + x) * 4; }
    // The smallest box holding every pixel with any alpha: x0, y0, x1, y1 (exclusive); x0 = -1 when blank.
    std::vector<int> inkBox() const
    {
        std::vector<int> box{-1, -1, -1, -1};
        for (int y = 0; y < height; ++y)
        {
            for (int x = 0; x < width; ++x)
            {
                if (at(x, y)[3] == 0)
                {
                    continue;
                }
                if (box[0] < 0)
                {
                    box = {x, y, x + 1, y + 1};
                }
                box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x + 1),
                       std::max(box[3], y + 1)};
            }
        }
        return box;
    }
};

FontDefinition definition(int size, float boxWidth = 0, float boxHeight = 0)
{
    FontDefinition def;
    def._fontSize = size;
    def._dimensions = Size(boxWidth, boxHeight);
    return def;
}

Bitmap render(const char* text, const FontDefinition& def,
              Device::TextAlign align = Device::TextAlign::CENTER)
{
    Bitmap bitmap;
    bitmap.data =
        Device::renderTextToBitmap(text, def, align, bitmap.width, bitmap.height, bitmap.premultiplied);
    return bitmap;
}

// The text's bounds at the system font, as the renderer measures them, rounded up.
oskit::CGSize measured(const char* text, int size, double width = 10000)
{
    oskit::NSTextAttributes attributes;
    attributes.font = oskit::CTFont::systemFont(size);
    const auto string = oskit::NSAttributedString::initWithString(text, attributes);
    const oskit::CGRect rect =
        string->boundingRectWithSize({width, 10000}, oskit::NSStringDrawingUsesLineFragmentOrigin |
                                                         oskit::NSStringDrawingTruncatesLastVisibleLine);
    return {std::ceil(rect.size.width), std::ceil(rect.size.height)};
}

TEST(DeviceTextTest, BitmapSizeAndPlacementFollowTheBoxAndTheAlignment)
{
    // An unbounded box is exactly the rounded-up text bounds, the text from its corner.
    const oskit::CGSize word = measured("Kite", 30);
    Bitmap tight = render("Kite", definition(30), Device::TextAlign::CENTER);
    ASSERT_FALSE(tight.data.isNull());
    EXPECT_EQ(tight.width, word.width);
    EXPECT_EQ(tight.height, word.height);
    EXPECT_TRUE(tight.premultiplied);
    const auto tightInk = tight.inkBox();
    EXPECT_LE(tightInk[0], 3);
    EXPECT_LE(tightInk[1], 8);

    // "Sky-Hi" at 25 points measures 80 x 30: bottom right in 200 x 100 draws inside (120, 70, 80, 30).
    ASSERT_EQ(measured("Sky-Hi", 25).width, 80);
    ASSERT_EQ(measured("Sky-Hi", 25).height, 30);
    Bitmap boxed = render("Sky-Hi", definition(25, 200, 100), Device::TextAlign::BOTTOM_RIGHT);
    ASSERT_EQ(boxed.width, 200);
    ASSERT_EQ(boxed.height, 100);
    const auto ink = boxed.inkBox();
    EXPECT_GE(ink[0], 120);
    EXPECT_GE(ink[1], 70);
    EXPECT_LE(ink[2], 200);
    EXPECT_LE(ink[3], 100);
    EXPECT_LT(ink[0], 125) << "the text starts at the left of its rectangle";
}

TEST(DeviceTextTest, OverflowOneWithoutWrappingKeepsOneLineWhateverTheBoxWidth)
{
    const char* text = "A line much longer than the box";
    const int lineHeight = static_cast<int>(measured("A", 20).height);
    FontDefinition def = definition(20, 60, 0);
    def._overflow = 1;
    def._enableWrap = false;
    Bitmap oneLine = render(text, def, Device::TextAlign::TOP_LEFT);
    EXPECT_EQ(oneLine.width, 60);
    EXPECT_EQ(oneLine.height, lineHeight);

    // Overflow 0 wraps in the box width whatever the wrap flag says.
    def._overflow = 0;
    Bitmap wrapped = render(text, def, Device::TextAlign::TOP_LEFT);
    EXPECT_GT(wrapped.height, 3 * lineHeight);
}

TEST(DeviceTextTest, FontPathsAreLookedUpByNameAndUnknownNamesFallBackToTheSystemFont)
{
    EXPECT_EQ(devicetext::fontNameFromPath("fonts/Name.ttf"), "Name");
    EXPECT_EQ(devicetext::fontNameFromPath("a/b/Name.v2.otf"), "Name.v2");
    EXPECT_EQ(devicetext::fontNameFromPath("Name"), "Name");

    FontDefinition serifByPath = definition(24);
    serifByPath._fontName = "fonts/DejaVuSerif.ttf";
    FontDefinition serifByFamily = definition(24);
    serifByFamily._fontName = "DejaVu Serif";
    FontDefinition unknown = definition(24);
    unknown._fontName = "fonts/NoSuchFont.ttf";
    FontDefinition system = definition(24);

    const Bitmap a = render("Kite", serifByPath);
    const Bitmap b = render("Kite", serifByFamily);
    const Bitmap c = render("Kite", unknown);
    const Bitmap d = render("Kite", system);
    ASSERT_EQ(a.data.getSize(), b.data.getSize());
    EXPECT_EQ(0, std::memcmp(a.data.getBytes(), b.data.getBytes(), a.data.getSize()));
    ASSERT_EQ(c.data.getSize(), d.data.getSize());
    EXPECT_EQ(0, std::memcmp(c.data.getBytes(), d.data.getBytes(), c.data.getSize()));
    EXPECT_NE(a.width, d.width) << "the serif face is not the system font";

    EXPECT_EQ(oskit::CTFont::createWithName("DejaVuSans-Bold", 10)->postScriptName(), "DejaVuSans-Bold");
    EXPECT_EQ(oskit::CTFont::createWithName("DejaVu Sans", 10)->postScriptName(), "DejaVuSans");
    EXPECT_EQ(oskit::CTFont::createWithName("Dejavu", 10), nullptr);
    EXPECT_EQ(oskit::CTFont::systemFont(0)->pointSize(), 12);
}

TEST(DeviceTextTest, StrokeWidthIsAPercentOfTheFontSizeAndNoneAtSizeZero)
{
    EXPECT_FLOAT_EQ(devicetext::strokeWidthAttribute(2, 40), 5);
    EXPECT_FLOAT_EQ(devicetext::strokeWidthAttribute(1.5f, 30), 5);
    EXPECT_EQ(devicetext::strokeWidthAttribute(2, 0), 0);
}

TEST(DeviceTextTest, ShrinkStepsDownOnePointAtATime)
{
    struct Case
    {
        const char* name;
        int start;
        double boxWidth;
        double boxHeight;
        // Measured at each size: (size * widthPerPoint, size), size 0 measuring as the default 12; a size
        // listed in `blank` measures nothing.
        double widthPerPoint;
        std::vector<int> blank;
        std::vector<int> expectedTries;
        int expectedSize;
        oskit::CGSize expectedMeasure;
    };
    const Case cases[] = {
        {"fits at once", 10, 100, 50, 5, {}, {10}, 10, {50, 10}},
        {"fits after three steps", 10, 35, 50, 5, {}, {10, 9, 8, 7}, 7, {35, 7}},
        {"never fits: stops after size 0", 3, 1, 1, 5, {}, {3, 2, 1, 0}, 0, {60, 12}},
        {"a blank try is skipped, the one before still counts", 3, 1, 1, 5, {0}, {3, 2, 1, 0}, 1, {5, 1}},
        {"an unbounded side always fits", 10, 0, 0, 5, {}, {10}, 10, {50, 10}},
        {"fractions round up", 4, 100, 100, 2.25, {}, {4}, 4, {9, 4}},
    };
    for (const Case& c : cases)
    {
        std::vector<int> tries;
        const devicetext::ShrinkResult result =
            devicetext::shrinkToFit(c.start, c.boxWidth, c.boxHeight,
                                    [&](int size)
                                    {
                                        tries.push_back(size);
                                        for (int blank : c.blank)
                                        {
                                            if (blank == size)
                                            {
                                                return oskit::CGSize{0, 0};
                                            }
                                        }
                                        const double points = size == 0 ? 12 : size;
                                        return oskit::CGSize{points * c.widthPerPoint, points};
                                    });
        EXPECT_EQ(tries, c.expectedTries) << c.name;
        EXPECT_EQ(result.fontSize, c.expectedSize) << c.name;
        EXPECT_EQ(result.size.width, c.expectedMeasure.width) << c.name;
        EXPECT_EQ(result.size.height, c.expectedMeasure.height) << c.name;
    }
}

TEST(DeviceTextTest, ShrunkTextFitsItsBoxAndAShrinkEndingAtZeroDrawsNoStroke)
{
    FontDefinition def = definition(40, 120, 40);
    def._overflow = 2;
    def._enableWrap = false;
    const Bitmap shrunk = render("Shrinking text", def);
    ASSERT_EQ(shrunk.width, 120);
    const auto ink = shrunk.inkBox();
    EXPECT_GE(ink[0], 0);
    EXPECT_LE(ink[2] - ink[0], 120);

    // Not even a 1-point line fits a box 1 pixel high: the shrink ends at size 0 (measured at the default
    // 12 points), whose stroke would divide by zero.
    FontDefinition tiny = definition(20, 200, 1);
    tiny._overflow = 2;
    tiny._fontFillColor = Color3B(0, 0, 255);
    tiny._stroke._strokeEnabled = true;
    tiny._stroke._strokeColor = Color3B(255, 0, 0);
    tiny._stroke._strokeSize = 2;
    const Bitmap zero = render("WWW", tiny);
    ASSERT_FALSE(zero.data.isNull());
    bool anyInk = false;
    for (int i = 0; i < 200; ++i)
    {
        EXPECT_EQ(zero.data.getBytes()[i * 4], 0) << "no red stroke at pixel " << i;
        anyInk = anyInk || zero.data.getBytes()[i * 4 + 3] != 0;
    }
    EXPECT_TRUE(anyInk);
}

TEST(DeviceTextTest, EveryPixelIsPremultiplied)
{
    FontDefinition def = definition(32);
    def._fontFillColor = Color3B(250, 200, 20);
    def._fontAlpha = 140;
    def._stroke._strokeEnabled = true;
    def._stroke._strokeColor = Color3B(20, 250, 240);
    def._stroke._strokeAlpha = 200;
    def._stroke._strokeSize = 3;
    const Bitmap bitmap = render("Outlined", def);
    ASSERT_FALSE(bitmap.data.isNull());
    int inked = 0;
    for (int i = 0; i < bitmap.width * bitmap.height; ++i)
    {
        const unsigned char* p = bitmap.data.getBytes() + i * 4;
        ASSERT_LE(p[0], p[3]);
        ASSERT_LE(p[1], p[3]);
        ASSERT_LE(p[2], p[3]);
        inked += p[3] != 0;
    }
    EXPECT_GT(inked, 100);
}

TEST(DeviceTextTest, FailuresGiveEmptyDataAndLeaveTheOutValuesAlone)
{
    const char* invalidUtf8 = "bad \xC3\x28";
    for (const char* text : {static_cast<const char*>(nullptr), "", invalidUtf8})
    {
        int width = -7;
        int height = -8;
        bool premultiplied = false;
        const Data data = Device::renderTextToBitmap(text, definition(20), Device::TextAlign::CENTER, width,
                                                     height, premultiplied);
        EXPECT_TRUE(data.isNull());
        EXPECT_EQ(width, -7);
        EXPECT_EQ(height, -8);
        EXPECT_FALSE(premultiplied);
    }
}
} // namespace
} // namespace kite
