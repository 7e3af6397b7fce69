// The share sheet: the items to share, a subject and a title set by key, the activities left out, and a
// native sheet that shows the text and link being shared and offers what the desktop can do with them:
// Copy (the text and link to the desktop's clipboard, where another program can paste them; the sheet
// then says "Copied" for a moment before it closes), Mail (a
// mailto: URL with the subject and the items as its body, when the desktop has a mail handler) and
// Cancel. On a phone it rises from the bottom across the screen's width over a dimmed page (a tap on
// the page or the back key cancels it); as a popover it is the sheet alone, of its preferred size.
#pragma once

#include "oskit/uikit/UIView.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace oskit
{
class NSTimer;

extern const std::string UIActivityTypeMail;
extern const std::string UIActivityTypeAssignToContact;
extern const std::string UIActivityTypeCopyToPasteboard;
extern const std::string UIActivityTypePrint;
extern const std::string UIActivityTypeAddToReadingList;
// The desktop's own destination: the clipboard, from which any other program takes the text. It is not
// the copy-to-pasteboard activity (a copy kept on the device), which a sheet may leave out.
extern const std::string UIActivityTypeDesktopClipboard;

class UIActivityViewController : public UIViewController
{
public:
    // How long the sheet shows that the text was copied before it closes.
    static constexpr double kCopiedSignSeconds = 0.8;

    UIActivityViewController(std::vector<std::string> activityItems,
                             std::vector<std::string> applicationActivities);
    ~UIActivityViewController() override;

    // Key-value settings: "subject" and "title" are the ones the sheet reads.
    void setValueForKey(const std::string& value, const std::string& key);
    std::string valueForKey(const std::string& key) const;
    const std::vector<std::string>& activityItems() const { return _items; }
    void setExcludedActivityTypes(std::vector<std::string> types) { _excluded = std::move(types); }
    const std::vector<std::string>& excludedActivityTypes() const { return _excluded; }
    // Runs once when the sheet ends: the activity chosen ("" when the sheet was cancelled) and whether
    // it completed (false for Cancel, for Copy when the desktop's clipboard refused the text, and for
    // Mail when no handler took the mail).
    void setCompletionWithItemsHandler(std::function<void(const std::string&, bool)> handler)
    {
        _completion = std::move(handler);
    }
    // The activities the sheet offers, by title, in order ("Cancel" last).
    std::vector<std::string> offeredActivities() const;
    // The sheet itself, in its view (null before the view is loaded).
    UIView* sheetView() const { return _sheet.get(); }

    // What the sheet's buttons do.
    void performCopy();
    void performMail();
    void cancel();

protected:
    void loadView() override;

private:
    class SheetHostView;
    void finish(const std::string& activity, bool completed);

    std::vector<std::string> _items;
    std::vector<std::string> _excluded;
    std::string _subject;
    std::string _title;
    std::function<void(const std::string&, bool)> _completion;
    std::shared_ptr<UIView> _sheet;
    bool _finished = false;
    // Set once the text is on the clipboard: the sheet shows it until the timer closes the sheet.
    bool _copied = false;
    std::shared_ptr<NSTimer> _copiedTimer;
};
} // namespace oskit
