// The base of the side menu's light dialogs.
#include "game/MenuDialog.h"

#include "game/DialogParts.h"

bool MenuDialog::initMenuDialog(YScene* owner)
{
    if (!initDialog(owner, kPanelWidth, kPanelHeight))
    {
        return false;
    }
    DialogParts::addCloseButton(panel, clickHandler());
    return true;
}

kite::ui::Widget::ClickCallback MenuDialog::clickHandler()
{
    return [this](kite::Ref* sender) { onButtonClicked(sender); };
}
