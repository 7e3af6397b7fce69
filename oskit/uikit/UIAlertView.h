// The modal alert: a title, a message and buttons. Here an alert is recorded (tests read what was
// shown) and logged; nothing waits for it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace oskit
{
class UIAlertView
{
public:
    // An absent title or message shows none.
    UIAlertView(std::optional<std::string> title, std::optional<std::string> message,
                std::string cancelButtonTitle);

    const std::optional<std::string>& title() const { return _title; }
    const std::optional<std::string>& message() const { return _message; }
    const std::string& cancelButtonTitle() const { return _cancelButtonTitle; }

    // Puts the alert on screen and returns at once.
    void show() const;

    // The alerts shown so far, oldest first. Main thread only.
    static const std::vector<UIAlertView>& shownAlerts();
    static void clearShownAlerts();

private:
    std::optional<std::string> _title;
    std::optional<std::string> _message;
    std::string _cancelButtonTitle;
};
} // namespace oskit
