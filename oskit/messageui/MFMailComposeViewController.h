// The mail composer: it can send when the desktop has a mailto handler; presented, it hands a mailto:
// URL with its recipients, subject and body (each field percent-encoded) to that handler, then tells
// its delegate, on the main run loop, that the mail went to it. Until its delegate takes it away, its page
// covers the game and keeps the back key from it: the mail is on its way and cannot be taken back.
#pragma once

#include "oskit/uikit/UIView.h"

#include <string>
#include <vector>

namespace oskit
{
enum class MFMailComposeResult
{
    Cancelled = 0,
    Saved = 1,
    Sent = 2,
    Failed = 3,
};

class MFMailComposeViewController;

class MFMailComposeViewControllerDelegate
{
public:
    virtual ~MFMailComposeViewControllerDelegate() = default;
    virtual void mailComposeControllerDidFinish(MFMailComposeViewController& controller,
                                                MFMailComposeResult result) = 0;
};

class MFMailComposeViewController : public UIViewController
{
public:
    static bool canSendMail();

    void setMailComposeDelegate(MFMailComposeViewControllerDelegate* delegate) { _delegate = delegate; }
    void setTitle(const std::string& title) { _title = title; }
    void setSubject(const std::string& subject) { _subject = subject; }
    void setMessageBody(const std::string& body, bool isHTML)
    {
        _body = body;
        _bodyIsHTML = isHTML;
    }
    void setToRecipients(std::vector<std::string> recipients) { _recipients = std::move(recipients); }

    const std::string& title() const { return _title; }
    const std::string& subject() const { return _subject; }
    const std::string& messageBody() const { return _body; }
    bool isBodyHTML() const { return _bodyIsHTML; }
    const std::vector<std::string>& toRecipients() const { return _recipients; }
    // The mailto: URL the composer hands to the desktop.
    std::string mailtoURL() const;

protected:
    void loadView() override;
    void viewDidAppear(bool animated) override;

private:
    MFMailComposeViewControllerDelegate* _delegate = nullptr;
    std::string _title;
    std::string _subject;
    std::string _body;
    bool _bodyIsHTML = false;
    std::vector<std::string> _recipients;
    bool _handedOver = false;
};
} // namespace oskit
