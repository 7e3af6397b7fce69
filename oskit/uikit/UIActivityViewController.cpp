// The share sheet, its layout on a phone and in a popover, and its three actions.
#include "oskit/uikit/UIActivityViewController.h"

#include "oskit/foundation/NSTimer.h"
#include "oskit/foundation/NSURL.h"
#include "oskit/uikit/UIApplication.h"
#include "oskit/uikit/UIButton.h"
#include "oskit/uikit/UILabel.h"
#include "oskit/uikit/UIPasteboard.h"
#include "oskit/uikit/UIPress.h"

#include <algorithm>

namespace oskit
{
// Builds the share sheet's views, lays them out for a phone or a popover, and turns a tap or the
// back key into one reported outcome. loadView fills the host view from the items and from
// offeredActivities, whose titles also decide what each button does. The buttons call performCopy,
// performMail or cancel, and these end in finish, which dismisses the sheet and calls the
// completion handler at most once. A successful copy puts that end off by a timer; meanwhile Mail
// does nothing and cancel reports the copy as completed.
const std::string UIActivityTypeMail = "com.apple.UIKit.activity.Mail";
const std::string UIActivityTypeAssignToContact = "com.apple.UIKit.activity.AssignToContact";
const std::string UIActivityTypeCopyToPasteboard = "com.apple.UIKit.activity.CopyToPasteboard";
const std::string UIActivityTypePrint = "com.apple.UIKit.activity.Print";
const std::string UIActivityTypeAddToReadingList = "com.apple.UIKit.activity.AddToReadingList";
const std::string UIActivityTypeDesktopClipboard = "org.kite.oskit.activity.DesktopClipboard";

namespace
{
constexpr double kPopoverWidth = 320;
// Around and between the sheet's groups, and inside the header.
constexpr double kMargin = 8;
constexpr double kPadding = 12;
constexpr double kRowHeight = 50;
constexpr double kCancelHeight = 56;
constexpr double kSeparator = 1;
// Also the key by which loadView and showCopied recognise the Copy row, so the offered title must
// stay this same constant.
const char* const kCopyTitle = "Copy";
const char* const kCopiedTitle = "Copied";

// rfind with position 0 can match only at the start, so a link inside a sentence counts as text.
// The comparison is case-sensitive.
bool isLink(const std::string& item)
{
    return item.rfind("http://", 0) == 0 || item.rfind("https://", 0) == 0;
}

// The items as one text: what Mail sends and Copy places.
std::string joinedItems(const std::vector<std::string>& items)
{
    std::string text;
    for (const std::string& item : items)
    {
        // The separator depends on the text so far, not on the item: empty items at the front add
        // nothing, while "a", "", "b" gives "a  b" with two spaces.
        text += (text.empty() ? "" : " ") + item;
    }
    return text;
}
} // namespace

// The page the sheet is presented on: dimmed on a phone, where a tap on it or the back key cancels the
// sheet; a popover is the sheet alone.
class UIActivityViewController::SheetHostView : public UIView
{
public:
    explicit SheetHostView(UIActivityViewController& controller) : _controller(controller) {}

    std::shared_ptr<UIView> sheet;
    std::shared_ptr<UIView> header;
    std::shared_ptr<UILabel> text;
    std::shared_ptr<UILabel> link;
    std::vector<std::shared_ptr<UIButton>> actions;
    std::shared_ptr<UIButton> cancelButton;

    // Lays the sheet's contents out `width` points wide; answers the sheet's height.
    double layOutSheet(double width)
    {
        // At 320 wide the rows get 304 and the labels 280; the clamps keep a width smaller than
        // the margins from going negative.
        const double inner = std::max(0.0, width - 2 * kMargin);
        const double labelWidth = std::max(0.0, inner - 2 * kPadding);
        const double textHeight = text->text().empty() ? 0 : text->sizeThatFits(CGSize{labelWidth, 0}).height;
        const double linkHeight = link->text().empty() ? 0 : link->sizeThatFits(CGSize{labelWidth, 0}).height;
        // Only a header with both texts has the gap: heights 18 and 16 give 12 + 18 + 4 + 16 + 12
        // = 62, and with neither text the padding alone leaves 24.
        const double gap = textHeight > 0 && linkHeight > 0 ? 4 : 0;
        const double headerHeight = kPadding + textHeight + gap + linkHeight + kPadding;
        header->setFrame(CGRectMake(kMargin, kMargin, inner, headerHeight));
        text->setFrame(CGRectMake(kPadding, kPadding, labelWidth, textHeight));
        link->setFrame(CGRectMake(kPadding, kPadding + textHeight + gap, labelWidth, linkHeight));
        double y = kMargin + headerHeight + kMargin;
        for (const auto& action : actions)
        {
            action->setFrame(CGRectMake(kMargin, y, inner, kRowHeight));
            y += kRowHeight + kSeparator;
        }
        // Takes back the separator added after the last row and leaves a full margin instead. With
        // a header of 62 and two rows, y goes 78, 129, 180, then 187 for Cancel, and the sheet is
        // 187 + 56 + 8 = 251 high.
        y += kMargin - kSeparator;
        cancelButton->setFrame(CGRectMake(kMargin, y, inner, kCancelHeight));
        return y + kCancelHeight + kMargin;
    }

    void layoutSubviews() override
    {
        const CGSize size = bounds().size;
        if (isPopover())
        {
            layOutSheet(size.width);
            sheet->setFrame(CGRectMake(0, 0, size.width, size.height));
            return;
        }
        // Across the width at the bottom, clear of the home indicator.
        const double height = layOutSheet(size.width) + safeAreaInsets().bottom;
        // The inset is part of the sheet's height, so its background reaches the bottom edge while
        // the buttons stay above the inset: content of 251 with an inset of 34 in a view 640 high
        // puts the top at 355.
        sheet->setFrame(CGRectMake(0, size.height - height, size.width, height));
    }

    // The Copy row says the text is on the clipboard, and takes no more taps.
    void showCopied()
    {
        for (const auto& action : actions)
        {
            if (action->text() == kCopyTitle)
            {
                action->setText(kCopiedTitle);
                action->setTextColor(UIColor::darkGrayColor());
                action->setAction(nullptr);
            }
        }
    }

    void touchesEnded(const std::set<UITouch*>& /*touches*/, UIEvent* /*event*/) override
    {
        if (!isPopover())
        {
            // Cancelling lets go of the sheet and this view: keep it to the end of the delivery.
            const std::shared_ptr<UIView> keep = shared_from_this();
            _controller.cancel();
        }
    }

    bool pressesBegan(const UIPress& press) override { return isBackKey(press); }
    // The cancel waits for the key's release and, unlike a touch, also works in a popover.
    bool pressesEnded(const UIPress& press) override
    {
        if (!isBackKey(press))
        {
            return false;
        }
        const std::shared_ptr<UIView> keep = shared_from_this();
        _controller.cancel();
        return true;
    }

private:
    bool isPopover() const
    {
        return _controller.modalPresentationStyle() == UIModalPresentationStyle::Popover;
    }

    UIActivityViewController& _controller;
};

// The second argument, the application's own activities, is dropped: the sheet offers only its
// built-in ones.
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

// Only the desktop clipboard and Mail types are looked up among the exclusions; excluding the
// copy-to-pasteboard type leaves Copy in place.
std::vector<std::string> UIActivityViewController::offeredActivities() const
{
    const auto excluded = [this](const std::string& type)
    { return std::find(_excluded.begin(), _excluded.end(), type) != _excluded.end(); };
    std::vector<std::string> offered;
    if (!excluded(UIActivityTypeDesktopClipboard))
    {
        offered.push_back(kCopyTitle);
    }
    UIApplication* application = UIApplication::sharedApplication();
    const std::optional<NSURL> mail = NSURL::URLWithString("mailto:");
    if (!excluded(UIActivityTypeMail) && application != nullptr && mail && application->canOpenURL(*mail))
    {
        offered.push_back("Mail");
    }
    // Cannot be excluded, because layOutSheet needs the button that loadView makes from it.
    offered.push_back("Cancel");
    return offered;
}

void UIActivityViewController::loadView()
{
    auto host = std::make_shared<SheetHostView>(*this);
    host->initWithFrame(CGRectMake(0, 0, kPopoverWidth, 0));
    host->setBackgroundColor(UIColor::colorWithWhite(0, 0.4));

    host->sheet = std::make_shared<UIView>();
    host->sheet->initWithFrame(CGRect());
    host->sheet->setBackgroundColor(UIColor::colorWithWhite(0.9, 1));
    host->addSubview(host->sheet);

    host->header = std::make_shared<UIView>();
    host->header->initWithFrame(CGRect());
    host->header->setBackgroundColor(UIColor::whiteColor());
    host->sheet->addSubview(host->header);
    std::string text;
    std::string link;
    for (const std::string& item : _items)
    {
        // Splits the items by kind for display, each kind in its own order. joinedItems keeps the
        // original order, so what is copied can run differently from what the header shows.
        std::string& into = isLink(item) ? link : text;
        into += (into.empty() ? "" : " ") + item;
    }
    host->text = std::make_shared<UILabel>();
    host->text->initWithFrame(CGRect());
    // The title stands in only when no item is plain text; it is shown but not copied or mailed.
    host->text->setText(text.empty() ? _title : text);
    host->text->setNumberOfLines(0);
    host->text->setFont(UIFont::systemFontOfSize(15));
    host->header->addSubview(host->text);
    host->link = std::make_shared<UILabel>();
    host->link->initWithFrame(CGRect());
    host->link->setText(link);
    host->link->setFont(UIFont::systemFontOfSize(13));
    host->link->setTextColor(UIColor::darkGrayColor());
    host->header->addSubview(host->link);

    for (const std::string& activity : offeredActivities())
    {
        // The fallback for a title not matched below, which is how Cancel gets its action. The
        // lambdas hold a bare `this`, so the buttons must not fire once the controller is gone.
        std::function<void()> action = [this] { cancel(); };
        if (activity == kCopyTitle)
        {
            action = [this] { performCopy(); };
        }
        else if (activity == "Mail")
        {
            action = [this] { performMail(); };
        }
        auto button = UIButton::buttonWithTitle(activity, CGRect(), std::move(action));
        host->sheet->addSubview(button);
        (activity == "Cancel" ? host->cancelButton : host->actions.emplace_back()) = button;
    }

    _sheet = host->sheet;
    // A popover takes the sheet's own size.
    setPreferredContentSize(CGSize{kPopoverWidth, host->layOutSheet(kPopoverWidth)});
    setView(host);
}

UIActivityViewController::~UIActivityViewController()
{
    // The timer's callback holds a bare `this`, so it must be stopped before the object goes.
    if (_copiedTimer)
    {
        _copiedTimer->invalidate();
    }
}

void UIActivityViewController::performCopy()
{
    if (_finished || _copied)
    {
        return;
    }
    if (!UIPasteboard::generalPasteboard().setString(joinedItems(_items)))
    {
        finish(UIActivityTypeDesktopClipboard, false);
        return;
    }
    // From here the copy counts as done: a second tap is ignored, and an early cancel still
    // reports success.
    _copied = true;
    if (!isViewLoaded())
    {
        finish(UIActivityTypeDesktopClipboard, true);
        return;
    }
    // Nothing else on the screen changes when text reaches the clipboard: the sheet says so before it goes.
    static_cast<SheetHostView*>(view().get())->showCopied();
    _copiedTimer = NSTimer::scheduledTimerWithTimeInterval(
        kCopiedSignSeconds, false, [this](NSTimer&) { finish(UIActivityTypeDesktopClipboard, true); });
}

void UIActivityViewController::performMail()
{
    if (_copied)
    {
        return;
    }
    const std::string url = "mailto:?subject=" + NSURLPercentEncodeComponent(_subject) +
                            "&body=" + NSURLPercentEncodeComponent(joinedItems(_items));
    // Stays false when there is no application, the URL does not parse or the open is refused;
    // finish then reports Mail as not completed.
    bool sent = false;
    UIApplication* application = UIApplication::sharedApplication();
    if (const std::optional<NSURL> mail = NSURL::URLWithString(url); application != nullptr && mail)
    {
        application->openURL(*mail, {}, [&sent](bool opened) { sent = opened; });
    }
    finish(UIActivityTypeMail, sent);
}

void UIActivityViewController::cancel()
{
    // Once copied, closing the sheet early only cuts its sign short.
    if (_copied)
    {
        finish(UIActivityTypeDesktopClipboard, true);
        return;
    }
    finish("", false);
}

void UIActivityViewController::finish(const std::string& activity, bool completed)
{
    if (_finished)
    {
        return;
    }
    // Set before the dismissal and the handler, so a call to finish from either returns at the
    // top.
    _finished = true;
    if (_copiedTimer)
    {
        _copiedTimer->invalidate();
    }
    // Dismissal may let go of this controller: keep what is still needed.
    const auto completion = _completion;
    // After this no member may be read. `activity` stays valid because the callers pass a global
    // or a temporary, not one of this object's strings.
    dismissViewControllerAnimated(true);
    if (completion)
    {
        completion(activity, completed);
    }
}
} // namespace oskit
