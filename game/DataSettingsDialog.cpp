// The data-settings dialog.
#include "game/DataSettingsDialog.h"

#include "app/NativeHelper.h"
#include "game/DialogParts.h"
#include "game/PrivacyScene.h"
#include "game/ReportParams.h"
#include "game/YGame.h"
#include "game/YLabel.h"
#include "kite/director/Director.h"

#include <new>

namespace
{
// Lets the player ask for their data or change their ad consent. Its init puts a title and two
// named buttons on the menu dialog's panel, and onButtonClicked tells the buttons apart by those
// names. Opening the dialog and picking either choice are each reported with the player's country.
const char* const kClickSound = "sounds/Click.mp3";
} // namespace

DataSettingsDialog* DataSettingsDialog::create(YScene* owner)
{
    auto* dialog = new (std::nothrow) DataSettingsDialog();
    if (dialog != nullptr && dialog->init(owner))
    {
        dialog->autorelease();
        return dialog;
    }
    delete dialog;
    return nullptr;
}

bool DataSettingsDialog::init(YScene* owner)
{
    // The panel is used right after this, so a failed base set-up has to end init here.
    if (!initMenuDialog(owner))
    {
        return false;
    }
    const float w = static_cast<float>(kPanelWidth);
    const float h = static_cast<float>(kPanelHeight);
    const auto onClick = clickHandler();
    YLabel* title = DialogParts::addLabel(panel, "Data Settings", "Roboto-Bold.ttf", 70.0f,
                                          kite::Vec2(w / 2.0f, 0.82f * h), kite::Color3B(77, 77, 77));
    title->setMaxLineWidth(550.0f);
    DialogParts::addButton(panel, "my_data.png", kite::ui::Widget::TextureSource::SPRITE_FRAME, "my_data",
                           kite::Vec2(w / 2.0f, 0.51f * h), onClick);
    DialogParts::addButton(panel, "change_consent.png", kite::ui::Widget::TextureSource::SPRITE_FRAME,
                           "change_consent", kite::Vec2(w / 2.0f, 0.34f * h), onClick);
    report("dataSettingsWindowOpened");
    return true;
}

void DataSettingsDialog::report(const char* eventName)
{
    // The country code is asked for anew at each event, so nothing has to be stored in the dialog.
    NativeHelper::trackEvent(eventName,
                             ReportParams::strings({{"userCountry", NativeHelper::getCountryCode()}}));
}

void DataSettingsDialog::onButtonClicked(kite::Ref* sender)
{
    const std::string& name = static_cast<kite::Node*>(sender)->getName();
    if (name == "close")
    {
        hide();
    }
    else if (name == "my_data")
    {
        game->playEffect(kClickSound);
        report("myDataClicked");
        NativeHelper::requestUserData();
    }
    else if (name == "change_consent")
    {
        game->playEffect(kClickSound);
        // If no consent scene can be made, this dialog stays open; the click is reported in both
        // cases. The report uses no member of the dialog, so it can follow the change of scene.
        if (kite::Scene* consent = PrivacyScene::createScene(true))
        {
            kite::Director::getInstance()->replaceScene(consent);
        }
        report("changeConsentClicked");
    }
}
