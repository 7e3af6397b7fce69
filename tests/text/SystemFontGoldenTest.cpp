// What system-font labels look like, drawn by the device's text renderer: wrapped text under each
// alignment, an outlined label, and a text shrunk into its box.
#include "kite/renderer/textures/Texture2D.h"
#include "kite/scene/sprites/Sprite.h"
#include "kite/scene/text/Label.h"
#include "tests/text/TextTestSupport.h"

#include <gtest/gtest.h>

namespace kite
{
namespace
{
// Renders system-font text in two ways and compares each stage with a stored image: through Label
// nodes, and through textures made straight from a FontDefinition and shown by sprites. Boxes of
// plain colour at z-order 1 lie behind the text at z-order 2, so wrong alignment or overflow shows
// against their edges. Each test places all its nodes first and calls rendered() last, since that
// is what steps the frames and takes the comparison.
class SystemFontGoldenTest : public test::TextGoldenGLTest<256, 192>
{
protected:
    // Adds an autoreleased label whose top-left corner is at (x, y), y pointing up.
    Label* add(const std::string& text, float size, float x, float y)
    {
        auto* label = new Label();
        label->autorelease();
        label->setSystemFontSize(size);
        label->setString(text);
        label->setAnchorPoint(Vec2(0, 1));
        label->setPosition(Vec2(x, y));
        scene->addChildWithZOrder(label, 2);
        return label;
    }

    bool rendered(const std::string& name)
    {
        driver().step(2);
        return frameMatchesGolden(name, test::GoldenTolerance::text());
    }
};

TEST_F(SystemFontGoldenTest, WrappedUnderEachAlignment)
{
    const TextHAlignment alignments[] = {TextHAlignment::LEFT, TextHAlignment::CENTER, TextHAlignment::RIGHT};
    const TextVAlignment vertical[] = {TextVAlignment::TOP, TextVAlignment::CENTER, TextVAlignment::BOTTOM};
    // Columns are 84 apart for boxes 80 wide, so they start at 4, 88 and 172 and the last ends at
    // 252, inside the 256 of the stage.
    for (int i = 0; i < 3; ++i)
    {
        Label* label = add("A kite in the wind keeps its line", 13, 4 + i * 84.0f, 186);
        label->setDimensions(80, 110);
        label->setAlignment(alignments[i], vertical[i]);
        label->setTextColor(Color4B(255, 240, 200, 255));
        auto* frame = LayerColor::createWithColorAndSize(Color4B(70, 80, 110, 255), 80, 110);
        // The label hangs from its top at 186 while the box is placed by its bottom edge: 186 -
        // 110 = 76. Change one and the other must follow.
        frame->setPosition(Vec2(4 + i * 84.0f, 76));
        scene->addChildWithZOrder(frame, 1);
    }
    Label* plain = add("System font, one line", 16, 4, 60);
    plain->setTextColor(Color4B(140, 220, 255, 255));
    EXPECT_TRUE(rendered("systemfont_wrapped_alignments"));
}

TEST_F(SystemFontGoldenTest, StrokedAndShrunk)
{
    FontDefinition stroked;
    stroked._fontSize = 30;
    stroked._fontFillColor = Color3B(255, 220, 60);
    stroked._stroke._strokeEnabled = true;
    stroked._stroke._strokeColor = Color3B(200, 30, 30);
    stroked._stroke._strokeSize = 2;
    auto* strokedTexture = new Texture2D();
    ASSERT_TRUE(strokedTexture->initWithString("Outlined", stroked));
    Sprite* strokedSprite = Sprite::createWithTexture(strokedTexture);
    // Gives up the reference from new; the sprite holds its own, so the texture lives on.
    strokedTexture->release();
    strokedSprite->setAnchorPoint(Vec2(0, 1));
    strokedSprite->setPosition(Vec2(8, 184));
    scene->addChild(strokedSprite);

    const float widths[] = {240, 120, 60};
    for (int i = 0; i < 3; ++i)
    {
        FontDefinition shrunk;
        shrunk._fontSize = 28;
        shrunk._dimensions = Size(widths[i], 32);
        shrunk._overflow = 2;
        // Wrapping is off, so the same text has to fit on one line as the box narrows from 240 to
        // 60.
        shrunk._enableWrap = false;
        shrunk._fontFillColor = Color3B(200, 255, 200);
        auto* texture = new Texture2D();
        ASSERT_TRUE(texture->initWithString("Shrink to fit", shrunk));
        Sprite* sprite = Sprite::createWithTexture(texture);
        texture->release();
        sprite->setAnchorPoint(Vec2(0, 1));
        sprite->setPosition(Vec2(8, 130 - i * 40.0f));
        auto* box = LayerColor::createWithColorAndSize(Color4B(70, 80, 110, 255), widths[i], 32);
        // Each box bottom is its sprite's top less the height: 130 - 32 = 98. Steps of 40 leave 8
        // points between boxes.
        box->setPosition(Vec2(8, 98 - i * 40.0f));
        scene->addChildWithZOrder(box, 1);
        scene->addChildWithZOrder(sprite, 2);
    }
    EXPECT_TRUE(rendered("systemfont_stroked_shrunk"));
}
} // namespace
} // namespace kite
