// The hint dialog.
#include "game/HintDialog.h"

#include "app/NativeHelper.h"
#include "game/DialogParts.h"
#include "game/GameNodes.h"
#include "game/GameScene.h"
#include "game/YGame.h"
#include "game/YLabel.h"
#include "game/YScene.h"
#include "kite/core/Log.h"
#include "kite/core/files/UserDefault.h"
#include "kite/director/Director.h"
#include "kite/renderer/textures/TextureCache.h"
#include "kite/scene/sprites/Sprite.h"
#include "kite/widgets/ImageView.h"

#include <new>

namespace
{
// Lets the player pay for a hint with coins or a rewarded video and reports the choice to the
// owning scene. infoFor() turns the hint type into a fixed record of texts and keys, and init()
// builds the panel from it. A coin click settles result at once; a video click leaves the dialog
// open until onGameEvent() hears that a video with the same placement has completed. Either way
// result is filled before hide(), and onClosed() passes it on.
struct HintInfo
{
    const char* title;
    const char* picture;
    // The cost is looked up in UserDefault under this key; defaultCost is what the player sees
    // while nothing is stored there.
    const char* costKey;
    int defaultCost;
    // Passed to the video call and later compared with the stored "video_placement", so it must
    // differ between hints for a video to be credited to the right one.
    const char* placement;
};

const HintInfo kExpose{"Expose a Letter", "expose_dialog.png", GameScene::kExposeCostKey,
                       GameScene::kDefaultExposeCost, "EXPOSE_A_LETTER"};
const HintInfo kRemove{"Remove Letters", "remove_dialog.png", GameScene::kRemoveCostKey,
                       GameScene::kDefaultRemoveCost, "REMOVE_LETTERS"};
const HintInfo kSolve{"Quick Solve", "solve_dialog.png", GameScene::kSolveCostKey,
                      GameScene::kDefaultSolveCost, "QUICK_SOLVE"};

const HintInfo& infoFor(const std::string& type)
{
    if (type == "expose")
    {
        return kExpose;
    }
    if (type == "remove")
    {
        return kRemove;
    }
    return kSolve;
}

// The hint's picture as the start scene left it in the texture cache.
kite::Sprite* cachedPicture(const char* file)
{
    // The cache key is the bare file name, the same string that LaunchPreloads::images() lists. A
    // picture renamed in one place only still appears, but through the slower read below.
    kite::Texture2D* texture = kite::Director::getInstance()->getTextureCache()->getTextureForKey(file);
    if (texture == nullptr)
    {
        kite::log("HintDialog: the picture \"%s\" was not loaded at launch; it is read now", file);
        return GameNodes::spriteFromFile(file);
    }
    return kite::Sprite::createWithTexture(texture);
}
} // namespace

HintDialog* HintDialog::create(YScene* owner, const std::string& type)
{
    auto* dialog = new (std::nothrow) HintDialog();
    if (dialog == nullptr)
    {
        return nullptr;
    }
    // The type must be set before init(), which picks the title, picture, cost and placement by
    // it.
    dialog->hintType = type;
    if (!dialog->init(owner))
    {
        delete dialog;
        return nullptr;
    }
    dialog->autorelease();
    return dialog;
}

bool HintDialog::init(YScene* owner)
{
    // The base has to be set up first: the code below adds its children to panel.
    if (!initDialog(owner, kWidth, kHeight))
    {
        return false;
    }
    const float w = static_cast<float>(kWidth);
    const float h = static_cast<float>(kHeight);
    const HintInfo& info = infoFor(hintType);
    // Read once, while the panel is built: a cost stored later does not change the label of a
    // dialog already open.
    const int cost = kite::UserDefault::getInstance()->getIntegerForKey(info.costKey, info.defaultCost);
    placement = info.placement;
    const auto onClick = [this](kite::Ref* sender) { onButtonClicked(sender); };
    using Source = kite::ui::Widget::TextureSource;

    // With the 700 by 930 panel this gives (640, 870), near the top right corner.
    DialogParts::addButton(panel, "dialog_close.png", Source::LOCAL_FILE, "close",
                           kite::Vec2(w - 60.0f, h - 60.0f), onClick);
    DialogParts::addLabel(panel, info.title, "MuseoSans1000.ttf", 72.0f, kite::Vec2(w / 2.0f, h * 0.86f));

    kite::Sprite* picture = cachedPicture(info.picture);
    picture->setPosition(kite::Vec2(w / 2.0f, h * 0.65f));
    panel->addChild(picture);

    DialogParts::addLabel(panel, "You can watch a video\n ad or use coins.", "MuseoSans900.ttf", 46.0f,
                          kite::Vec2(w / 2.0f, h * 0.4f));

    kite::ui::ImageView* coins = DialogParts::addButton(panel, "use_coins.png", Source::LOCAL_FILE, "coin",
                                                        kite::Vec2(w / 2.0f, h * 0.24f), onClick);
    // The caption is a child of the button, so its place is a fraction of the button's own size
    // rather than the panel's. It sits at 0.37 of the width, left of the middle.
    const kite::Size coinsSize = coins->getContentSize();
    DialogParts::addLabel(coins, "USE COINS", "MuseoSans1000.ttf", 36.0f,
                          kite::Vec2(coinsSize.width * 0.37f, coinsSize.height * 0.5f), kite::Color3B::WHITE);
    // The cost is a child of the panel, not of the button, so its place is worked out from the
    // button's position in panel coordinates. Moving the button in the code above moves the cost
    // with it.
    DialogParts::addLabel(panel, intToString(cost), "MuseoSans900.ttf", 40.0f,
                          coins->getPosition() + kite::Vec2(162.0f, 0.0f), kite::Color3B::WHITE);

    kite::ui::ImageView* watch = DialogParts::addButton(panel, "watch_video_hint.png", Source::LOCAL_FILE,
                                                        "watch", kite::Vec2(w / 2.0f, h * 0.11f), onClick);
    const kite::Size watchSize = watch->getContentSize();
    DialogParts::addLabel(watch, "WATCH AD", "MuseoSans1000.ttf", 36.0f,
                          kite::Vec2(watchSize.width * 0.41f, watchSize.height * 0.5f), kite::Color3B::WHITE);
    return true;
}

void HintDialog::onButtonClicked(kite::Ref* sender)
{
    const std::string& name = static_cast<kite::Node*>(sender)->getName();
    if (name == "close")
    {
        hide();
    }
    else if (name == "coin")
    {
        // For the type "expose" this makes "expose_coins". It is set before hide() so that
        // onClosed() finds it.
        result = hintType + "_coins";
        hide();
    }
    else if (name == "watch")
    {
        game->playEffect("sounds/Click.mp3");
        // No hide() here: the dialog has to stay shown, because onGameEvent() ignores a completed
        // video once shown is false.
        NativeHelper::showRewardVideo(placement);
    }
}

void HintDialog::onGameEvent(const std::string& code)
{
    // A video that ends after the dialog began to close pays nothing: the close has already been chosen.
    if (code != GameEvent::VIDEO_COMPLETED || !shown)
    {
        return;
    }
    // The event code does not say which video ended, so the stored placement decides. A video
    // watched for "REMOVE_LETTERS" leaves an "EXPOSE_A_LETTER" dialog open and unpaid.
    if (kite::UserDefault::getInstance()->getStringForKey("video_placement", "") == placement)
    {
        result = hintType + "_video";
        hide();
    }
}

void HintDialog::onClosed()
{
    // An empty result means that neither payment went through, so the scene is told nothing.
    if (!result.empty())
    {
        owner->onGameEvent(result);
    }
}
