// The dialog of a hint button: it names the hint, shows its picture and cost, and offers to pay with coins
// or a rewarded video. It runs no hint itself: once closed it hands its choice ("expose_coins",
// "solve_video" and so on) to its scene's event handler; closed with the close button it hands nothing.
#pragma once

#include "game/Overlay.h"

#include <string>

namespace kite
{
class Ref;
}

class HintDialog : public Overlay
{
public:
    static constexpr int kWidth = 700;
    static constexpr int kHeight = 930;

    // hintType is "expose", "remove" or "solve" (anything else counts as "solve").
    static HintDialog* create(YScene* owner, const std::string& hintType);
    bool init(YScene* owner);

    void onButtonClicked(kite::Ref* sender);
    void onClosed() override;
    void onGameEvent(const std::string& code) override;

    const std::string& getHintType() const { return hintType; }
    const std::string& getPlacement() const { return placement; }
    const std::string& getResult() const { return result; }

protected:
    HintDialog() = default;

    std::string hintType;
    std::string result;
    std::string placement;
};
