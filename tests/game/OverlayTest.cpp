// The dialog base, played as the player meets it: it pops in over the dimmed scene and takes the scene's
// input while open; its close button and the back key close it; it hears game event codes as the scene does;
// its panel shrinks on short screens; and a bundle without its pictures or fonts still builds every node.
#include "game/GameNodes.h"
#include "game/YGame.h"
#include "game/YLabel.h"
#include "kite/scene/Layer.h"
#include "kite/scene/sprites/Sprite.h"
#include "kite/widgets/Scale9Sprite.h"
#include "tests/support/GameRecorders.h"
#include "tests/support/GamePlay.h"

#include <gtest/gtest.h>

#include <ostream>

namespace kite::test
{
namespace
{
// Sound lists are compared whole and in order, so a test expecting kAppear then kDisappear also
// fails on an extra or repeated sound.
const char* const kAppear = "sounds/Guess_Window_Appear.mp3";
const char* const kDisappear = "sounds/Window_Disappear.mp3";

// The scene and every dialog made here write into the same scene->log, so one ordered list shows
// who heard an event first and whether a close step ran. Animations advance only when a test steps
// frames or seconds, which makes the moments between two steps exact.
class OverlayTest : public RecordingScenePlayTest
{
protected:
    // Returns right after show(), before any frame has run, so the panel is still at the start of
    // its pop-in. Tests that tap or press back step half a second first.
    RecordingDialog* openDialog()
    {
        RecordingDialog* dialog = RecordingDialog::create(scene, &scene->log);
        dialog->show();
        return dialog;
    }

    bool inPopupLayer(Node* dialog) { return dialog->getParent() == scene->getPopupLayer(); }
};

TEST_F(OverlayTest, ADialogIsMadeHiddenInTheDimmableLayerOfItsScene)
{
    RecordingDialog* dialog = RecordingDialog::create(scene, &scene->log);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(inPopupLayer(dialog));
    EXPECT_FALSE(dialog->isShown());
    ASSERT_NE(dynamic_cast<ui::Scale9Sprite*>(dialog->getPanel()), nullptr);
    EXPECT_EQ(dialog->getPanel()->getContentSize(), Size(700.0f, 930.0f));
    // The panel starts at scale 0 because the pop-in grows it from nothing; its final scale is
    // getPanelScale(). The x of 400 below is the middle of the 800-unit design width.
    EXPECT_EQ(dialog->getPanel()->getScale(), 0.0f);
    EXPECT_EQ(dialog->getPanel()->getPosition(), Vec2(400.0f, visibleSize().height / 2.0f));
    EXPECT_EQ(scene->getPopupLayer()->getOpacity(), 0);
    // Making a dialog must not take the scene's input. Only show() does that, so a dialog that is
    // made but never shown cannot block the scene.
    EXPECT_TRUE(scene->isInputEnabled());
}

TEST_F(OverlayTest, ANewDialogReplacesTheOneOpenWithoutItsCloseStep)
{
    RecordingDialog* first = openDialog();
    // Being replaced takes the first dialog out of the layer, which may drop its last reference.
    // The extra retain keeps the pointer valid for the getParent() check and is balanced by the
    // release at the end.
    first->retain();
    RecordingDialog* second = openDialog();
    EXPECT_EQ(first->getParent(), nullptr);
    EXPECT_EQ(scene->getPopupLayer()->getChildrenCount(), 1u);
    EXPECT_TRUE(inPopupLayer(second));
    // A dialog that is hidden in the normal way logs "dialog closed". The empty log proves that
    // replacement skips that step, so code hung on closing does not run for a replaced dialog.
    EXPECT_TRUE(scene->log.empty());
    first->release();
}

TEST_F(OverlayTest, ShowingTwicePlaysTheSoundOnceAndRunsTheAnimationOnce)
{
    RecordingDialog* dialog = openDialog();
    // The second show() comes while the pop-in is still running, the moment at which a repeated
    // sound or a second animation would do harm.
    stepFrames(3);
    dialog->show();
    EXPECT_EQ(soundsPlayed(), (std::vector<std::string>{kAppear}));
    stepSeconds(0.4);
    EXPECT_FLOAT_EQ(dialog->getPanel()->getScale(), dialog->getPanelScale());
    // 180 is the dimming layer's opacity once a dialog is fully shown; it starts from 0 and
    // returns there after the hide.
    EXPECT_EQ(scene->getPopupLayer()->getOpacity(), 180);
    EXPECT_FALSE(scene->isInputEnabled());
}

TEST_F(OverlayTest, HidingADialogNeverShownDoesNothing)
{
    RecordingDialog* dialog = RecordingDialog::create(scene, &scene->log);
    dialog->hide();
    // Longer than the 0.4 s a real hide takes, so a close that had wrongly been started would have
    // finished and left its mark in the log and the layer.
    stepSeconds(0.6);
    EXPECT_TRUE(soundsPlayed().empty());
    EXPECT_TRUE(inPopupLayer(dialog));
    EXPECT_TRUE(scene->log.empty());
    EXPECT_TRUE(scene->isInputEnabled());
}

TEST_F(OverlayTest, TappingCloseHidesTheDialogAndGivesTheSceneItsInputBackAfterTheFade)
{
    RecordingDialog* dialog = openDialog();
    EXPECT_FALSE(scene->isInputEnabled());
    stepSeconds(0.5);
    ASSERT_TRUE(tapNode("close"));
    // isShown() turns false at the tap, while the node stays in the layer until the fade ends.
    // Code that needs to know whether the dialog has gone must look at the layer, not at
    // isShown().
    EXPECT_FALSE(dialog->isShown());
    EXPECT_EQ(soundsPlayed(), (std::vector<std::string>{kAppear, kDisappear}));

    // 0.4 s from the start of the hide: still closing until its last frame, then closed.
    stepSeconds(0.4 - 1.0 / 60.0);
    // One sixtieth of a second short of the end, the scene is still locked and the dialog still
    // attached. Giving input back earlier would let a tap reach the scene through a closing
    // dialog.
    EXPECT_FALSE(scene->isInputEnabled());
    EXPECT_EQ(scene->getPopupLayer()->getChildrenCount(), 1u);
    stepFrames(2);
    EXPECT_TRUE(scene->isInputEnabled());
    EXPECT_EQ(scene->getPopupLayer()->getChildrenCount(), 0u);
    EXPECT_EQ(scene->getPopupLayer()->getOpacity(), 0);
    EXPECT_EQ(scene->log, (std::vector<std::string>{"dialog closed"}));
}

TEST_F(OverlayTest, ACodeWhileADialogIsOpenReachesBothDialogAndScene)
{
    openDialog();
    // The code arrives by way of the bridge, as a native report would. The dialog's entry comes
    // first in the log, and hearing the code does not use it up: the scene gets it as well.
    deliverBridgeReport("EVENT_VIDEO_COMPLETED");
    EXPECT_EQ(scene->log,
              (std::vector<std::string>{"dialog EVENT_VIDEO_COMPLETED", "scene EVENT_VIDEO_COMPLETED"}));
}

TEST_F(OverlayTest, TheBackKeyHidesTheOpenDialogInsteadOfReachingTheScene)
{
    openDialog();
    stepSeconds(0.5);
    pressBack();
    stepSeconds(0.5);
    // The log has no "scene back" entry, so the first press was used up by the dialog. With the
    // layer empty, the second press goes to the scene.
    EXPECT_EQ(scene->log, (std::vector<std::string>{"dialog closed"}));
    EXPECT_EQ(scene->getPopupLayer()->getChildrenCount(), 0u);
    pressBack();
    EXPECT_EQ(scene->log, (std::vector<std::string>{"dialog closed", "scene back"}));
}

TEST_F(OverlayTest, ADialogWhoseCloseOpensTheNextLeavesOnlyTheNextOne)
{
    RecordingDialog* first = openDialog();
    RecordingDialog* next = nullptr;
    // The callback captures next and the fixture by reference. That holds because it runs inside
    // the stepSeconds() after the tap, while this test body is still on the stack.
    first->whenClosed = [&]
    {
        next = RecordingDialog::create(scene, &scene->log);
        next->show();
    };
    stepSeconds(0.5);
    ASSERT_TRUE(tapNode("close"));
    stepSeconds(0.5);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(scene->getPopupLayer()->getChildrenCount(), 1u);
    EXPECT_TRUE(inPopupLayer(next));
    EXPECT_TRUE(next->isShown());
    // The first dialog's closing must not undo what the next one set up during it: the scene stays
    // locked, and only the next dialog remains in the layer.
    EXPECT_FALSE(scene->isInputEnabled());
}

TEST_F(OverlayTest, AClosedDialogHearsNoMoreCodes)
{
    RecordingDialog* dialog = openDialog();
    stepSeconds(0.5);
    dialog->hide();
    stepSeconds(0.5);
    // Drops the "dialog closed" entry, so that the comparison below sees only what the dispatched
    // code adds.
    scene->log.clear();
    YGame::getInstance()->dispatchGameEvent("EVENT_CLAIM_COINS");
    EXPECT_EQ(scene->log, (std::vector<std::string>{"scene EVENT_CLAIM_COINS"}));
}

// The panel's scale on screens of several heights (frame pixels for a visible height in design units).
struct PanelCase
{
    int frameWidth;
    int frameHeight;
    float visibleHeight;
    // The scale is the visible height divided by 1350, held between 0.75 and 1. A height of
    // 1066.67 gives 0.7901; a height of 900 would give 0.667 and is raised to 0.75.
    float panelScale;
};

// GoogleTest finds this through the namespace of PanelCase, so it has to stay beside the struct;
// otherwise a failure prints the raw bytes of the case.
void PrintTo(const PanelCase& c, std::ostream* out)
{
    *out << c.frameWidth << " x " << c.frameHeight << " pixels";
}

class PanelScaleTest : public GamePlayTest, public testing::WithParamInterface<PanelCase>
{
protected:
    // The design width is fixed at 800 units, so the frame's shape decides the visible height: 600
    // x 800 pixels give 800 * 800 / 600 = 1066.67 units.
    int frameWidth() const override { return GetParam().frameWidth; }
    int frameHeight() const override { return GetParam().frameHeight; }
};

TEST_P(PanelScaleTest, ThePanelShrinksBelowAWindowHeightOf1350DownToThreeQuarters)
{
    auto* scene = RecordingScene::create();
    runScene(scene);
    // Checked first, because a wrong visible height would make the scale checks below fail for a
    // misleading reason.
    ASSERT_NEAR(visibleSize().height, GetParam().visibleHeight, 0.5f);
    RecordingDialog* dialog = RecordingDialog::create(scene, &scene->log);
    EXPECT_NEAR(dialog->getPanelScale(), GetParam().panelScale, 0.001f);
    dialog->show();
    stepSeconds(0.5);
    EXPECT_NEAR(dialog->getPanel()->getScale(), GetParam().panelScale, 0.001f);
}

// The name generator adds 0.5 and truncates, so 1066.67 becomes H1067. Test names may hold only
// letters, digits and underscores and must be unique, which rules out printing the height with its
// decimals.
INSTANTIATE_TEST_SUITE_P(WindowHeights, PanelScaleTest,
                         testing::Values(PanelCase{400, 711, 1422.0f, 1.0f},
                                         PanelCase{400, 675, 1350.0f, 1.0f},
                                         PanelCase{600, 800, 1066.67f, 0.7901f},
                                         PanelCase{400, 450, 900.0f, 0.75f}),
                         [](const testing::TestParamInfo<PanelCase>& info)
                         { return "H" + std::to_string(static_cast<int>(info.param.visibleHeight + 0.5f)); });

// The dialog fully shown, on the design-sized frame and on a 3:4 frame.
class OverlayGoldenTest : public GamePlayTest, public testing::WithParamInterface<int>
{
protected:
    int frameWidth() const override { return 800; }
    int frameHeight() const override { return GetParam(); }
};

TEST_P(OverlayGoldenTest, AShownDialogOverItsDimmedScene)
{
    auto* scene = RecordingScene::create();
    YLabel* label = YLabel::create("The scene under the dialog", "MuseoSans1000.ttf", 44.0f);
    label->setPosition(Vec2(400.0f, visibleSize().height - 80.0f));
    scene->getBackground()->addChild(label);
    runScene(scene);
    RecordingDialog* dialog = RecordingDialog::create(scene, &scene->log);
    YLabel* title = YLabel::create("Expose a Letter", "MuseoSans1000.ttf", 72.0f);
    title->setTextColorOpaque(Color3B(0, 0, 0));
    // The title is a child of the panel, so this is in panel units: 350 is half its width of 700,
    // and 0.86 of its height of 930 is about 800 from the bottom.
    title->setPosition(Vec2(350.0f, 930.0f * 0.86f));
    dialog->getPanel()->addChild(title);
    dialog->show();
    stepSeconds(0.5);
    // Stops before the image comparison if the fade has not ended, since a half-dimmed frame would
    // differ from the golden image everywhere.
    ASSERT_EQ(scene->getPopupLayer()->getOpacity(), 180);
    EXPECT_TRUE(
        frameMatchesGolden("game_dialog_shown_h" + std::to_string(GetParam()), GoldenTolerance::text()));
}

INSTANTIATE_TEST_SUITE_P(FrameHeights, OverlayGoldenTest, testing::Values(1280, 1067));

// A bundle with none of the game's pictures, sounds or fonts.
class MissingResourcesTest : public GamePlayTest
{
protected:
    // An empty temporary folder takes the place of the game's bundle, so every picture and font
    // lookup fails.
    std::string bundleFolder() const override { return _bundle.path(); }
    TempDirectory _bundle;
};

TEST_F(MissingResourcesTest, EveryNodeIsStillMadeAndTheDialogStillOpensAndCloses)
{
    auto* scene = RecordingScene::create();
    runScene(scene);
    // The capture covers only the creation calls. No ASSERT may stand before GetCapturedStdout(),
    // because an early return would leave the output captured.
    testing::internal::CaptureStdout();
    RecordingDialog* dialog = RecordingDialog::create(scene, &scene->log);
    YLabel* label = YLabel::create("30", "MuseoSans1000.ttf", 30.0f);
    Sprite* picture = GameNodes::spriteFromFile("emoji_placeholder.png");
    Sprite* frame = GameNodes::spriteFromFrame("coins_bar.png");
    const std::string logged = testing::internal::GetCapturedStdout();

    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(dialog->getPanel(), nullptr);
    EXPECT_EQ(dialog->getPanel()->getContentSize(), Size(700.0f, 930.0f));
    ASSERT_NE(label, nullptr);
    // Without its font a label is made but hidden, and a sprite without its picture is made with
    // size zero. Callers get a usable node in both cases, never null.
    EXPECT_FALSE(label->isVisible());
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->getContentSize(), Size::ZERO);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->getContentSize(), Size::ZERO);
    for (const char* name :
         {"dialog.png", "fonts/MuseoSans1000.ttf", "emoji_placeholder.png", "coins_bar.png"})
    {
        EXPECT_NE(logged.find(name), std::string::npos) << name << " is not named in the log:\n" << logged;
    }

    // The empty nodes join the running scene, so the frames stepped below also run with them in
    // the tree.
    scene->getBackground()->addChild(label);
    scene->getBackground()->addChild(picture);
    scene->getBackground()->addChild(frame);
    dialog->show();
    stepSeconds(0.5);
    EXPECT_FALSE(scene->isInputEnabled());
    pressBack();
    stepSeconds(0.5);
    EXPECT_TRUE(scene->isInputEnabled());
    EXPECT_EQ(scene->log, (std::vector<std::string>{"dialog closed"}));
}
} // namespace
} // namespace kite::test
