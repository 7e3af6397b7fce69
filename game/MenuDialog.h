// The base of the side menu's light dialogs: a 700 x 930 panel with its close button, whose buttons all
// report their clicks by name to onButtonClicked.
#pragma once

#include "game/Overlay.h"
#include "kite/widgets/Widget.h"

namespace kite
{
class Ref;
}

class MenuDialog : public Overlay
{
public:
    static constexpr int kPanelWidth = 700;
    static constexpr int kPanelHeight = 930;

    virtual void onButtonClicked(kite::Ref* sender) = 0;

protected:
    MenuDialog() = default;

    // initDialog with the panel, then the close button.
    bool initMenuDialog(YScene* owner);
    // The click callback of the dialog's buttons.
    kite::ui::Widget::ClickCallback clickHandler();
};
