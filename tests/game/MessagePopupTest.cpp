// The message popup, played on the coin bank from the four remote settings: where its title goes with
// and without an icon (only a plain file of the icon folder is one), where its button leads, and that it
// stays below the screen once closed. Its reports are valid JSON whatever the remote text holds.
#include "game/YGame.h"
#include "game/YLabel.h"
#include "game/YMessagePopup.h"
#include "kite/scene/Layer.h"
#include "kite/widgets/ImageView.h"
#include "kite/widgets/Scale9Sprite.h"
#include "tests/game/AroundGameSupport.h"

#include <rapidjson/document.h>

#include <filesystem>
#include <gtest/gtest.h>

namespace kite::test
{
namespace
{
class MessagePopupTest : public AroundGameTest
{
protected:
    // The reports the popup itself sends ("cm..."), in order.
    std::vector<NativeHelper::RecordedCall> popupReports() const
    {
        std::vector<NativeHelper::RecordedCall> found;
        for (const auto& call : callsNamed("trackEvent"))
        {
            if (call.arguments[0].rfind("cm", 0) == 0)
            {
                found.push_back(call);
            }
        }
        return found;
    }

    // The test's data folder stands before the bundle, with one icon in its "popup_icons".
    std::string fixtureFolder() const override { return dataFolder() + "/"; }

    void SetUp() override
    {
        std::filesystem::create_directories(dataFolder() + "/popup_icons");
        std::filesystem::copy_file(std::string(KITE_SOURCE_DIR) + "/resources/textures/star.png",
                                   dataFolder() + "/popup_icons/gift.png");
        AroundGameTest::SetUp();
    }

    // A fresh coin bank with the popup the settings describe.
    YMessagePopup* showPopup(const std::string& icon, const std::string& link)
    {
        scene = runCoinsScene();
        NativeHelper::clearRecordedCalls();
        deliverBridgeReport("EVENT_SHOW_MESSAGE_POPUP",
                            [&]
                            {
                                settings()->setStringForKey("cmImageLink", icon);
                                settings()->setStringForKey("cmTitleText", "A new movie pack is out");
                                settings()->setStringForKey("cmButtonText", "Play");
                                settings()->setStringForKey("cmButtonLink", link);
                            });
        stepSeconds(0.35);
        return openDialog<YMessagePopup>();
    }

    static YLabel* title(YMessagePopup* popup)
    {
        for (Node* child : popup->getPopupPanel()->getChildren())
        {
            auto* label = dynamic_cast<YLabel*>(child);
            if (label != nullptr && label->getString() == "A new movie pack is out")
            {
                return label;
            }
        }
        return nullptr;
    }

    static size_t iconCount(YMessagePopup* popup)
    {
        size_t icons = 0;
        for (Node* child : popup->getPopupPanel()->getChildren())
        {
            icons += dynamic_cast<Sprite*>(child) != nullptr ? 1 : 0;
        }
        return icons;
    }

    void tapClose(YMessagePopup* popup)
    {
        tapAt(popup->getPopupPanel()->convertToWorldSpace(Vec2(727.0f, 272.0f)));
    }

    CoinsScene* scene = nullptr;
};

TEST_F(MessagePopupTest, TheTitleMovesRightAndNarrowsOnlyBesideAPlainIconFile)
{
    struct Case
    {
        const char* icon;
        bool shown;
    };
    for (const Case& c :
         {Case{"gift.png", true}, Case{"", false}, Case{"missing.png", false},
          Case{"../textures/star.png", false}, Case{"sub/gift.png", false}, Case{"..", false}})
    {
        SCOPED_TRACE(c.icon);
        YMessagePopup* popup = showPopup(c.icon, "qblt://share");
        ASSERT_NE(popup, nullptr);
        YLabel* text = title(popup);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(iconCount(popup), c.shown ? 1u : 0u);
        EXPECT_FLOAT_EQ(text->getPositionX(), c.shown ? 500.0f : 390.0f);
        EXPECT_FLOAT_EQ(text->getPositionY(), 195.0f);
        EXPECT_FLOAT_EQ(text->getMaxLineWidth(), c.shown ? 510.0f : 650.0f);
        EXPECT_EQ(text->getHorizontalAlignment(), c.shown ? TextHAlignment::LEFT : TextHAlignment::CENTER);
        Node* button = popup->getPopupPanel()->getChildByName("click");
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->getPosition(), Vec2(c.shown ? 500.0f : 390.0f, 84.0f));
        EXPECT_FLOAT_EQ(popup->getPopupPanel()->getPositionY(), 370.0f);
    }
}

TEST_F(MessagePopupTest, TheButtonOpensWebPagesInTheSystemAndDeepLinksInTheBridge)
{
    struct Case
    {
        const char* link;
        bool tapButton;
        const char* opened;
        const char* deepLink;
    };
    const Case cases[] = {
        {"https://example.com/pack", true, "https://example.com/pack", nullptr},
        {"http://example.com/pack", true, "http://example.com/pack", nullptr},
        {"qblt://share", true, nullptr, "qblt://share"},
        // Begins like a web address but is another scheme: opened nowhere.
        {"httpx://example.com", true, nullptr, nullptr},
        {"https://example.com/pack", false, nullptr, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.link) + (c.tapButton ? " button" : " close"));
        YMessagePopup* popup = showPopup("", c.link);
        ASSERT_NE(popup, nullptr);
        EXPECT_FALSE(scene->isInputEnabled());
        RecordingApplication::instance().openedURLs.clear();
        if (c.tapButton)
        {
            ASSERT_TRUE(tapNode("click"));
        }
        else
        {
            tapClose(popup);
        }
        stepSeconds(0.2);
        EXPECT_TRUE(RecordingApplication::instance().openedURLs.empty());
        stepSeconds(0.2);
        EXPECT_EQ(RecordingApplication::instance().openedURLs,
                  c.opened ? std::vector<std::string>{c.opened} : std::vector<std::string>{});
        const auto deepLinks = callsNamed("handleDeepLink");
        EXPECT_EQ(deepLinks.size(), c.deepLink ? 1u : 0u);
        if (c.deepLink && !deepLinks.empty())
        {
            EXPECT_EQ(deepLinks[0].arguments, (std::vector<std::string>{c.deepLink}));
        }
        // The popup's own reports (a deep link may add the bridge's report of what it did).
        EXPECT_EQ(popupReports().back().arguments[0], c.tapButton ? "cmButtonClick" : "cmShown");
        // Closed, it waits below the screen until the next dialog clears the layer.
        EXPECT_FLOAT_EQ(popup->getPopupPanel()->getPositionY(), -400.0f);
        EXPECT_EQ(popup->getParent(), scene->getPopupLayer());
        EXPECT_TRUE(scene->isInputEnabled());
        stepSeconds(0.1);
        EXPECT_EQ(scene->getPopupLayer()->getOpacity(), 0);
    }
}

TEST_F(MessagePopupTest, ReportsStayValidJsonWhateverTheRemoteTextHolds)
{
    const std::string link = "qblt://share?\"quoted\"\\back\nline\x01\xff";
    showPopup("", link);
    ASSERT_TRUE(tapNode("click"));
    stepSeconds(0.4);
    const auto reports = popupReports();
    ASSERT_EQ(reports.size(), 2u);
    const char* keys[] = {"cmDeepLinkShown", "cmDeepLinkClicked"};
    for (size_t i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(reports[i].arguments[0]);
        rapidjson::Document parameters;
        parameters.Parse(reports[i].arguments[1].c_str());
        ASSERT_FALSE(parameters.HasParseError()) << reports[i].arguments[1];
        ASSERT_TRUE(parameters.IsObject());
        ASSERT_TRUE(parameters.HasMember(keys[i]));
        // Every byte but the stray one comes through; that one becomes U+FFFD.
        EXPECT_EQ(std::string(parameters[keys[i]].GetString()),
                  "qblt://share?\"quoted\"\\back\nline\x01\xEF\xBF\xBD");
        EXPECT_EQ(parameters.MemberCount(), 2u);
    }
}
} // namespace
} // namespace kite::test
