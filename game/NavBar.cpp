// The navigation bar of the coin bank and the game-completed scene.
#include "game/NavBar.h"

#include "game/GameNodes.h"
#include "game/YLabel.h"
#include "kite/scene/Layer.h"
#include "kite/scene/sprites/ProgressTimer.h"
#include "kite/scene/sprites/Sprite.h"
#include "kite/widgets/ImageView.h"

namespace
{
const kite::Color4B kBarColor(36, 36, 36, 255);
const kite::Color3B kLevelColor(255, 217, 50);
// All the x values below are in the bar's own coordinates, since every item is added to the bar;
// the layout is 800 units wide, so 400 is the middle.
constexpr float kWidth = 800.0f;
constexpr float kBackX = 70.0f;
constexpr float kCoinsX = 260.0f;
constexpr float kLevelBarX = 540.0f;
constexpr float kBadgeX = 440.0f;
constexpr float kMenuX = 730.0f;

kite::ui::ImageView* frameButton(const char* frame, const char* name, const kite::Vec2& position,
                                 const kite::ui::Widget::ClickCallback& onClick)
{
    auto* button = kite::ui::ImageView::create(frame, kite::ui::Widget::TextureSource::SPRITE_FRAME);
    // The name is what a click handler has to go by: one callback serves all the buttons, and
    // NavPanelScene::onButtonClicked compares the sender's name with "back" and "menu". Changing a
    // name here silently cuts the button off from its action.
    button->setName(name);
    button->setPosition(position);
    button->setTouchEnabled(true);
    button->setClickCallback(onClick);
    return button;
}
} // namespace

float NavBar::height(float visibleHeight, int ratioClass)
{
    return visibleHeight * (ratioClass == kTallRatioClass ? 0.12f : 0.10f);
}

float NavBar::itemY(float visibleHeight, int ratioClass)
{
    // Measured up from the bar's bottom edge. For a visible height of 1400 the tallest class gives
    // a bar of 168 and items at 55.44; the other classes give 140 and 70.
    return height(visibleHeight, ratioClass) * (ratioClass == kTallRatioClass ? 0.33f : 0.5f);
}

int NavBar::levelNumber(int position)
{
    // Integer division keeps ten positions on one level: 0 to 9 give level 1, 10 gives level 2.
    return position / 10 + 1;
}

int NavBar::levelPercent(int position)
{
    // The remainder restarts at each level, so position 23 gives 3 * 10 + 9 = 39. For positions
    // from 0 up the result stays within 9 to 99, so the bar is neither empty nor full.
    return (position % 10) * 10 + 9;
}

NavBar NavBar::build(kite::Node* background, float visibleHeight, int ratioClass, bool withBack,
                     const kite::ui::Widget::ClickCallback& onClick)
{
    NavBar nav;
    const float barHeight = height(visibleHeight, ratioClass);
    const float y = itemY(visibleHeight, ratioClass);

    nav.bar = kite::LayerColor::createWithColorAndSize(kBarColor, kWidth, barHeight);
    nav.bar->setName(kBarName);
    // The anchor set next counts for the position only with this switched off. The bar then hangs
    // from its top centre, flush with the top of the visible area whatever its height.
    nav.bar->setIgnoreAnchorPointForPosition(false);
    nav.bar->setAnchorPoint(kite::Vec2(0.5f, 1.0f));
    nav.bar->setPosition(kite::Vec2(kWidth / 2.0f, visibleHeight));
    background->addChild(nav.bar);

    if (withBack)
    {
        nav.bar->addChild(frameButton("back.png", "back", kite::Vec2(kBackX, y), onClick));
    }
    auto* coins = frameButton("coins_bar.png", kCoinsName, kite::Vec2(kCoinsX, y), onClick);
    nav.bar->addChild(coins);

    nav.coinsLabel = YLabel::create("", "MuseoSans1000.ttf", 30.0f);
    nav.coinsLabel->setTextColorOpaque(kite::Color3B::WHITE);
    // The label is a child of the bar and not of the coin bar, so its place is worked out from the
    // coin bar's position in the same coordinates.
    nav.coinsLabel->setPosition(coins->getPosition() + kite::Vec2(13.0f, 2.0f));
    nav.bar->addChild(nav.coinsLabel);

    // The order of adding is the drawing order: the empty frame first, the fill over it, then the
    // badge and its number on top.
    kite::Sprite* frame = GameNodes::spriteFromFrame("xp_empty.png");
    frame->setPosition(kite::Vec2(kLevelBarX, y));
    nav.bar->addChild(frame);

    nav.levelBar = kite::ProgressTimer::create(GameNodes::spriteFromFrame("xp_progress.png"));
    nav.levelBar->setType(kite::ProgressTimer::Type::BAR);
    nav.levelBar->setPosition(frame->getPosition());
    nav.levelBar->setAnchorPoint(kite::Vec2(0.5f, 0.5f));
    // A midpoint at x 0 pins the fill's left end, and the change rate of (1, 0) lets only its
    // width follow the percentage, so it grows to the right.
    nav.levelBar->setMidpoint(kite::Vec2(0.0f, 0.0f));
    nav.levelBar->setBarChangeRate(kite::Vec2(1.0f, 0.0f));
    nav.bar->addChild(nav.levelBar);

    kite::Sprite* badge = GameNodes::spriteFromFrame("xp.png");
    badge->setPosition(kite::Vec2(kBadgeX, y));
    nav.bar->addChild(badge);

    nav.levelLabel = YLabel::create("1", "MuseoSans1000.ttf", 24.0f);
    nav.levelLabel->setTextColorOpaque(kLevelColor);
    nav.levelLabel->setPosition(badge->getPosition() + kite::Vec2(3.0f, 4.0f));
    nav.bar->addChild(nav.levelLabel);

    nav.bar->addChild(frameButton("menu.png", "menu", kite::Vec2(kMenuX, y), onClick));
    // The returned object is a set of plain pointers. The background's node tree owns the nodes,
    // so the pointers are good only while the bar stays in that tree.
    return nav;
}

void NavBar::showCoins(const std::string& coinsText)
{
    coinsLabel->setString(coinsText);
}

void NavBar::showLevel(int position)
{
    levelLabel->setString(std::to_string(levelNumber(position)));
    levelBar->setPercentage(static_cast<float>(levelPercent(position)));
}
