// The message popup: a remotely configured message (an optional icon, a title and one button that
// opens a web address or one of the app's deep links) that slides up from the bottom edge. Its content
// comes from the settings "cmImageLink", "cmTitleText", "cmButtonText" and "cmButtonLink".
#pragma once

#include "game/Overlay.h"

#include <string>

namespace kite
{
class Ref;
namespace ui
{
class Scale9Sprite;
}
} // namespace kite

class YMessagePopup : public Overlay
{
public:
    // The popup's own presentation: a slide from the bottom edge instead of the scale-in.
    static constexpr int kSlideUpMode = 3;
    // The folder of the icons that "cmImageLink" names.
    static constexpr const char* kIconFolder = "popup_icons/";
    // How far the panel travels, from below the screen to its middle.
    static constexpr float kTravel = 770.0f;

    static YMessagePopup* create(YScene* owner);
    bool init(YScene* owner);

    void show() override;
    void hide() override;
    // After the button, opens its link: a web address in the browser, anything else as a deep link.
    void onClosed() override;
    void onButtonClicked(kite::Ref* sender);

    // Whether a "cmImageLink" value names a plain file of the icon folder (no folders, no way up).
    static bool isPlainFileName(const std::string& name);

    kite::ui::Scale9Sprite* getPopupPanel() const { return popupPanel; }
    bool isPopupShown() const { return popupShown; }

protected:
    YMessagePopup() = default;

    std::string clickedName;
    bool popupShown = false;
    kite::ui::Scale9Sprite* popupPanel = nullptr;
};
