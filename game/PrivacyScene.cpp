// The terms page, the ad-consent page and the way from them into the game.
#include "game/PrivacyScene.h"

#include "app/NativeHelper.h"
#include "game/GameScene.h"
#include "game/ReportParams.h"
#include "game/ServiceSettings.h"
#include "game/YGame.h"
#include "kite/core/Log.h"
#include "kite/core/Scheduler.h"
#include "kite/core/files/UserDefault.h"
#include "kite/director/Director.h"
#include "kite/platform/ios/Application.h"
#include "kite/platform/ios/Device.h"
#include "kite/scene/Layer.h"
#include "kite/scene/sprites/SpriteFrameCache.h"
#include "kite/scene/text/Label.h"
#include "kite/widgets/ImageView.h"
#include "kite/widgets/WebView.h"

#include <new>

namespace
{
const kite::Color4B kTitleColor(77, 77, 77, 255);
const kite::Color4B kTextColor(106, 106, 106, 255);
constexpr float kTitleSize = 66.0f;
constexpr float kTextSize = 23.0f;
constexpr float kPageWidth = 700.0f;
constexpr float kConsentPageLess = 70.0f;
const char* const kPageSettleKey = "page_settle";

const char* const kTermsText =
    "We want you to know how our service works and why we need your\nregistration details. If you do not "
    "comply with these new terms we\nunfortunately cannot allow you to play the game. By agreeing,you\n"
    "confirm you are over the age of 16 and accept our Terms of Use.";
const char* const kConsentSubtitle =
    "This app personalizes your advertising experience. Below is\na list of partners we use to provide "
    "relevant advertising messages.";
const char* const kConsentText =
    "By agreeing below, you are consenting to allow us to share your data\nwith our advertising partners in "
    "order to provide you with personalized\nadvertisements. I understand that I can withdraw my consent at "
    "any\ntime from within the Data Settings of the game.";

float visibleHeight()
{
    return kite::Director::getInstance()->getVisibleSize().height;
}

// Links on the pages leave for the system's browser; only web addresses, since that is all a page of the
// data-request service links to, and no other scheme should reach the system from a page.
void openLinkWithSystem(const std::string& url)
{
    const bool web = url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
    kite::Application* application = kite::Application::getInstance();
    if (!web || application == nullptr)
    {
        kite::log("PrivacyScene: the link \"%s\" is not opened", url.c_str());
        return;
    }
    application->openURL(url);
}
} // namespace

kite::Scene* PrivacyScene::createScene(bool adConsentMode)
{
    auto* privacy = new (std::nothrow) PrivacyScene(adConsentMode);
    if (privacy == nullptr)
    {
        return nullptr;
    }
    if (!privacy->init())
    {
        // The scene has not been given to the autorelease pool or a parent yet, so it is deleted
        // directly here.
        delete privacy;
        return nullptr;
    }
    // Handing the scene to the pool before the holder is made means the early return below needs
    // no clean-up; once added, the holder's reference keeps it alive.
    privacy->autorelease();
    kite::Scene* holder = kite::Scene::create();
    if (holder == nullptr)
    {
        return nullptr;
    }
    holder->addChild(privacy);
    return holder;
}

bool PrivacyScene::init()
{
    if (!YScene::init())
    {
        return false;
    }
    // The start scene loads the buttons' sheet behind the splash; a screen opened before that still has them.
    kite::SpriteFrameCache::getInstance()->addSpriteFramesWithFileAndTexture("consent.plist", "consent.png");
    // The flag picks only the first page. Accepting the terms later shows the ad-consent page
    // without changing it, so isAdConsentMode tells how the screen was opened and not which page
    // is up.
    if (adConsentMode)
    {
        showAdConsent();
    }
    else
    {
        showTermsAndConditions();
    }
    return true;
}

void PrivacyScene::addBackdrop()
{
    // Opaque white, and added before anything else on a page so that the texts, the web view and
    // the buttons draw over it.
    addChild(kite::LayerColor::createWithColor(kite::Color4B(255, 255, 255, 255)));
}

void PrivacyScene::addLabel(const std::string& text, float size, float y, bool centred)
{
    kite::Label* label = kite::Label::createWithTTF(text, kFont, size);
    if (label == nullptr)
    {
        kite::log("PrivacyScene: the font \"%s\" is missing; a text of the page is left out", kFont);
        return;
    }
    if (centred)
    {
        label->setAlignment(kite::TextHAlignment::CENTER, label->getVerticalAlignment());
    }
    // The one flag also picks the colour: centred texts are body texts in the lighter grey, the
    // others are titles in the darker one.
    label->setTextColor(centred ? kTextColor : kTitleColor);
    label->setPosition(kite::Vec2(400.0f, y));
    addChild(label);
}

void PrivacyScene::addWebView(const std::string& path, float lessHeight, bool withFinishCallback)
{
    const float h = visibleHeight();
    webView = kite::experimental::ui::WebView::create();
    webView->setAnchorPoint(kite::Vec2(0.5f, 0.0f));
    webView->setPosition(kite::Vec2(410.0f, 0.11f * h + 170.0f));
    // The view's bottom edge is fixed and only its top moves. At a height of 1400 it starts at 154
    // + 170 = 324; the terms page gets 1400 - 140 - 154 - 210 = 896 and ends at 1220, while the
    // ad-consent page, 70 shorter, ends at 1150 and leaves room for the subtitle.
    webView->setContentSize(kite::Size(kPageWidth, h - 0.1f * h - lessHeight - 0.11f * h - 210.0f));
    const std::string endpoint = ServiceSettings::dataRequestEndpoint();
    // Without an endpoint the path alone is no address, so nothing is loaded; the page's texts and
    // buttons are still built and work.
    if (!endpoint.empty())
    {
        webView->loadURL(endpoint + path);
    }
    webView->setScalesPageToFit(true);
    webView->setBackgroundTransparent();
    addChild(webView);
    // Links of this scheme are meant for the callback set next, which passes them through
    // openLinkWithSystem and its check of the address.
    webView->setJavascriptInterfaceScheme("http");
    webView->setOnJsCallback([](kite::experimental::ui::WebView*, const std::string& url)
                             { openLinkWithSystem(url); });
    if (withFinishCallback)
    {
        webView->setOnDidFinishLoading([](kite::experimental::ui::WebView*, const std::string&) {});
    }
}

void PrivacyScene::addButton(const char* frame, const char* name, float x)
{
    auto* button = kite::ui::ImageView::create(frame, kite::ui::Widget::TextureSource::SPRITE_FRAME);
    button->setName(name);
    // Half of the 0.11 band that the texts and the web view are measured from: at a height of 1400
    // the buttons sit at 77 in a band of 154.
    button->setPosition(kite::Vec2(x, 0.055f * visibleHeight()));
    button->setClickCallback([this](kite::Ref* sender) { onButtonClicked(sender); });
    addChild(button);
    // Touches are not switched on here as they are for the navigation bar's buttons. settleButtons
    // does that through this list, so a button missing from it would never react.
    pageButtons.push_back(button);
}

void PrivacyScene::settleButtons()
{
    // The timer counts from the frame the scene runs, so a page built before it shows waits its time too.
    getScheduler()->unscheduleByKey(kPageSettleKey, this);
    // The timer reads the list when it fires, not when it is set. That is why any timer of the
    // page before is cancelled first: accepting the terms 0.3 seconds after a timer was set would
    // otherwise let it enable the new page's buttons 0.2 seconds in.
    scheduleOnce(
        [this](float)
        {
            for (kite::Node* button : pageButtons)
            {
                // The cast holds because addButton, the only place that fills the list, puts
                // nothing but image views in it.
                static_cast<kite::ui::Widget*>(button)->setTouchEnabled(true);
            }
        },
        kPageSettleSeconds, kPageSettleKey);
}

// Unlike showAdConsent this clears nothing, so it counts on an empty scene, as init provides. The
// buttons must be added before settleButtons is called.
void PrivacyScene::showTermsAndConditions()
{
    const float h = visibleHeight();
    addBackdrop();
    addLabel("Terms & Conditions", kTitleSize, h - 0.065f * h, false);
    addWebView(kTermsPath, 0.0f, true);
    addLabel(kTermsText, kTextSize, 0.11f * h + 57.2f, true);
    addButton("decline.png", "terms_decline", 220.0f);
    addButton("rounded_accept.png", "terms_accept", 580.0f);
    settleButtons();
    // The terms can come up over a game that shows the banner; nothing of the game shows on this screen.
    NativeHelper::hideBannerAd();
}

void PrivacyScene::showAdConsent()
{
    // The page can be built from init or over the terms page from a click on "terms_accept", so
    // whatever is there goes first. In the second case the clicked button is removed during its
    // own callback.
    removeAllChildrenWithCleanup(true);
    // The base's layers went with the children; made again on first use.
    background = nullptr;
    popupLayer = nullptr;
    bannerStrip = nullptr;
    tutorialLayer = nullptr;
    topLayer = nullptr;
    webView = nullptr;
    // The removed buttons must leave the list before new ones are added, or the settle timer would
    // reach for nodes that are gone.
    pageButtons.clear();

    const float h = visibleHeight();
    const float titleY = h - 0.065f * h;
    addBackdrop();
    addLabel("Ad Consent", kTitleSize, titleY, false);
    // The subtitle takes the 70 units by which this page's web view is shorter: at a height of
    // 1400 the title is at 1309 and the subtitle at 1239, above the view's top at 1150.
    addLabel(kConsentSubtitle, kTextSize, titleY - 70.0f, true);
    addWebView(kConsentPath, kConsentPageLess, false);
    addLabel(kConsentText, kTextSize, 0.11f * h + 57.2f, true);
    addButton("decline.png", "decline", 220.0f);
    addButton("rounded_accept.png", "accept", 580.0f);
    settleButtons();
    NativeHelper::hideBannerAd();
}

void PrivacyScene::report(const std::string& eventName)
{
    NativeHelper::trackEvent(eventName,
                             ReportParams::strings({{"userCountry", NativeHelper::getCountryCode()}}));
}

void PrivacyScene::onButtonClicked(kite::Ref* sender)
{
    // The name is copied because showAdConsent removes the sender from the scene, after which a
    // reference into it could dangle.
    const std::string name = static_cast<kite::Node*>(sender)->getName();
    if (name == "terms_accept")
    {
        game->playEffect("sounds/Click.mp3");
        // The "show_terms" setting is not changed at this point; only finish clears it, so
        // accepting the terms without answering the ad-consent page leaves the flow unfinished.
        game->saveData();
        showAdConsent();
        report("termsAndConditionsAccepted");
    }
    else if (name == "terms_decline")
    {
        game->playEffect("sounds/Click.mp3");
        report("termsAndConditionsDecline");
        // The page stays as it is with its buttons active, so the player can still accept after
        // reading the message.
        kite::showMessageBox(kDeclineTermsMessage, "");
    }
    else if (name == "accept" || name == "decline")
    {
        const bool accepted = name == "accept";
        // Either answer leads into the game; they differ only in the value passed on, 1 or 0, and
        // in the event reported. The answer is handed over before finish builds the next scene.
        NativeHelper::setAdConsent(accepted ? 1 : 0);
        report(accepted ? "adConsentAccepted" : "adConsentDeclined");
        finish();
    }
}

void PrivacyScene::finish()
{
    game->playEffect("sounds/Click.mp3");
    // The setting is written before saveData, and both come before the change of scene, so the
    // finished flow is recorded even when no next scene can be made.
    settings->setBoolForKey(kShowTermsKey, false);
    game->saveData();
    // The saved question, or the completed scene when every question is solved.
    if (kite::Scene* next = GameScene::createAtSavedPosition())
    {
        // Reached only with a scene in hand; on null the current page simply stays up.
        kite::Director::getInstance()->replaceScene(next);
    }
}
