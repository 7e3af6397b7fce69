// The terms and ad-consent screen: a page of the maker's data-request service in a web view between a
// title, a text and two buttons. Accepting the terms turns the screen into the ad-consent page; answering
// that page hands the answer to the ad service and opens the game. Declining the terms only explains, in
// a message box, that the game cannot be played without them.
#pragma once

#include "game/YScene.h"

#include <string>
#include <vector>

namespace kite
{
class Ref;
namespace experimental::ui
{
class WebView;
}
} // namespace kite

class PrivacyScene : public YScene
{
public:
    static constexpr const char* kTermsPath = "/license";
    static constexpr const char* kConsentPath = "/ad_consent";
    static constexpr const char* kShowTermsKey = "show_terms";
    static constexpr const char* kFont = "fonts/Roboto-Bold.ttf";
    // A page's buttons take touches that begin this long after the page shows: a tap aimed at the page
    // before (a double tap on "terms_accept", whose place "accept" takes) must not answer this one unseen.
    static constexpr float kPageSettleSeconds = 0.5f;
    static constexpr const char* kDeclineTermsMessage =
        "If you do not comply with these new terms, we unfortunately cannot allow you to play the game.";

    // The screen the director runs: a plain scene whose only child is the privacy scene, on the ad-consent
    // page when adConsentMode is true, else on the terms page. Null when the privacy scene cannot be built.
    static kite::Scene* createScene(bool adConsentMode);

    bool init() override;

    void showTermsAndConditions();
    void showAdConsent();
    // The four buttons, by name: "terms_accept", "terms_decline", "accept", "decline".
    void onButtonClicked(kite::Ref* sender);
    // Ends the flow in the game.
    void finish();

    bool isAdConsentMode() const { return adConsentMode; }
    // The web view of the page shown.
    kite::experimental::ui::WebView* getWebView() const { return webView; }

protected:
    explicit PrivacyScene(bool adConsent) : adConsentMode(adConsent) {}
    ~PrivacyScene() override = default;

private:
    void addBackdrop();
    void addLabel(const std::string& text, float size, float y, bool centred);
    // The page's web view, `lessHeight` units shorter than the terms page's.
    void addWebView(const std::string& path, float lessHeight, bool withFinishCallback);
    // A button of the page shown, taking touches once the page has settled.
    void addButton(const char* frame, const char* name, float x);
    void settleButtons();
    void report(const std::string& eventName);

    bool adConsentMode = false;
    kite::experimental::ui::WebView* webView = nullptr;
    // The buttons of the page shown (children of this scene, which holds them).
    std::vector<kite::Node*> pageButtons;
};
