// What labels look like, compared with reference images in tolerant mode: plain DejaVu text, its
// effects, underline and strikethrough, wrapping under each alignment, and bitmap-font and
// character-map labels.
#include "kite/director/Director.h"
#include "kite/director/StatsImage.h"
#include "kite/renderer/textures/Image.h"
#include "kite/renderer/textures/TextureCache.h"
#include "kite/scene/Layer.h"
#include "kite/scene/Scene.h"
#include "kite/scene/text/Label.h"
#include "tests/text/TextTestSupport.h"

#include <gtest/gtest.h>

namespace kite
{
namespace
{
// Builds each scene label by label on a 256 x 192 canvas, draws it and checks the frame against a
// stored picture. Tests place their TrueType labels through add(), which puts them in the scene
// and hands back a pointer for further settings. rendered() has to come last in a test, because it
// draws the frame and compares it under the name it is given. Y grows upwards, so rows with a
// smaller y stand lower in the picture.
class LabelGoldenTest : public test::TextGoldenGLTest<256, 192>
{
protected:
    // A DejaVu Sans label with its left edge at x and its middle at y.
    Label* add(const std::string& text, float x, float y, const TTFConfig& config)
    {
        // The reference from new goes to the autorelease pool; being a child of the scene is what
        // keeps the label after that.
        auto* label = new Label();
        label->autorelease();
        label->setTTFConfig(config);
        label->setString(text);
        label->setAnchorPoint(Vec2(0, 0.5f));
        label->setPosition(Vec2(x, y));
        scene->addChild(label);
        return label;
    }

    TTFConfig dejaVu(float size = 20) const { return TTFConfig(test::kDejaVuSans, size); }

    // Steps two frames before comparing, so whatever is set on a label after this call is not in
    // the picture.
    bool rendered(const std::string& name)
    {
        driver().step(2);
        return frameMatchesGolden(name, test::GoldenTolerance::text());
    }

    test::TempDirectory dir;
};

TEST_F(LabelGoldenTest, PlainDejaVuLabels)
{
    add("Kite flies: AV, WAVE!", 8, 170, dejaVu(20));
    add("The quick brown fox jumps", 8, 140, dejaVu(16));
    add("over the lazy dog. 0123456789", 8, 118, dejaVu(16));
    Label* coloured = add("Colour and opacity", 8, 90, dejaVu(20));
    coloured->setTextColor(Color4B(255, 200, 80, 255));
    coloured->setOpacity(180);
    // Characters outside ASCII: two bytes each in UTF-8, and three for the euro sign at the end.
    add("\u00C0\u00E9\u00EE\u00F5\u00FC \u00DF\u00E7 \u20AC", 8, 60, dejaVu(24));
    Label* small = add("Small text at 10 points", 8, 30, dejaVu(10));
    small->setColor(Color3B(150, 220, 255));
    EXPECT_TRUE(rendered("text_label_plain"));
}

TEST_F(LabelGoldenTest, Effects)
{
    add("Outline", 8, 170, dejaVu(24))->enableOutline(Color4B(220, 40, 40, 255), 2);
    // The offset is to the right and, as y grows upwards, -3 means down.
    add("Shadow", 8, 136, dejaVu(24))->enableShadow(Color4B(0, 0, 0, 255), Size(3, -3));
    add("Glow", 130, 136, dejaVu(28))->enableGlow(Color4B(80, 255, 120, 255));
    // The flag has to be in the config before add(), which passes it to setTTFConfig.
    TTFConfig bold = dejaVu(24);
    bold.bold = true;
    add("Bold text", 8, 100, bold);
    TTFConfig italics = dejaVu(24);
    italics.italics = true;
    add("Italics", 140, 100, italics);
    // One config serves two labels: the first shows the field at its own size 40, the second at
    // scale 0.5, about as large as size 20.
    TTFConfig distance = dejaVu(40);
    distance.distanceFieldEnabled = true;
    add("Distance", 8, 55, distance);
    Label* scaled = add("Scaled field", 8, 18, distance);
    scaled->setScale(0.5f);
    EXPECT_TRUE(rendered("text_label_effects"));
}

TEST_F(LabelGoldenTest, UnderlineAndStrikethroughOnThreeLines)
{
    TTFConfig underline = dejaVu(18);
    underline.underline = true;
    add("first line\nsecond\nthird one", 8, 100, underline);
    TTFConfig strike = dejaVu(18);
    strike.strikethrough = true;
    add("struck\nthrough all\nthree", 136, 100, strike)->setTextColor(Color4B(255, 220, 120, 255));
    EXPECT_TRUE(rendered("text_label_lines"));
}

TEST_F(LabelGoldenTest, WrappingUnderEachAlignment)
{
    const std::string text = "Words wrap at the width of the box";
    const TextHAlignment alignments[] = {TextHAlignment::LEFT, TextHAlignment::CENTER, TextHAlignment::RIGHT};
    const TextVAlignment vertical[] = {TextVAlignment::TOP, TextVAlignment::CENTER, TextVAlignment::BOTTOM};
    // Columns are 80 wide with gaps of 4, so they start at 4, 88 and 172 and the last ends at 252,
    // inside the 256 of the canvas.
    for (int i = 0; i < 3; ++i)
    {
        // A box per column, outlined by a lighter ground.
        auto* box = LayerColor::createWithColorAndSize(Color4B(50, 64, 90, 255), 80, 150);
        box->setPosition(Vec2(4.0f + 84 * i, 20));
        scene->addChild(box);
        // The box is added first and so lies under its label. The label is anchored at its middle,
        // hence y = 20 + 150 / 2 = 95, which makes the two cover the same area.
        Label* label = add(text, 4.0f + 84 * i, 95, dejaVu(15));
        label->setDimensions(80, 150);
        // Both arrays are read with the same index, so three pairs are drawn: left with top,
        // centre with centre, right with bottom.
        label->setAlignment(alignments[i], vertical[i]);
    }
    EXPECT_TRUE(rendered("text_label_alignment"));
}

TEST_F(LabelGoldenTest, BitmapFontAndCharacterMapLabels)
{
    // The font holds just these characters; a new text in this test must keep to them or extend
    // the list.
    const std::string fnt = test::writeBitmapFont(
        dir.path(), U" ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.,:!");
    auto* bitmap = new Label();
    bitmap->autorelease();
    ASSERT_TRUE(bitmap->setBMFontFilePath(fnt));
    bitmap->setString("Bitmap font: Kite 42!");
    bitmap->setAnchorPoint(Vec2(0, 0.5f));
    bitmap->setPosition(Vec2(8, 160));
    scene->addChild(bitmap);

    auto* scaledBitmap = new Label();
    scaledBitmap->autorelease();
    ASSERT_TRUE(scaledBitmap->setBMFontFilePath(fnt, Vec2::ZERO, 12));
    scaledBitmap->setString("at size 12, wrapped in two lines");
    scaledBitmap->setMaxLineWidth(200);
    scaledBitmap->setAnchorPoint(Vec2(0, 0.5f));
    scaledBitmap->setPosition(Vec2(8, 120));
    scene->addChild(scaledBitmap);

    auto* image = new Image();
    image->initWithImageData(kStatsImagePng, static_cast<ssize_t>(kStatsImagePngSize));
    Texture2D* strip = director->getTextureCache()->addImageWithKey(image, "/test_char_map");
    // The texture comes from the cache, so the reference to the image from new is given up here.
    image->release();
    auto* charMap = new Label();
    charMap->autorelease();
    // Cells are 12 wide and 32 high and start at '.', code 46, so '0', code 48, is two cells
    // further on.
    ASSERT_TRUE(charMap->setCharMapTexture(strip, 12, 32, '.'));
    charMap->setString("CHAR.MAP:0.123");
    charMap->setAnchorPoint(Vec2(0, 0.5f));
    charMap->setPosition(Vec2(8, 60));
    scene->addChild(charMap);

    auto* shadowed = new Label();
    shadowed->autorelease();
    ASSERT_TRUE(shadowed->setCharMapTexture(strip, 12, 32, '.'));
    shadowed->setString("Shadowed");
    shadowed->enableShadow(Color4B(255, 60, 60, 255), Size(2, -2));
    shadowed->setAnchorPoint(Vec2(0, 0.5f));
    shadowed->setPosition(Vec2(8, 24));
    scene->addChild(shadowed);
    EXPECT_TRUE(rendered("text_label_bitmap_charmap"));
}
} // namespace
} // namespace kite
