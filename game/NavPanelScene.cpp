// The base of the scenes under the navigation bar.
#include "game/NavPanelScene.h"

#include "game/ClaimCoinsDialog.h"
#include "game/DailyRewardsDialog.h"
#include "game/DataSettingsDialog.h"
#include "game/HelpDialog.h"
#include "game/LevelHelper.h"
#include "game/RateAppDialog.h"
#include "game/ServiceSettings.h"
#include "game/SideMenu.h"
#include "game/YGame.h"
#include "kite/scene/Layer.h"

#include <algorithm>

namespace
{
const kite::Color4B kPanelColor(18, 18, 18, 255);

template <class Dialog> void open(YScene* scene)
{
    // A dialog that cannot be created gives null, and the scene then simply carries on without it.
    if (Dialog* dialog = Dialog::create(scene))
    {
        dialog->show();
    }
}
} // namespace

void NavPanelScene::buildBarAndPanel(bool withBack, float bandFraction, float baseHeight)
{
    const float height = visibleSize.height;
    nav = NavBar::build(background, height, ratioClass, withBack,
                        [this](kite::Ref* sender) { onButtonClicked(sender); });

    // The room is what is left between the bar and the bottom band. With a height of 1400, a class
    // other than the tallest and a band of 0.1 it is 1400 - 140 - 140 = 1120, of which the panel
    // may fill 1064.
    const float room = height - NavBar::height(height, ratioClass) - bandFraction * height;
    const float fill = 0.95f * room;
    // With that fill of 1064, a base height of 1000 grows by 0.8 of the surplus to 1051.2 at scale
    // 1. A base height of 1200 does not fit, so the panel keeps its 1200 units and line-up of
    // content and is scaled by 1064 / 1200, about 0.89.
    const float panelHeight =
        fill <= baseHeight ? baseHeight : std::min(1200.0f, baseHeight + 0.8f * (fill - baseHeight));
    contentPanel = kite::LayerColor::createWithColorAndSize(kPanelColor, 800.0f, panelHeight);
    contentPanel->setIgnoreAnchorPointForPosition(false);
    contentPanel->setAnchorPoint(kite::Vec2(0.5f, 0.5f));
    contentPanel->setScale(fill <= baseHeight ? fill / baseHeight : 1.0f);
    // The panel is centred in the room, with the band added because y counts from the bottom: 560
    // + 140 = 700 in the same example.
    contentPanel->setPosition(kite::Vec2(400.0f, 0.5f * room + bandFraction * height));
    background->addChild(contentPanel);
}

void NavPanelScene::updateLevelProgress()
{
    nav.showLevel(LevelHelper::getInstance()->getPosition());
}

void NavPanelScene::showCoins()
{
    refreshCoinLabel();
    updateLevelProgress();
}

void NavPanelScene::refreshCoinLabel()
{
    // The label is null until buildBarAndPanel has run, so a refresh that comes earlier does
    // nothing.
    if (nav.coinsLabel != nullptr)
    {
        nav.showCoins(shownCoinsText());
    }
}

void NavPanelScene::onButtonClicked(kite::Ref* sender)
{
    // An open dialog switches the scene's input off, so clicks on the bar underneath it are
    // dropped here until Overlay::finishHiding turns it on again.
    if (!inputEnabled)
    {
        return;
    }
    // Only a bar built with its back button sends "back".
    const std::string& name = static_cast<kite::Node*>(sender)->getName();
    if (name == "back")
    {
        onBackPressed();
    }
    else if (name == "menu")
    {
        if (SideMenu* menu = SideMenu::create(this))
        {
            menu->show();
        }
    }
}

bool NavPanelScene::openMenuTarget(const std::string& code)
{
    if (code == GameEvent::RATE_APP)
    {
        open<RateAppDialog>(this);
    }
    else if (code == GameEvent::HELP_DIALOG)
    {
        open<HelpDialog>(this);
    }
    else if (code == GameEvent::DATA_SETTINGS)
    {
        open<DataSettingsDialog>(this);
    }
    else if (code == GameEvent::DAILY_REWARDS_DIALOG)
    {
        open<DailyRewardsDialog>(this);
    }
    else if (code == GameEvent::CLAIM_COINS)
    {
        open<ClaimCoinsDialog>(this);
    }
    else if (code == GameEvent::MORE_APPS)
    {
        // The one code that opens no dialog; it still counts as handled and returns true.
        ServiceSettings::openDeveloperPage();
    }
    else
    {
        // Leaves the code to the caller, which can then try its own meanings for it.
        return false;
    }
    return true;
}
