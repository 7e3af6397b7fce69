// The help dialog: invites the player to write to support, and opens the support mail once it has
// closed when the player chose to send.
#pragma once

#include "game/MenuDialog.h"

#include <string>

namespace kite
{
class Ref;
}

class HelpDialog : public MenuDialog
{
public:
    static HelpDialog* create(YScene* owner);
    bool init(YScene* owner);

    // Closes the dialog, remembering which button did.
    void onButtonClicked(kite::Ref* sender) override;
    // After "send", opens the support mail.
    void onClosed() override;

protected:
    HelpDialog() = default;

    std::string clickedName;
};
