// kite::Label over DejaVu, bitmap fonts and character maps: creation and its failures, the text and
// its cap, letters as sprites, quads in the batch nodes, effects and their draw calls, atlas purges,
// long character-map texts and system-font labels.
#include "kite/scene/text/Label.h"

#include "kite/director/StatsImage.h"
#include "kite/core/base/AutoreleasePool.h"
#include "kite/renderer/Renderer.h"
#include "kite/renderer/textures/Image.h"
#include "kite/renderer/textures/Texture2D.h"
#include "kite/renderer/textures/TextureAtlas.h"
#include "kite/renderer/textures/TextureCache.h"
#include "kite/scene/Scene.h"
#include "kite/scene/node/DrawNode.h"
#include "kite/scene/sprites/Sprite.h"
#include "kite/scene/sprites/SpriteBatchNode.h"
#include "kite/scene/text/FontAtlas.h"
#include "kite/scene/text/FontAtlasCache.h"
#include "tests/support/GLRecorder.h"
#include "tests/support/TempDirectory.h"
#include "tests/text/TextTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace kite
{
namespace
{
class InspectedLabel : public Label
{
public:
    static InspectedLabel* create()
    {
        auto* label = new InspectedLabel();
        label->autorelease();
        return label;
    }
    bool contentDirty() const { return _contentDirty; }
    size_t utf32Length() const { return _utf32Text.size(); }
    size_t quadCommands() const { return _quadCommands.size(); }
    using Label::enableUnderline;
};

class LabelTest : public test::TextGLTest
{
protected:
    void SetUp() override
    {
        test::TextGLTest::SetUp();
        if (HasFatalFailure())
        {
            return;
        }
        scene = Scene::create();
        director->runWithScene(scene);
    }

    Label* dejaVu(const std::string& text, float size = 24)
    {
        Label* label = Label::createWithTTF(text, test::kDejaVuSans, size);
        scene->addChild(label);
        return label;
    }

    // The statistics strip as a character map: cells of 12 x 32 from ".".
    Texture2D* charMapTexture()
    {
        auto* image = new Image();
        image->initWithImageData(kStatsImagePng, static_cast<ssize_t>(kStatsImagePngSize));
        Texture2D* texture = director->getTextureCache()->addImageWithKey(image, "/test_char_map");
        image->release();
        return texture;
    }

    static ssize_t quadsOf(Label* label, int page = 0)
    {
        return label->getBatchNodes().at(page)->getTextureAtlas()->getTotalQuads();
    }

    Scene* scene = nullptr;
};

TEST_F(LabelTest, CreationFromAFontFile)
{
    EXPECT_EQ(Label::createWithTTF("Kite", dir / "missing.ttf", 24), nullptr);

    // A file FreeType cannot read still makes a label, in the reset state, and says so.
    test::writeFile(dir / "broken.ttf", "not a font");
    testing::internal::CaptureStdout();
    Label* broken = Label::createWithTTF("Kite", dir / "broken.ttf", 24);
    const std::string logged = testing::internal::GetCapturedStdout();
    ASSERT_NE(broken, nullptr);
    EXPECT_EQ(broken->getLabelType(), Label::LabelType::STRING_TEXTURE);
    EXPECT_EQ(broken->getFontAtlas(), nullptr);
    EXPECT_NE(logged.find("cannot be opened"), std::string::npos) << logged;

    Label* label = dejaVu("Kite", 24);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getLabelType(), Label::LabelType::TTF);
    EXPECT_NE(label->getFontAtlas(), nullptr);
    EXPECT_EQ(label->getAnchorPoint(), Vec2(0.5f, 0.5f));
    const Size size = label->getContentSize();
    EXPECT_GT(size.width, 40);
    EXPECT_EQ(size.height, label->getLineHeight());
    EXPECT_EQ(label->getStringNumLines(), 1);
    label->setTag(7);
    EXPECT_EQ(label->getDescription(), "<Label | Tag = 7, Label = >Kite");
}

TEST_F(LabelTest, TextIsSetOnceAndCappedEveryTime)
{
    InspectedLabel* label = InspectedLabel::create();
    TTFConfig config(test::kDejaVuSans, 12);
    ASSERT_TRUE(label->setTTFConfig(config));
    label->setString("Kite");
    label->getContentSize();
    EXPECT_FALSE(label->contentDirty());
    label->setString("Kite");
    EXPECT_FALSE(label->contentDirty());

    testing::internal::CaptureStdout();
    label->setString(std::string(20000, 'a'));
    const std::string logged = testing::internal::GetCapturedStdout();
    EXPECT_NE(logged.find("Error: Label text is too long 20000 > 16384 and it will be truncated!"),
              std::string::npos);
    EXPECT_EQ(label->utf32Length(), 16384u);
    EXPECT_EQ(label->getString().size(), 20000u);
    // Laying the text out converts it again; the cap holds there too.
    EXPECT_EQ(label->getStringLength(), 16384);
    EXPECT_EQ(label->utf32Length(), 16384u);
}

TEST_F(LabelTest, LettersAreSpritesOverTheirQuads)
{
    Label* label = dejaVu("A b");
    driver().step();
    EXPECT_EQ(quadsOf(label), 2);
    EXPECT_EQ(label->getLetter(1), nullptr);
    EXPECT_EQ(label->getLetter(-1), nullptr);
    EXPECT_EQ(label->getLetter(3), nullptr);

    Sprite* b = label->getLetter(2);
    ASSERT_NE(b, nullptr);
    b->retain();
    EXPECT_EQ(label->getLetter(2), b);
    EXPECT_EQ(b->getParent(), label);
    // Moving the letter moves its quad in the batch.
    TextureAtlas* atlas = label->getBatchNodes().at(0)->getTextureAtlas();
    const float before = atlas->getQuads()[1].bl.vertices.x;
    b->setPosition(b->getPosition() + Vec2(10, 0));
    driver().step();
    EXPECT_FLOAT_EQ(atlas->getQuads()[1].bl.vertices.x, before + 10);
    // A hidden letter keeps its quad, transparent.
    b->setVisible(false);
    EXPECT_EQ(atlas->getQuads()[1].bl.colors.a, 0);

    // A shorter text drops letters past its end.
    label->setString("A");
    driver().step();
    EXPECT_EQ(b->getParent(), nullptr);
    b->release();
}

TEST_F(LabelTest, WrappedTextPutsItsLinesInTheBatch)
{
    Label* label = dejaVu("Kite flies high", 24);
    label->setMaxLineWidth(80);
    label->setAlignment(TextHAlignment::CENTER, TextVAlignment::TOP);
    EXPECT_GT(label->getStringNumLines(), 1);
    const LabelLayout& layout = label->getLayout();
    EXPECT_EQ(quadsOf(label), 13);
    for (int line = 0; line < layout.numberOfLines; ++line)
    {
        EXPECT_FLOAT_EQ(layout.linesOffsetX[line],
                        (label->getContentSize().width - layout.linesWidth[line]) / 2);
    }
}

TEST_F(LabelTest, EffectsAndTheirDrawCalls)
{
    Label* label = dejaVu("Kite");
    driver().step();
    auto drawsPerFrame = [&]
    {
        test::GLRecorder gl;
        driver().step();
        return gl.count("glDrawElements");
    };
    EXPECT_EQ(drawsPerFrame(), 1);

    // An outline of size 0 on a plain label does nothing.
    label->enableOutline(Color4B(255, 0, 0, 255), 0);
    EXPECT_EQ(label->getLabelEffectType(), LabelEffect::NORMAL);
    // A shadow draws every letter twice, the shadow first.
    label->enableShadow(Color4B(0, 0, 0, 255), Size(2, -2));
    EXPECT_EQ(drawsPerFrame(), 2);
    label->disableEffect(LabelEffect::SHADOW);
    EXPECT_EQ(drawsPerFrame(), 1);

    // Bold is a text-coloured shadow and one more pixel between letters; taking it back takes both.
    label->setTTFConfig(
        TTFConfig(test::kDejaVuSans, 24, GlyphCollection::DYNAMIC, nullptr, false, 0, false, true));
    EXPECT_TRUE(label->isBold());
    EXPECT_TRUE(label->isShadowEnabled());
    EXPECT_EQ(label->getAdditionalKerning(), 1.0f);
    label->disableEffect(LabelEffect::BOLD);
    EXPECT_FALSE(label->isShadowEnabled());
    EXPECT_EQ(label->getAdditionalKerning(), 0.0f);

    // An outline draws the ring under the letters.
    label->enableOutline(Color4B(255, 0, 0, 255), 2);
    EXPECT_EQ(label->getLabelEffectType(), LabelEffect::OUTLINE);
    EXPECT_EQ(label->getTTFConfig().outlineSize, 2);
    EXPECT_EQ(drawsPerFrame(), 2);
    ASSERT_NE(label->getTexture(), nullptr);
    EXPECT_EQ(label->getTexture()->getPixelFormat(), Texture2D::PixelFormat::AI88);

    // Glow needs a distance field, which replaces the outline.
    label->enableGlow(Color4B(255, 255, 0, 255));
    EXPECT_EQ(label->getLabelEffectType(), LabelEffect::GLOW);
    EXPECT_TRUE(label->getTTFConfig().distanceFieldEnabled);
    EXPECT_EQ(drawsPerFrame(), 1);

    // All off on a plain label changes nothing but the slant.
    Label* plain = dejaVu("Kite");
    plain->setRotationSkewX(12);
    plain->disableAllEffects();
    EXPECT_EQ(plain->getRotationSkewX(), 0.0f);
    EXPECT_EQ(plain->getLabelEffectType(), LabelEffect::NORMAL);
}

TEST_F(LabelTest, UnderlinesOneSegmentPerLine)
{
    Label* label = Label::createWithTTF("", test::kDejaVuSans, 20);
    label->setTTFConfig(
        TTFConfig(test::kDejaVuSans, 20, GlyphCollection::DYNAMIC, nullptr, false, 0, false, false, true));
    label->setString("one\ntwo\nthree");
    label->getContentSize();
    ASSERT_NE(label->getUnderlineNode(), nullptr);
    EXPECT_EQ(label->getUnderlineNode()->getLineVertexCount(), 6);
    label->disableEffect(LabelEffect::UNDERLINE);
    EXPECT_EQ(label->getUnderlineNode(), nullptr);

    // Removing the children takes the line with them; the label goes on without it.
    label->setTTFConfig(
        TTFConfig(test::kDejaVuSans, 20, GlyphCollection::DYNAMIC, nullptr, false, 0, false, false, true));
    label->removeAllChildren();
    EXPECT_EQ(label->getUnderlineNode(), nullptr);
    label->setString("again");
    EXPECT_GT(label->getContentSize().width, 0);
}

// Text that becomes empty has no lines left to underline.
TEST_F(LabelTest, AnEmptiedTextDrawsNoUnderline)
{
    Label* label = dejaVu("one\ntwo", 20);
    label->setTTFConfig(
        TTFConfig(test::kDejaVuSans, 20, GlyphCollection::DYNAMIC, nullptr, false, 0, false, false, true));
    driver().step();
    ASSERT_EQ(label->getUnderlineNode()->getLineVertexCount(), 4);
    label->setString("");
    driver().step();
    EXPECT_EQ(label->getUnderlineNode()->getLineVertexCount(), 0);
    EXPECT_EQ(label->getStringNumLines(), 0);
}

// Drawing a bitmap-font label's shadow changes nothing that needs laying out: frame after frame with
// nothing changed, no layout is due.
TEST_F(LabelTest, AnUnchangedBitmapLabelWithShadowAndUnderlineIsLaidOutOnce)
{
    test::TempDirectory folder;
    const std::string fnt = test::writeBitmapFont(folder.path(), U" Kite");
    InspectedLabel* label = InspectedLabel::create();
    ASSERT_TRUE(label->setBMFontFilePath(fnt));
    label->setString("Kite");
    label->enableShadow(Color4B(0, 0, 0, 255), Size(2, -2));
    label->enableUnderline();
    label->setPosition(Vec2(32, 32));
    scene->addChild(label);
    int layoutsDue = 0;
    for (int frame = 0; frame < 5; ++frame)
    {
        driver().step();
        layoutsDue += label->contentDirty() ? 1 : 0;
    }
    EXPECT_EQ(layoutsDue, 0);
    // A real change of colour still redraws the line in it.
    label->setColor(Color3B(255, 0, 0));
    EXPECT_TRUE(label->contentDirty());
}

TEST_F(LabelTest, PurgedAtlasesAreFetchedAgain)
{
    Label* label = dejaVu("Kite");
    driver().step();
    Sprite* letter = label->getLetter(0);
    ASSERT_NE(letter, nullptr);
    FontAtlas* before = label->getFontAtlas();
    ASSERT_NE(before, nullptr);

    FontAtlasCache::purgeCachedData();
    FontAtlas* after = label->getFontAtlas();
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->getReferenceCount(), 1u);
    FontLetterDefinition def;
    EXPECT_TRUE(after->getLetterDefinitionForChar(U'K', def));
    driver().step();
    EXPECT_EQ(quadsOf(label), 4);
    EXPECT_EQ(label->getLetter(0), letter);
}

TEST_F(LabelTest, LongCharacterMapTextsQueueSeveralQuadCommands)
{
    auto* label = InspectedLabel::create();
    ASSERT_TRUE(label->setCharMapTexture(charMapTexture(), 12, 32, '.'));
    scene->addChild(label);
    label->setPosition(Vec2(0, 0));
    label->setString(std::string(12000, '0'));
    driver().step();
    EXPECT_EQ(label->quadCommands(), 2u);
    EXPECT_EQ(director->getRenderer()->getDrawnVertices(), 12000 * 6);

    // A bitmap-font or character-map label takes no effect that needs a distance field.
    label->enableGlow(Color4B(255, 0, 0, 255));
    EXPECT_EQ(label->getLabelEffectType(), LabelEffect::NORMAL);
}

TEST_F(LabelTest, SystemFontShadowsShareTheTextTextureWhenTheyLookTheSame)
{
    Label* label = new Label();
    label->autorelease();
    label->setString("Kite");
    label->setTextColor(Color4B(10, 20, 30, 255));
    label->enableShadow(Color4B(10, 20, 30, 255), Size(1, -1));
    EXPECT_GT(label->getContentSize().width, 0);
    ASSERT_NE(label->getShadowSprite(), nullptr);
    EXPECT_EQ(label->getShadowSprite()->getTexture(), label->getTextSprite()->getTexture());
}
} // namespace
} // namespace kite
