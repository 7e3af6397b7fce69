// The rating dialog: asks the player for a five-star rating and hands the request to the store.
#pragma once

#include "game/MenuDialog.h"

namespace kite
{
class Ref;
}

class RateAppDialog : public MenuDialog
{
public:
    static RateAppDialog* create(YScene* owner);
    bool init(YScene* owner);

    void onButtonClicked(kite::Ref* sender) override;

protected:
    RateAppDialog() = default;
};
