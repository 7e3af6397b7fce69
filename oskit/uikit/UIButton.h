// A button: a titled label that runs its action when a touch that began on it ends inside it.
#pragma once

#include "oskit/uikit/UILabel.h"

#include <functional>

namespace oskit
{
class UIButton : public UILabel
{
public:
    static std::shared_ptr<UIButton> buttonWithTitle(const std::string& title, const CGRect& frame,
                                                     std::function<void()> action);
    void setAction(std::function<void()> action) { _action = std::move(action); }
    // Runs the action as a tap would (what the touch handlers call).
    void sendAction();

    void touchesBegan(const std::set<UITouch*>& touches, UIEvent* event) override;
    void touchesEnded(const std::set<UITouch*>& touches, UIEvent* event) override;
    void touchesCancelled(const std::set<UITouch*>& touches, UIEvent* event) override;

private:
    std::function<void()> _action;
    bool _pressed = false;
};
} // namespace oskit
