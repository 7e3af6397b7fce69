// The mail composer over the desktop's mail handler.
#include "oskit/messageui/MFMailComposeViewController.h"

#include "oskit/foundation/DeviceProfile.h"
#include "oskit/foundation/NSOperationQueue.h"
#include "oskit/foundation/NSURL.h"
#include "oskit/services/ServiceEventLog.h"
#include "oskit/uikit/UIApplication.h"
#include "oskit/uikit/UIPress.h"

namespace oskit
{
namespace
{
// The composer's page over the game: the back key stops here.
class ComposerPageView : public UIView
{
public:
    // Answers true for the back key alone, for both the press and its release; other keys get
    // false.
    bool pressesBegan(const UIPress& press) override { return isBackKey(press); }
    bool pressesEnded(const UIPress& press) override { return isBackKey(press); }
};
} // namespace

bool MFMailComposeViewController::canSendMail()
{
    // A bare scheme is enough to ask whether a handler exists; without an application the answer
    // is no.
    UIApplication* application = UIApplication::sharedApplication();
    const std::optional<NSURL> mail = NSURL::URLWithString("mailto:");
    return application != nullptr && mail && application->canOpenURL(*mail);
}

// Joins the encoded fields into one URL: recipients x and y, subject Hi and an empty body give
// mailto:x,y?subject=Hi&body=.
std::string MFMailComposeViewController::mailtoURL() const
{
    // A recipient may be "Name <address>": the handler takes the whole text as one encoded field.
    std::string to;
    for (const std::string& recipient : _recipients)
    {
        if (!to.empty())
        {
            // Added outside the encoding, so it stays a separator between recipients; the test on
            // `to` keeps it from leading the list.
            to += ',';
        }
        to += NSURLPercentEncodeComponent(recipient);
    }
    return "mailto:" + to + "?subject=" + NSURLPercentEncodeComponent(_subject) +
           "&body=" + NSURLPercentEncodeComponent(_body);
}

void MFMailComposeViewController::loadView()
{
    auto page = std::make_shared<ComposerPageView>();
    const DeviceProfile& profile = DeviceProfile::current();
    // Covers the whole screen of the current device profile, so the game beneath is hidden.
    page->initWithFrame(CGRectMake(0, 0, profile.screenWidth, profile.screenHeight));
    setView(std::move(page));
}

void MFMailComposeViewController::viewDidAppear(bool)
{
    // The view can appear more than once, but the mail is handed over only the first time. The
    // flag is never cleared, so another mail needs a new composer.
    if (_handedOver)
    {
        return;
    }
    _handedOver = true;
    const std::string url = mailtoURL();
    ServiceEventLog::record("mail", "compose", {{"subject", _subject}, {"recipients", std::to_string(_recipients.size())}});
    UIApplication* application = UIApplication::sharedApplication();
    bool opened = false;
    // With no application or an unusable URL, `opened` stays false and the delegate is told
    // Failed.
    if (const std::optional<NSURL> mail = NSURL::URLWithString(url); application != nullptr && mail)
    {
        application->openURL(*mail, {}, [&opened](bool done) { opened = done; });
    }
    MFMailComposeViewControllerDelegate* delegate = _delegate;
    MFMailComposeViewController* self = this;
    // Queued rather than called directly, so viewDidAppear has returned before the delegate
    // reacts, perhaps by taking the composer away.
    dispatch_async(dispatch_get_main_queue(), [delegate, self, opened] {
        ServiceEventLog::record("mail", "finished", {{"result", opened ? "sent" : "failed"}});
        if (delegate != nullptr)
        {
            // Sent means that the handler accepted the URL, not that the mail was delivered.
            // Cancelled and Saved are not reported from here.
            delegate->mailComposeControllerDidFinish(*self, opened ? MFMailComposeResult::Sent : MFMailComposeResult::Failed);
        }
    });
}
} // namespace oskit
