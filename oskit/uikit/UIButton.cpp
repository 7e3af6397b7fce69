// Buttons: a tap that ends inside runs the action.
#include "oskit/uikit/UIButton.h"

#include "oskit/uikit/UITouch.h"

namespace oskit
{
// Builds a label styled as a button and turns a touch sequence into at most one run of its action.
// touchesBegan sets _pressed, touchesEnded consumes it and tests the lifted touches against the
// bounds, and touchesCancelled clears it so that a later end does nothing. sendAction ignores
// _pressed, so code can also call it directly.
std::shared_ptr<UIButton> UIButton::buttonWithTitle(const std::string& title, const CGRect& frame,
                                                    std::function<void()> action)
{
    auto button = std::make_shared<UIButton>();
    button->initWithFrame(frame);
    button->setText(title);
    button->setTextAlignment(NSTextAlignment::Center);
    button->setTextColor(UIColor::systemBlueColor());
    button->setBackgroundColor(UIColor::whiteColor());
    button->setAction(std::move(action));
    return button;
}

void UIButton::sendAction()
{
    // The action may remove the button: keep it alive to the end.
    const std::shared_ptr<UIView> keep = shared_from_this();
    if (_action)
    {
        // Runs a copy, because the action may call setAction and so replace the stored function
        // while it is still running.
        const std::function<void()> action = _action;
        action();
    }
}

void UIButton::touchesBegan(const std::set<UITouch*>&, UIEvent*)
{
    _pressed = true;
}

void UIButton::touchesEnded(const std::set<UITouch*>& touches, UIEvent*)
{
    if (!_pressed)
    {
        return;
    }
    _pressed = false;
    for (UITouch* touch : touches)
    {
        const CGPoint point = touch->locationInView(this);
        // The edges count as inside: on a 100 by 40 button a touch at (100, 40) runs the action
        // and one at (101, 40) does not.
        if (point.x >= 0 && point.y >= 0 && point.x <= bounds().size.width && point.y <= bounds().size.height)
        {
            sendAction();
            return;
        }
    }
}

void UIButton::touchesCancelled(const std::set<UITouch*>&, UIEvent*)
{
    _pressed = false;
}
} // namespace oskit
