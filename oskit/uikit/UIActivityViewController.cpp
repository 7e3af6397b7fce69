// The share sheet and its two actions.
#include "oskit/uikit/UIActivityViewController.h"

#include "oskit/foundation/NSURL.h"
#include "oskit/uikit/UIApplication.h"
#include "oskit/uikit/UIButton.h"
#include "oskit/uikit/UILabel.h"

#include <algorithm>

namespace oskit
{
const std::string UIActivityTypeMail = "com.apple.UIKit.activity.Mail";
const std::string UIActivityTypeAssignToContact = "com.apple.UIKit.activity.AssignToContact";
const std::string UIActivityTypeCopyToPasteboard = "com.apple.UIKit.activity.CopyToPasteboard";
const std::string UIActivityTypePrint = "com.apple.UIKit.activity.Print";
const std::string UIActivityTypeAddToReadingList = "com.apple.UIKit.activity.AddToReadingList";

namespace
{
constexpr double kSheetWidth = 320;
constexpr double kRowHeight = 44;
constexpr double kTitleHeight = 64;
} // namespace

UIActivityViewController::UIActivityViewController(std::vector<std::string> activityItems,
                                                   std::vector<std::string>)
    : _items(std::move(activityItems))
{
}

void UIActivityViewController::setValueForKey(const std::string& value, const std::string& key)
{
    if (key == "subject")
    {
        _subject = value;
    }
    else if (key == "title")
    {
        _title = value;
    }
}

std::string UIActivityViewController::valueForKey(const std::string& key) const
{
    return key == "subject" ? _subject : key == "title" ? _title : std::string();
}

std::vector<std::string> UIActivityViewController::offeredActivities() const
{
    std::vector<std::string> offered;
    UIApplication* application = UIApplication::sharedApplication();
    const bool excluded = std::find(_excluded.begin(), _excluded.end(), UIActivityTypeMail) != _excluded.end();
    const std::optional<NSURL> mail = NSURL::URLWithString("mailto:");
    if (!excluded && application != nullptr && mail && application->canOpenURL(*mail))
    {
        offered.push_back("Mail");
    }
    offered.push_back("Cancel");
    return offered;
}

void UIActivityViewController::loadView()
{
    const std::vector<std::string> offered = offeredActivities();
    const double height = kTitleHeight + kRowHeight * static_cast<double>(offered.size());
    setPreferredContentSize(CGSize{kSheetWidth, height});
    auto sheet = std::make_shared<UIView>();
    sheet->initWithFrame(CGRectMake(0, 0, kSheetWidth, height));
    sheet->setBackgroundColor(UIColor::colorWithWhite(0.94, 1));

    auto title = std::make_shared<UILabel>();
    title->initWithFrame(CGRectMake(12, 4, kSheetWidth - 24, kTitleHeight - 8));
    title->setText(_title.empty() ? _subject : _title);
    title->setNumberOfLines(0);
    title->setTextAlignment(NSTextAlignment::Center);
    title->setTextColor(UIColor::darkGrayColor());
    sheet->addSubview(title);

    double y = kTitleHeight;
    for (const std::string& activity : offered)
    {
        std::function<void()> action =
            activity == "Mail" ? std::function<void()>([this] { performMail(); }) : [this] { cancel(); };
        sheet->addSubview(UIButton::buttonWithTitle(activity, CGRectMake(0, y + 1, kSheetWidth, kRowHeight - 1),
                                                    std::move(action)));
        y += kRowHeight;
    }
    setView(sheet);
}

void UIActivityViewController::performMail()
{
    std::string body;
    for (const std::string& item : _items)
    {
        body += (body.empty() ? "" : " ") + item;
    }
    const std::string url = "mailto:?subject=" + NSURLPercentEncodeComponent(_subject) +
                            "&body=" + NSURLPercentEncodeComponent(body);
    UIApplication* application = UIApplication::sharedApplication();
    if (const std::optional<NSURL> mail = NSURL::URLWithString(url); application != nullptr && mail)
    {
        application->openURL(*mail, {}, nullptr);
    }
    finish(UIActivityTypeMail, true);
}

void UIActivityViewController::cancel()
{
    finish("", false);
}

void UIActivityViewController::finish(const std::string& activity, bool completed)
{
    // Dismissal lets go of this controller: keep what is still needed.
    const auto completion = _completion;
    dismissViewControllerAnimated(true);
    if (completion)
    {
        completion(activity, completed);
    }
}
} // namespace oskit
