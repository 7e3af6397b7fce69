// The help, data-settings and rating dialogs, played on the coin bank: which button reaches the bridge,
// and when; the dialogs' reports carry their parameters as JSON.
#include "game/DataSettingsDialog.h"
#include "game/HelpDialog.h"
#include "game/RateAppDialog.h"
#include "game/ServiceSettings.h"
#include "game/YGame.h"
#include "game/YLabel.h"
#include "kite/scene/Layer.h"
#include "tests/game/AroundGameSupport.h"

#include <gtest/gtest.h>

namespace kite::test
{
namespace
{
// Drives three dialogs by tapping named nodes and reads the outcome from the recorded bridge
// calls, the sounds played and the popup layer. The fixture puts a coin bank scene on screen
// before each test, and the tests open their dialog through the side menu or a game event. They
// then clear the records, so that the counts cover only the buttons pressed afterwards. Stepped
// time matters throughout, since dialogs need frames to pop in, act and leave.
const char* const kDialogClick = "sounds/Click.mp3";

class DialogsTest : public AroundGameTest
{
protected:
    void SetUp() override
    {
        AroundGameTest::SetUp();
        // A fatal assertion in the base set-up returns only from that function, so without this
        // check a scene would be started on a half-built fixture.
        if (HasFatalFailure())
        {
            return;
        }
        scene = runCoinsScene();
    }

    // Opens the dialog from the side menu and lets it pop in.
    void openFromMenu(const char* item)
    {
        // A failed assertion here leaves only this helper; the calling test carries on.
        ASSERT_TRUE(tapNode("nav/menu"));
        stepSeconds(0.35);
        ASSERT_TRUE(tapNode(item));
        stepSeconds(0.9);
    }

    // Call it once the dialog is open, so that the taps and reports of the way there are not
    // counted.
    void forgetWhatWasHeard()
    {
        NativeHelper::clearRecordedCalls();
        clearSoundsPlayed();
    }

    CoinsScene* scene = nullptr;
};

TEST_F(DialogsTest, HelpOpensTheMailOnlyAfterClosingAndOnlyForSend)
{
    // Both buttons go through the same steps, so the mail call is the only expected difference
    // between them.
    for (const char* button : {"send", "close"})
    {
        SCOPED_TRACE(button);
        openFromMenu("help");
        forgetWhatWasHeard();
        ASSERT_NE(openDialog<HelpDialog>(), nullptr);
        ASSERT_TRUE(tapNode(button));
        // The dialog is still closing at 0.3 s and no mail may be requested yet; by 0.45 s it is
        // gone and the call has been made.
        stepSeconds(0.3);
        EXPECT_TRUE(callsNamed("sendHelpMail").empty());
        stepSeconds(0.15);
        EXPECT_EQ(callsNamed("sendHelpMail").size(), std::string(button) == "send" ? 1u : 0u);
        EXPECT_EQ(scene->getPopupLayer()->getChildrenCount(), 0u);
        EXPECT_TRUE(scene->isInputEnabled());
    }
}

TEST_F(DialogsTest, HelpShowsTheSupportAddress)
{
    openFromMenu("help");
    const std::string address = ServiceSettings::supportEmail();
    // An empty address would be found in any label, and the search below would then prove nothing.
    ASSERT_FALSE(address.empty());
    bool shown = false;
    for (Node* child : openDialog<HelpDialog>()->getPanel()->getChildren())
    {
        auto* label = dynamic_cast<YLabel*>(child);
        // The address may be part of a longer text, so the label only has to contain it.
        shown = shown || (label != nullptr && label->getString().find(address) != std::string::npos);
    }
    EXPECT_TRUE(shown);
}

TEST_F(DialogsTest, MyDataOpensTheRequestPageOnEveryPressAndTheDialogStays)
{
    // Cleared before the dialog opens, unlike in the other tests, because the report of the
    // opening is itself checked.
    NativeHelper::clearRecordedCalls();
    openFromMenu("data_settings");
    ASSERT_EQ(callsNamed("trackEvent").size(), 1u);
    EXPECT_EQ(callsNamed("trackEvent")[0].arguments,
              (std::vector<std::string>{"dataSettingsWindowOpened", "{\"userCountry\":\"US\"}"}));
    forgetWhatWasHeard();

    // Repeated presses must not be swallowed: each one gives a page request, a click sound and a
    // report.
    for (int press = 1; press <= 3; ++press)
    {
        ASSERT_TRUE(tapNode("my_data"));
        stepSeconds(0.5);
    }
    EXPECT_EQ(callsNamed("requestUserData").size(), 3u);
    EXPECT_EQ(timesPlayed(kDialogClick), 3);
    const auto reports = callsNamed("trackEvent");
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[2].arguments, (std::vector<std::string>{"myDataClicked", "{\"userCountry\":\"US\"}"}));
    EXPECT_TRUE(openDialog<DataSettingsDialog>()->isShown());
    EXPECT_FALSE(scene->isInputEnabled());

    ASSERT_TRUE(tapNode("close"));
    stepSeconds(0.45);
    EXPECT_EQ(scene->getPopupLayer()->getChildrenCount(), 0u);
    // Still three: closing the dialog requests nothing more.
    EXPECT_EQ(callsNamed("requestUserData").size(), 3u);
}

TEST_F(DialogsTest, RateAsksTheStoreForAReviewFromTheMenuAndTheDialogStays)
{
    // Nothing in the game raises the code; the scene opens the dialog on it.
    YGame::getInstance()->dispatchGameEvent("EVENT_RATE_APP");
    stepSeconds(0.45);
    // Clears the records after the pop-in, so the one click sound expected below is that of the
    // "rate" button.
    forgetWhatWasHeard();
    ASSERT_NE(openDialog<RateAppDialog>(), nullptr);
    ASSERT_TRUE(tapNode("rate"));
    stepSeconds(0.5);
    ASSERT_EQ(callsNamed("rateApp").size(), 1u);
    // The argument is "MENU" even though a game event, not the side menu, opened the dialog here.
    EXPECT_EQ(callsNamed("rateApp")[0].arguments, (std::vector<std::string>{"MENU"}));
    EXPECT_EQ(timesPlayed(kDialogClick), 1);
    EXPECT_TRUE(openDialog<RateAppDialog>()->isShown());

    ASSERT_TRUE(tapNode("close"));
    stepSeconds(0.45);
    EXPECT_EQ(scene->getPopupLayer()->getChildrenCount(), 0u);
    EXPECT_EQ(callsNamed("rateApp").size(), 1u);
}
} // namespace
} // namespace kite::test
