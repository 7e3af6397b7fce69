// The game's dialog base.
#include "game/Overlay.h"

#include "game/YGame.h"
#include "game/YScene.h"
#include "kite/core/Log.h"
#include "kite/core/events/EventDispatcher.h"
#include "kite/core/events/EventListenerCustom.h"
#include "kite/core/files/FileUtils.h"
#include "kite/scene/actions/ActionInstant.h"
#include "kite/scene/actions/ActionInterval.h"
#include "kite/widgets/Scale9Sprite.h"

namespace
{
const char* const kPanelImage = "dialog.png";
const char* const kAppearSound = "sounds/Guess_Window_Appear.mp3";
const char* const kDisappearSound = "sounds/Window_Disappear.mp3";
// How far the panel overshoots when it pops in and out.
constexpr float kOvershoot = 1.2f;
} // namespace

Overlay::Overlay() : game(YGame::getInstance()) {}

Overlay::~Overlay() = default;

bool Overlay::initWithScene(YScene* scene, int presentation)
{
    // A null scene is turned away before anything is changed, so a dialog already open elsewhere
    // is not disturbed.
    if (!kite::Layer::init() || scene == nullptr)
    {
        return false;
    }
    mode = presentation;
    owner = scene;
    popupLayer = scene->getPopupLayer();
    // One dialog at a time: a new one replaces whatever the layer holds, coins of a pay-out in flight
    // included, whose count-up then ends on the balance.
    popupLayer->removeAllChildrenWithCleanup(true);
    scene->landAllCoins();
    // The dialog replaced may have left the layer dimmed; starting from 0 lets show fade it in
    // afresh.
    popupLayer->setOpacity(0);
    popupLayer->addChild(this);
    layerSize = getContentSize();
    return true;
}

bool Overlay::initDialog(YScene* scene, int width, int height)
{
    if (!initWithScene(scene, kStandardMode))
    {
        return false;
    }
    panelSize = kite::Size(static_cast<float>(width), static_cast<float>(height));
    kite::ui::Scale9Sprite* image = nullptr;
    if (kite::FileUtils::getInstance()->isFileExist(kPanelImage))
    {
        image = kite::ui::Scale9Sprite::createFromFile(kPanelImage);
    }
    if (image != nullptr)
    {
        image->setPreferredSize(panelSize);
        panel = image;
    }
    else
    {
        // The content still needs its parent of the panel's size; only the picture is missing.
        kite::log("Overlay: the panel image \"%s\" is missing or unreadable; the panel shows no picture",
                  kPanelImage);
        panel = kite::Node::create();
        panel->setAnchorPoint(kite::Vec2(0.5f, 0.5f));
        panel->setContentSize(panelSize);
    }
    panel->setScale(0.0f);
    panel->setPosition(kite::Vec2(layerSize.width / 2.0f, layerSize.height / 2.0f));
    addChild(panel);
    const float layerHeight = layerSize.height;
    // A layer 1080 high gives 1080 / 1350 = 0.8. One 900 high would give about 0.67 and is held at
    // 0.75. From 1350 up the scale stays 1.
    if (layerHeight < kFullPanelHeight)
    {
        panelScale = layerHeight / kFullPanelHeight;
        if (panelScale < kMinimumPanelScale)
        {
            panelScale = kMinimumPanelScale;
        }
    }
    return true;
}

void Overlay::show()
{
    // A second call while shown would start another pop-in on top of the first, so it is ignored;
    // so is a dialog whose initDialog never made a panel.
    if (mode != kStandardMode || shown || panel == nullptr)
    {
        return;
    }
    game->playEffect(kAppearSound);
    owner->setInputEnabled(false);
    shown = true;
    // The steps add up to 0.4 seconds, the same as the fade beside them. At a panel scale of 0.8
    // the panel grows to 0.96 and settles back to 0.8.
    panel->runAction(kite::Sequence::create(kite::DelayTime::create(0.05f),
                                            kite::ScaleTo::create(0.25f, panelScale * kOvershoot),
                                            kite::ScaleTo::create(0.1f, panelScale)));
    popupLayer->runAction(kite::FadeTo::create(kFadeSeconds, kDimmedOpacity));
}

void Overlay::hide()
{
    if (mode != kStandardMode || !shown || panel == nullptr)
    {
        return;
    }
    game->playEffect(kDisappearSound);
    // Cleared before the animation starts, so a second hide during it returns early and
    // finishHiding is not queued twice.
    shown = false;
    // Shrinking takes 0.3 seconds and the delay fills up the 0.4 of the fade. Input stays off
    // until finishHiding at the end of the sequence, so the scene cannot be clicked while the
    // panel is still leaving.
    panel->runAction(kite::Sequence::create(kite::ScaleTo::create(0.1f, panelScale * kOvershoot),
                                            kite::ScaleTo::create(0.2f, 0.0f), kite::DelayTime::create(0.1f),
                                            kite::CallFunc::create([this] { finishHiding(true); })));
    popupLayer->runAction(kite::FadeTo::create(kFadeSeconds, 0));
}

void Overlay::finishHiding(bool remove)
{
    retain();
    // Input must come back before onClosed runs: if onClosed shows another dialog, that dialog's
    // show switches input off again, and the reverse order would leave the scene live beneath it.
    owner->setInputEnabled(true);
    onClosed();
    if (remove)
    {
        removeFromParentAndCleanup(true);
    }
    // This may drop the last reference and destroy the dialog, so nothing may touch a member after
    // it.
    release();
}

void Overlay::onClosed() {}

void Overlay::onGameEvent(const std::string&) {}

void Overlay::onEnter()
{
    kite::Layer::onEnter();
    auto* codes = YGame::createCodeListener([this](const std::string& code) { onGameEvent(code); });
    // Each entry makes a new listener, tied to this node; onExit has to remove it, or a dialog
    // that enters again would handle every code twice.
    getEventDispatcher()->addEventListenerWithSceneGraphPriority(codes, this);
}

void Overlay::onExit()
{
    kite::Layer::onExit();
    // Removes all listeners bound to this dialog, including those a derived class has tied to it.
    getEventDispatcher()->removeEventListenersForTarget(this);
}
