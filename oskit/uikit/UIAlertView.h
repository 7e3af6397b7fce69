// Modal alerts: a title, a message and buttons in a box over a dimmed screen. An alert is recorded
// (tests read what was shown), logged, and drawn over the key window, whose touches it takes until one
// of its buttons is tapped; nothing waits for it. UIAlertView shows one cancel button; UIAlertController
// shows its actions and calls the tapped one's handler.
#pragma once

#include "oskit/uikit/UIView.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace oskit
{
// The box an alert draws: full-window, it swallows every touch and the back key; a touch that lifts on a
// button closes the alert and reports the button's index, and the back key does as the cancel button
// (none: the alert waits for an answer).
class UIAlertBoxView : public UIView
{
public:
    UIAlertBoxView(std::optional<std::string> title, std::optional<std::string> message,
                   std::vector<std::string> buttons, std::function<void(int index)> tapped,
                   int cancelButtonIndex = -1);

    // Lays the box out in a window of `bounds` and adds it on top of `window`.
    void presentInWindow(UIWindow& window);
    // The button's rectangle in window points.
    CGRect buttonFrame(int index) const;
    const std::vector<std::string>& buttonTitles() const { return _buttons; }
    // Closes the alert as if the button had been tapped.
    void tapButton(int index);

    void drawRect(const CGRect& rect) override;
    void touchesBegan(const std::set<UITouch*>& touches, UIEvent* event) override;
    void touchesEnded(const std::set<UITouch*>& touches, UIEvent* event) override;
    bool pressesBegan(const UIPress& press) override;
    bool pressesEnded(const UIPress& press) override;

    // The alert box on top of the key window, if any.
    static std::shared_ptr<UIAlertBoxView> presented();

private:
    CGRect boxFrame() const;
    // The top of the button's row inside the box.
    double buttonTop(const CGRect& box, int index) const;

    std::optional<std::string> _title;
    std::optional<std::string> _message;
    std::vector<std::string> _buttons;
    std::function<void(int)> _tapped;
    int _cancelButtonIndex;
    // The laid-out heights of the title and the message (0 when there is none).
    double _titleHeight = 0;
    double _messageHeight = 0;
    int _pressed = -1;
};

class UIAlertView
{
public:
    // An absent title or message shows none.
    UIAlertView(std::optional<std::string> title, std::optional<std::string> message,
                std::string cancelButtonTitle);

    const std::optional<std::string>& title() const { return _title; }
    const std::optional<std::string>& message() const { return _message; }
    const std::string& cancelButtonTitle() const { return _cancelButtonTitle; }

    // Puts the alert on screen (over the key window, when there is one) and returns at once.
    void show() const;

    // The alerts shown so far, oldest first. Main thread only.
    static const std::vector<UIAlertView>& shownAlerts();
    static void clearShownAlerts();

private:
    std::optional<std::string> _title;
    std::optional<std::string> _message;
    std::string _cancelButtonTitle;
};

enum class UIAlertActionStyle
{
    Default,
    Cancel,
    Destructive,
};

struct UIAlertAction
{
    std::string title;
    UIAlertActionStyle style = UIAlertActionStyle::Default;
    std::function<void(const UIAlertAction&)> handler;
};

class UIAlertController
{
public:
    static std::shared_ptr<UIAlertController> alertControllerWithTitle(std::optional<std::string> title,
                                                                       std::optional<std::string> message);
    void addAction(UIAlertAction action) { _actions.push_back(std::move(action)); }
    const std::vector<UIAlertAction>& actions() const { return _actions; }
    const std::optional<std::string>& title() const { return _title; }
    const std::optional<std::string>& message() const { return _message; }

    // Shows the alert over the key window; the tapped action's handler runs as it closes.
    void present();

private:
    std::optional<std::string> _title;
    std::optional<std::string> _message;
    std::vector<UIAlertAction> _actions;
};
} // namespace oskit
