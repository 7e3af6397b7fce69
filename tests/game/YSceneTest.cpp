// The scene base: game event codes and the back key reach the running scene through its listeners, its
// layers are made once, and the banner strip comes and goes with each report.
#include "game/GameNodes.h"
#include "game/YGame.h"
#include "game/YLabel.h"
#include "kite/core/Director.h"
#include "kite/scene/Layer.h"
#include "kite/scene/sprites/Sprite.h"
#include "tests/support/GameRecorders.h"
#include "tests/support/GamePlay.h"

#include <gtest/gtest.h>

namespace kite::test
{
namespace
{
// Checks a scene base by running a recording scene, sending it codes, back presses and banner
// reports, and reading its log and layers. The fixture makes the scene but does not run it, so
// each test that needs it running calls runScene() itself. The fixture also holds its own
// reference, which lets a test read the log after the director has moved on to another scene. A
// second fixture compares a drawn frame with a stored image.
class YSceneTest : public GamePlayTest
{
protected:
    void SetUp() override
    {
        GamePlayTest::SetUp();
        if (HasFatalFailure())
        {
            // GoogleTest still calls TearDown() after a fatal failure here, with scene left null;
            // hence the null check there.
            return;
        }
        scene = RecordingScene::create();
        scene->retain();
    }
    void TearDown() override
    {
        if (scene != nullptr)
        {
            // Balances the retain() in SetUp(), and comes before the base fixture takes down what
            // it set up first.
            scene->release();
        }
        GamePlayTest::TearDown();
    }

    RecordingScene* scene = nullptr;
};

TEST_F(YSceneTest, ACodeReachesTheRunningSceneOnceWithItsText)
{
    runScene(scene);
    YGame::getInstance()->dispatchGameEvent("EVENT_SHOW_STORE");
    EXPECT_EQ(scene->log, (std::vector<std::string>{"scene EVENT_SHOW_STORE"}));
}

TEST_F(YSceneTest, AfterItsExitTheSceneHearsNoMoreCodes)
{
    runScene(scene);
    Director::getInstance()->replaceScene(Scene::create());
    // Gives the replacement a frame to take place, so that the old scene has exited before the
    // code is sent.
    stepFrames(1);
    YGame::getInstance()->dispatchGameEvent("EVENT_SHOW_STORE");
    EXPECT_TRUE(scene->log.empty());
}

TEST_F(YSceneTest, ItsBackgroundCoversTheWindowAndItsLayersAreMadeOnce)
{
    runScene(scene);
    EXPECT_EQ(scene->getVisibleSize().width, 800.0f);
    EXPECT_EQ(scene->getVisibleSize().height, visibleSize().height);
    EXPECT_EQ(scene->getBackground()->getDisplayedColor(), Color3B(18, 18, 18));
    LayerColor* popup = scene->getPopupLayer();
    EXPECT_EQ(scene->getPopupLayer(), popup);
    EXPECT_EQ(scene->getTutorialLayer(), scene->getTutorialLayer());
    EXPECT_EQ(scene->getTopLayer(), scene->getTopLayer());
    int popups = 0;
    for (Node* child : scene->getChildren())
    {
        // Counts by pointer: a getter that added its layer again on a later call would bring the
        // count above 1.
        popups += child == popup ? 1 : 0;
    }
    EXPECT_EQ(popups, 1);
    // The z-orders put the tutorial (10) below popups (20) and both below the top layer (30),
    // which holds the banner strip.
    EXPECT_EQ(popup->getLocalZOrder(), 20);
    EXPECT_EQ(scene->getTutorialLayer()->getLocalZOrder(), 10);
    EXPECT_EQ(scene->getTopLayer()->getLocalZOrder(), 30);
}

TEST_F(YSceneTest, EachBannerReportTogglesTheStrip)
{
    runScene(scene);
    // Load, removal (its height plus 6), load again, and a report of 0 with no strip standing.
    const struct
    {
        int height;
        bool strip;
    } reports[] = {{120, true}, {6, false}, {120, true}, {120, false}, {0, false}, {6, true}};
    // What stands now decides the outcome, not the height alone: 6 removes the strip in the second
    // report but makes one in the last, where none stands. The second 120 in a row removes the
    // strip instead of resizing it.
    for (const auto& report : reports)
    {
        ASSERT_TRUE(deliverBannerReport(320, report.height));
        LayerColor* strip = scene->getBannerStrip();
        ASSERT_EQ(strip != nullptr, report.strip) << "after a report of " << report.height;
        if (strip != nullptr)
        {
            EXPECT_EQ(strip->getParent(), scene->getTopLayer());
            // The strip takes its height from the report but spans the scene's 800 units, not the
            // reported width of 320.
            EXPECT_EQ(strip->getContentSize(), Size(800.0f, static_cast<float>(report.height)));
            EXPECT_EQ(strip->getPosition(), Vec2::ZERO);
            EXPECT_EQ(strip->getDisplayedColor(), Color3B(0, 0, 0));
            EXPECT_EQ(strip->getDisplayedOpacity(), 255);
        }
        // Catches a strip that getBannerStrip() no longer returns but that still hangs in the
        // layer, and a second strip added beside the first.
        EXPECT_EQ(scene->getTopLayer()->getChildrenCount(), report.strip ? 1u : 0u);
    }
}

TEST_F(YSceneTest, TheBackKeyReachesTheSceneWhenNoDialogIsOpen)
{
    runScene(scene);
    pressBack();
    EXPECT_EQ(scene->log, (std::vector<std::string>{"scene back"}));
}

// The scene base as drawn on the design-sized frame: a label in each of the game's fonts and the strip of
// a 120-unit banner at the bottom.
class YSceneGoldenTest : public GamePlayTest
{
protected:
    // The stored image was drawn for one frame size, so this fixture fixes the size instead of
    // taking the default.
    int frameWidth() const override { return 800; }
    int frameHeight() const override { return 1280; }
};

TEST_F(YSceneGoldenTest, LabelsInEachGameFontAndTheBannerStrip)
{
    auto* scene = RecordingScene::create();
    const char* const fonts[] = {"MuseoSans1000.ttf", "MuseoSans900.ttf", "Roboto-Bold.ttf"};
    float y = 1000.0f;
    for (const char* font : fonts)
    {
        // Each label spells out its own font file, so a mismatch in the image shows which font is
        // affected. The three stand at heights 1000, 850 and 700.
        YLabel* label = YLabel::create(std::string("Guess the movie 1,234 - ") + font, font, 40.0f);
        label->setPosition(Vec2(400.0f, y));
        scene->getBackground()->addChild(label);
        y -= 150.0f;
    }
    YLabel* coloured = YLabel::create("1", "MuseoSans1000.ttf", 24.0f);
    coloured->setTextColorOpaque(Color3B(255, 217, 50));
    coloured->setPosition(Vec2(400.0f, 400.0f));
    scene->getBackground()->addChild(coloured);
    runScene(scene);
    // Sets the strip directly, without a delivered report; the step after it draws the strip into
    // the frame that is compared.
    scene->setBannerPlaceholder(320, 120);
    stepFrames(1);
    EXPECT_TRUE(frameMatchesGolden("game_scene_base_labels_banner", GoldenTolerance::text()));
}

// A label is centred on its position, in the font file of "fonts/", and can start empty.
TEST_F(YSceneTest, ALabelCentresItsTextAndCanStartEmpty)
{
    YLabel* label = YLabel::create("1", "MuseoSans1000.ttf", 24.0f);
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->getTTFConfig().fontFilePath, "fonts/MuseoSans1000.ttf");
    EXPECT_EQ(label->getTTFConfig().fontSize, 24.0f);
    EXPECT_EQ(label->getHorizontalAlignment(), TextHAlignment::CENTER);
    EXPECT_EQ(label->getVerticalAlignment(), TextVAlignment::CENTER);
    EXPECT_EQ(label->getAnchorPoint(), Vec2(0.5f, 0.5f));
    label->setTextColorOpaque(Color3B(255, 217, 50));
    // The setter takes three channels, and the alpha must come out as 255.
    EXPECT_EQ(label->getTextColor(), Color4B(255, 217, 50, 255));

    YLabel* empty = YLabel::create("", "MuseoSans900.ttf", 30.0f);
    EXPECT_EQ(empty->getContentSize().width, 0.0f);
    empty->setString("12");
    // The size is read straight after setString(), with no frame in between, so it must already
    // reflect the new text.
    EXPECT_GT(empty->getContentSize().width, 0.0f);
}
} // namespace
} // namespace kite::test
