// The navigation bar of the coin bank and the game-completed scene: a dark strip across the top with an
// optional back button, the coin bar with the balance, the level badge and bar, and the menu button;
// and the metrics and level arithmetic that the bar and the side menu share.
#pragma once

#include "kite/widgets/Widget.h"

#include <string>

namespace kite
{
class LayerColor;
class Node;
class ProgressTimer;
} // namespace kite
class YLabel;

class NavBar
{
public:
    // Node names the dialogs' coin flights look for: the bar on the background, the coin bar on it.
    static constexpr const char* kBarName = "nav";
    static constexpr const char* kCoinsName = "coins";
    // Ratio class of the tallest screens, the only one with a taller bar and items higher on it.
    static constexpr int kTallRatioClass = 5;

    // The bar's height for the visible height: 12 % on the tallest screens, else 10 %.
    static float height(float visibleHeight, int ratioClass);
    // Where the items sit on the bar: a third of its height on the tallest screens, else half.
    static float itemY(float visibleHeight, int ratioClass);
    // The level of a question position (ten questions a level, from 1) and the share of it done in
    // percent (9 at its first question, 99 at its tenth).
    static int levelNumber(int position);
    static int levelPercent(int position);

    // Builds the bar on the background; each button calls onClick. Without withBack there is no back
    // button. Nothing is null afterwards: a missing picture only leaves its place empty.
    static NavBar build(kite::Node* background, float visibleHeight, int ratioClass, bool withBack,
                        const kite::ui::Widget::ClickCallback& onClick);

    // Shows the balance text, and the level and share of the position at once (no animation).
    void showCoins(const std::string& coinsText);
    void showLevel(int position);

    kite::LayerColor* bar = nullptr;
    YLabel* coinsLabel = nullptr;
    YLabel* levelLabel = nullptr;
    kite::ProgressTimer* levelBar = nullptr;
};
