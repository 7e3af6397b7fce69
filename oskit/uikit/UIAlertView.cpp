// Alerts are kept in the order they were shown and written to the log.
#include "oskit/uikit/UIAlertView.h"

#include "oskit/foundation/NSLog.h"

namespace oskit
{
namespace
{
std::vector<UIAlertView>& shown()
{
    static std::vector<UIAlertView> alerts;
    return alerts;
}
} // namespace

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
}

const std::vector<UIAlertView>& UIAlertView::shownAlerts()
{
    return shown();
}

void UIAlertView::clearShownAlerts()
{
    shown().clear();
}
} // namespace oskit
