// The data-settings dialog: opens the user-data request page, or the ad-consent page to change the
// player's consent.
#pragma once

#include "game/MenuDialog.h"

namespace kite
{
class Ref;
}

class DataSettingsDialog : public MenuDialog
{
public:
    static DataSettingsDialog* create(YScene* owner);
    bool init(YScene* owner);

    void onButtonClicked(kite::Ref* sender) override;

protected:
    DataSettingsDialog() = default;

    // Reports an event of this dialog with the player's country.
    static void report(const char* eventName);
};
