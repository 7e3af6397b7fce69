// The share sheet: the items to share, a subject and a title set by key, the activities left out, and a
// native sheet that offers Mail (when the desktop has a mail handler) and Cancel. Mail opens a mailto:
// URL with the subject and the items as its body.
#pragma once

#include "oskit/uikit/UIView.h"

#include <functional>
#include <string>
#include <vector>

namespace oskit
{
extern const std::string UIActivityTypeMail;
extern const std::string UIActivityTypeAssignToContact;
extern const std::string UIActivityTypeCopyToPasteboard;
extern const std::string UIActivityTypePrint;
extern const std::string UIActivityTypeAddToReadingList;

class UIActivityViewController : public UIViewController
{
public:
    UIActivityViewController(std::vector<std::string> activityItems, std::vector<std::string> applicationActivities);

    // Key-value settings: "subject" and "title" are the ones the sheet reads.
    void setValueForKey(const std::string& value, const std::string& key);
    std::string valueForKey(const std::string& key) const;
    const std::vector<std::string>& activityItems() const { return _items; }
    void setExcludedActivityTypes(std::vector<std::string> types) { _excluded = std::move(types); }
    const std::vector<std::string>& excludedActivityTypes() const { return _excluded; }
    // Runs when the sheet ends: the activity chosen ("" for Cancel) and whether it completed.
    void setCompletionWithItemsHandler(std::function<void(const std::string&, bool)> handler)
    {
        _completion = std::move(handler);
    }
    // The activities the sheet offers, in order ("Cancel" last).
    std::vector<std::string> offeredActivities() const;

    // What the sheet's buttons do.
    void performMail();
    void cancel();

protected:
    void loadView() override;

private:
    void finish(const std::string& activity, bool completed);

    std::vector<std::string> _items;
    std::vector<std::string> _excluded;
    std::string _subject;
    std::string _title;
    std::function<void(const std::string&, bool)> _completion;
};
} // namespace oskit
