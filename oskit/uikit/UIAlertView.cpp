// Alerts are kept in the order they were shown, written to the log and drawn as a box over the key
// window.
#include "oskit/uikit/UIAlertView.h"

#include "oskit/coretext/NSAttributedString.h"
#include "oskit/foundation/NSLog.h"
#include "oskit/uikit/UIFont.h"
#include "oskit/uikit/UIGraphics.h"
#include "oskit/uikit/UIPress.h"
#include "oskit/uikit/UITouch.h"

#include <cmath>

namespace oskit
{
namespace
{
// Shows alerts as a box drawn over the key window and reports the button chosen. UIAlertView::show
// and UIAlertController::present log the alert, and when there is a key window they add a
// UIAlertBoxView to it and return without waiting. The box draws its buttons itself instead of
// using subviews, so drawRect and the touch handlers share the geometry from boxFrame and
// buttonTop. Touches and the back key both end in tapButton, which takes the box off the window
// and then runs the callback.
constexpr double kBoxWidth = 270;
constexpr double kPadding = 16;
constexpr double kButtonHeight = 44;
constexpr unsigned kDrawing = NSStringDrawingUsesLineFragmentOrigin;

std::vector<UIAlertView>& shown()
{
    static std::vector<UIAlertView> alerts;
    return alerts;
}

std::weak_ptr<UIAlertBoxView>& presentedBox()
{
    static std::weak_ptr<UIAlertBoxView> box;
    return box;
}

// A closed box lives until the next one closes: it may be the view whose touch handler is running.
std::shared_ptr<UIAlertBoxView>& lastClosed()
{
    static std::shared_ptr<UIAlertBoxView> box;
    return box;
}

NSAttributedString text(const std::string& utf8, double size, bool bold, const CGColor& color)
{
    NSTextAttributes attributes;
    attributes.font = bold ? CTFont::createWithName("DejaVu Sans Bold", size) : nullptr;
    if (!attributes.font)
    {
        attributes.font = CTFont::systemFont(size);
    }
    attributes.foregroundColor = color;
    attributes.paragraphStyle.alignment = NSTextAlignment::Center;
    return NSAttributedString::initWithString(utf8, attributes).value_or(NSAttributedString());
}

// Zero stands for no text at all: boxFrame and drawRect test the height and not the string.
// Rounding up keeps a fraction of the last line from being cut off.
double heightOf(const std::optional<std::string>& utf8, double size, bool bold)
{
    if (!utf8 || utf8->empty())
    {
        return 0;
    }
    return std::ceil(text(*utf8, size, bold, {})
                         .boundingRectWithSize({kBoxWidth - 2 * kPadding, 0}, kDrawing)
                         .size.height);
}
} // namespace

// Members are initialised in the order the class declares them, so the heights must stay declared
// after the strings they measure. The sizes 17 and 13 must match those in drawRect.
UIAlertBoxView::UIAlertBoxView(std::optional<std::string> title, std::optional<std::string> message,
                               std::vector<std::string> buttons, std::function<void(int)> tapped,
                               int cancelButtonIndex)
    : _title(std::move(title)), _message(std::move(message)), _buttons(std::move(buttons)),
      _tapped(std::move(tapped)), _cancelButtonIndex(cancelButtonIndex),
      _titleHeight(heightOf(_title, 17, true)), _messageHeight(heightOf(_message, 13, false))
{
}

std::shared_ptr<UIAlertBoxView> UIAlertBoxView::presented()
{
    std::shared_ptr<UIAlertBoxView> box = presentedBox().lock();
    // A closed box can still be alive through lastClosed, so having a superview is what tells an
    // open one.
    return box && box->superview() != nullptr ? box : nullptr;
}

// The box must already be owned by a shared_ptr, because shared_from_this is used here.
void UIAlertBoxView::presentInWindow(UIWindow& window)
{
    initWithFrame(window.bounds());
    setBackgroundColor(UIColor::colorWithWhite(0, 0.4));
    window.addSubview(shared_from_this());
    presentedBox() = std::static_pointer_cast<UIAlertBoxView>(shared_from_this());
}

// Title 20, message 16 and two buttons give 20 + 16 + 4 = 40 of text and a height of 32 + 40 + 88
// = 160; in a 320 x 480 window the box starts at (25, 160). Rounding keeps its origin on whole
// points.
CGRect UIAlertBoxView::boxFrame() const
{
    const double textHeight =
        _titleHeight + _messageHeight + (_titleHeight > 0 && _messageHeight > 0 ? 4 : 0);
    const double height = 2 * kPadding + textHeight + kButtonHeight * static_cast<double>(_buttons.size());
    const CGRect& b = bounds();
    return CGRectMake(std::round(b.origin.x + (b.size.width - kBoxWidth) / 2),
                      std::round(b.origin.y + (b.size.height - height) / 2), kBoxWidth, height);
}

// In window points because the touch handlers ask for locations with a null view; both sides of
// the hit test must use the same space.
CGRect UIAlertBoxView::buttonFrame(int index) const
{
    const CGRect box = boxFrame();
    const CGPoint inWindow = convertPointToWindow({box.origin.x, buttonTop(box, index)});
    return CGRectMake(inWindow.x, inWindow.y, box.size.width, kButtonHeight);
}

// Counts rows up from the bottom edge: with two buttons and a bottom at 320, button 0 starts at
// 232 and button 1 at 276. The index must not exceed the button count, as the subtraction is
// unsigned.
double UIAlertBoxView::buttonTop(const CGRect& box, int index) const
{
    return box.origin.y + box.size.height - kButtonHeight * static_cast<double>(_buttons.size() - index);
}

void UIAlertBoxView::drawRect(const CGRect&)
{
    CGContext* context = UIGraphicsGetCurrentContext();
    if (context == nullptr)
    {
        return;
    }
    const CGRect box = boxFrame();
    context->setFillColor({0.97, 0.97, 0.97, 1});
    context->fillRect(box);
    double y = box.origin.y + kPadding;
    const CGRect textArea{{box.origin.x + kPadding, 0}, {kBoxWidth - 2 * kPadding, 0}};
    if (_titleHeight > 0)
    {
        text(*_title, 17, true, {0, 0, 0, 1})
            .drawWithRect(*context, {{textArea.origin.x, y}, {textArea.size.width, _titleHeight}}, kDrawing);
        y += _titleHeight + (_messageHeight > 0 ? 4 : 0);
    }
    if (_messageHeight > 0)
    {
        text(*_message, 13, false, {0, 0, 0, 1})
            .drawWithRect(*context, {{textArea.origin.x, y}, {textArea.size.width, _messageHeight}},
                          kDrawing);
    }
    for (std::size_t i = 0; i < _buttons.size(); ++i)
    {
        const double top = buttonTop(box, static_cast<int>(i));
        context->setFillColor({0.8, 0.8, 0.8, 1});
        context->fillRect(CGRectMake(box.origin.x, top, box.size.width, 1));
        if (static_cast<int>(i) == _pressed)
        {
            context->setFillColor({0.88, 0.88, 0.88, 1});
            // Starts one point down to leave the separator line visible, and comes before the
            // label so that the label stays on top.
            context->fillRect(CGRectMake(box.origin.x, top + 1, box.size.width, kButtonHeight - 1));
        }
        NSAttributedString label = text(_buttons[i], 17, false, {0, 122 / 255.0, 1, 1});
        const double labelHeight =
            std::ceil(label.boundingRectWithSize({box.size.width, 0}, kDrawing).size.height);
        label.drawWithRect(
            *context,
            {{box.origin.x, top + (kButtonHeight - labelHeight) / 2}, {box.size.width, labelHeight}},
            kDrawing);
    }
}

void UIAlertBoxView::touchesBegan(const std::set<UITouch*>& touches, UIEvent*)
{
    for (UITouch* touch : touches)
    {
        const CGPoint at = touch->locationInView(nullptr);
        for (int i = 0; i < static_cast<int>(_buttons.size()); ++i)
        {
            if (CGRectContainsPoint(buttonFrame(i), at))
            {
                _pressed = i;
                setNeedsDisplay();
            }
        }
    }
}

void UIAlertBoxView::touchesEnded(const std::set<UITouch*>& touches, UIEvent*)
{
    for (UITouch* touch : touches)
    {
        const CGPoint at = touch->locationInView(nullptr);
        // The touch must lift on the button where the press began. Sliding to another button and
        // lifting there only clears the highlight.
        if (_pressed >= 0 && CGRectContainsPoint(buttonFrame(_pressed), at))
        {
            tapButton(_pressed);
            return;
        }
    }
    if (_pressed >= 0)
    {
        _pressed = -1;
        setNeedsDisplay();
    }
}

bool UIAlertBoxView::pressesBegan(const UIPress& press)
{
    return isBackKey(press);
}

bool UIAlertBoxView::pressesEnded(const UIPress& press)
{
    if (!isBackKey(press))
    {
        return false;
    }
    // With no cancel button the index is -1: the key is still taken, but the alert stays open.
    if (_cancelButtonIndex >= 0 && _cancelButtonIndex < static_cast<int>(_buttons.size()))
    {
        tapButton(_cancelButtonIndex);
    }
    return true;
}

void UIAlertBoxView::tapButton(int index)
{
    // A box that is already off the window ignores further taps, so one presentation reports at
    // most one choice.
    if (superview() == nullptr)
    {
        return;
    }
    // Removal may drop the last other reference, and `_tapped` is still needed after it; this one
    // keeps the box alive. The box leaves before the callback runs, so the callback can present
    // another alert.
    lastClosed() = std::static_pointer_cast<UIAlertBoxView>(shared_from_this());
    removeFromSuperview();
    if (_tapped)
    {
        _tapped(index);
    }
}

UIAlertView::UIAlertView(std::optional<std::string> title, std::optional<std::string> message,
                         std::string cancelButtonTitle)
    : _title(std::move(title)), _message(std::move(message)), _cancelButtonTitle(std::move(cancelButtonTitle))
{
}

void UIAlertView::show() const
{
    shown().push_back(*this);
    NSLog("Alert: %s%s%s [%s]", _title ? _title->c_str() : "", _title && _message ? ": " : "",
          _message ? _message->c_str() : "", _cancelButtonTitle.c_str());
    if (const std::shared_ptr<UIWindow> window = UIWindow::keyWindow())
    {
        // With no callback a tap only closes the box. Cancel index 0 is the single button, so the
        // back key closes it too.
        auto box = std::make_shared<UIAlertBoxView>(_title, _message,
                                                    std::vector<std::string>{_cancelButtonTitle}, nullptr, 0);
        box->presentInWindow(*window);
    }
}

const std::vector<UIAlertView>& UIAlertView::shownAlerts()
{
    return shown();
}

void UIAlertView::clearShownAlerts()
{
    shown().clear();
}

std::shared_ptr<UIAlertController>
UIAlertController::alertControllerWithTitle(std::optional<std::string> title,
                                            std::optional<std::string> message)
{
    auto controller = std::make_shared<UIAlertController>();
    controller->_title = std::move(title);
    controller->_message = std::move(message);
    return controller;
}

void UIAlertController::present()
{
    NSLog("Alert: %s%s%s", _title ? _title->c_str() : "", _title && _message ? ": " : "",
          _message ? _message->c_str() : "");
    // Without a key window the alert is only logged and no handler runs. Unlike UIAlertView::show,
    // nothing is added to the shown list.
    const std::shared_ptr<UIWindow> window = UIWindow::keyWindow();
    if (!window)
    {
        return;
    }
    std::vector<std::string> titles;
    int cancelIndex = -1;
    for (const UIAlertAction& action : _actions)
    {
        // The first cancel-style action wins: for Default, Cancel, Cancel the index is 1. Each
        // title is pushed at its action's position, so the box's index also selects the action.
        if (cancelIndex < 0 && action.style == UIAlertActionStyle::Cancel)
        {
            cancelIndex = static_cast<int>(titles.size());
        }
        titles.push_back(action.title);
    }
    // The callback owns this copy, so the handlers can outlive the controller, and actions added
    // later do not reach a box already shown.
    std::vector<UIAlertAction> actions = _actions;
    auto box = std::make_shared<UIAlertBoxView>(
        _title, _message, std::move(titles),
        [actions](int index)
        {
            const UIAlertAction& action = actions[index];
            if (action.handler)
            {
                action.handler(action);
            }
        },
        cancelIndex);
    box->presentInWindow(*window);
}
} // namespace oskit
