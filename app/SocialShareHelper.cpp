// Share sheet, invites, support mail, the user-data page and the social network.
#include "app/SocialShareHelper.h"

#include "app/NativeHelper.h"
#include "app/RootViewController.h"
#include "app/ShellSettings.h"
#include "kite/core/Log.h"
#include "oskit/adsupport/ASIdentifierManager.h"
#include "oskit/foundation/DeviceProfile.h"
#include "oskit/foundation/NSBundle.h"
#include "oskit/foundation/NSURL.h"
#include "oskit/services/SocialNetwork.h"
#include "oskit/uikit/UIActivityViewController.h"
#include "oskit/uikit/UIApplication.h"

#include <cstdio>
#include <cstdlib>

namespace
{
// Presents the share sheet and the support mail from the root view controller, opens web pages
// through the application, and runs the social-network login and share dialog. Texts and addresses
// come from the bundle's info dictionary and the shell settings at the moment of each request, so
// nothing is kept between calls. Invites and logins report back to the game through the bridge's
// native-to-game entries; the other requests send it no report. Where the application, root view
// or endpoint that a method checks for is absent, it gives up without telling the game.
std::string infoText(const char* key)
{
    const std::optional<oskit::NSObject> value = oskit::NSBundle::mainBundle().objectForInfoDictionaryKey(key);
    return value && value->isString() ? value->string() : std::string();
}

// Both the application and a parsable address are required; otherwise the text is logged and
// nothing opens.
void openURL(const std::string& text)
{
    oskit::UIApplication* application = oskit::UIApplication::sharedApplication();
    const std::optional<oskit::NSURL> url = oskit::NSURL::URLWithString(text);
    if (application == nullptr || !url)
    {
        kite::log("SocialShareHelper: cannot open %s", text.c_str());
        return;
    }
    application->openURL(*url, {}, nullptr);
}
} // namespace

// The one object is made on first use and lives until the process exits, so the pointer handed to
// a mail composer as its delegate outlasts the composer's time on screen.
SocialShareHelper* SocialShareHelper::instance()
{
    static SocialShareHelper shared;
    return &shared;
}

void SocialShareHelper::shareApp()
{
    RootViewController* root = RootViewController::instance();
    if (root == nullptr)
    {
        kite::log("SocialShareHelper: no root view; no share sheet");
        return;
    }
    auto sheet = std::make_shared<oskit::UIActivityViewController>(
        std::vector<std::string>{kShareText, ShellSettings::text("ShareLink")}, std::vector<std::string>{});
    // Subject and title are set by key, as the sheet has no shared text for them: a mail gets the
    // app's display name as its subject.
    sheet->setValueForKey(infoText("CFBundleDisplayName"), "subject");
    sheet->setValueForKey(kShareText, "title");
    sheet->setExcludedActivityTypes({oskit::UIActivityTypeAssignToContact, oskit::UIActivityTypeCopyToPasteboard,
                                     oskit::UIActivityTypePrint, oskit::UIActivityTypeAddToReadingList});
    const oskit::DeviceProfile::Idiom idiom = oskit::DeviceProfile::current().idiom;
    // Idioms other than phone and unspecified show the sheet as a popover, which UIKit requires to
    // have an anchor before it is presented.
    if (idiom != oskit::DeviceProfile::Idiom::Phone && idiom != oskit::DeviceProfile::Idiom::Unspecified)
    {
        sheet->setModalPresentationStyle(oskit::UIModalPresentationStyle::Popover);
        oskit::UIPopoverPresentationController* popover = sheet->popoverPresentationController();
        const oskit::CGRect bounds = root->view()->bounds();
        popover->sourceView = root->view().get();
        // The anchor is an empty rectangle, a single point halfway across and a quarter of the way
        // down: a 768 by 1024 view gives (384, 256).
        popover->sourceRect = oskit::CGRectMake(bounds.size.width * 0.5, bounds.size.height * 0.25, 0, 0);
        popover->permittedArrowDirections = oskit::UIPopoverPresentationController::kArrowDirectionAny;
    }
    root->presentViewController(sheet, true);
}

// The report follows straight after the request to share; it does not wait for the sheet or depend
// on what the player picks there.
void SocialShareHelper::inviteFriends()
{
    shareApp();
    NativeHelper::_handleInviteCompleted();
}

// The blank lines at the top leave room for the player's own words above the separator and the
// diagnostic lines.
std::string SocialShareHelper::mailBody(const std::string& account, const std::string& version,
                                        const std::string& model, double systemVersion)
{
    char os[64];
    // The %f format gives six decimals, so 17.5 reads "OS: IOS 17.500000".
    std::snprintf(os, sizeof(os), "%f", systemVersion);
    return "\n\n\n\n\n-----------\n\nUID: " + account + "\nVER: " + version + "\nDEV: " + model + "\nOS: IOS " + os;
}

void SocialShareHelper::help(const std::string& account)
{
    RootViewController* root = RootViewController::instance();
    // Without a mail account able to send, or without a root view, the request ends silently.
    if (!oskit::MFMailComposeViewController::canSendMail() || root == nullptr)
    {
        return;
    }
    const oskit::DeviceProfile& device = oskit::DeviceProfile::current();
    // Parsing stops at the second dot, so "17.5.1" becomes 17.5 and the patch number is not part
    // of the mail.
    const double systemVersion = static_cast<float>(std::strtod(device.systemVersion.c_str(), nullptr));
    auto composer = std::make_shared<oskit::MFMailComposeViewController>();
    composer->setMailComposeDelegate(this);
    composer->setTitle("Help");
    composer->setSubject(std::string("Quiblet") + " Help (iOS)");
    composer->setMessageBody(mailBody(account, infoText("CFBundleShortVersionString"), device.model, systemVersion),
                             false);
    composer->setToRecipients({ShellSettings::text("SupportName") + " <" + ShellSettings::text("SupportEmail") + ">"});
    root->presentViewController(composer, true);
}

// The composer does not close itself, so it is dismissed here whatever the result: sent, saved,
// cancelled or failed.
void SocialShareHelper::mailComposeControllerDidFinish(oskit::MFMailComposeViewController& controller,
                                                       oskit::MFMailComposeResult)
{
    controller.dismissViewControllerAnimated(true);
}

// The host goes in as given, unlike the query values, so the caller passes a bare host name
// without scheme or path.
std::string SocialShareHelper::userDataURL(const std::string& host, const std::string& idfa, const std::string& fbid,
                                           const std::string& package)
{
    // Each value is percent-encoded, so none can add or change a parameter of the query.
    return "https://" + host + "/?idfa=" + oskit::NSURLPercentEncodeComponent(idfa) +
           "&fbid=" + oskit::NSURLPercentEncodeComponent(fbid) +
           "&package=" + oskit::NSURLPercentEncodeComponent(package) + "&os=IOS";
}

void SocialShareHelper::requestUserData()
{
    // A missing advertising identifier or login does not stop the request; the placeholder text
    // takes its place in the query.
    const std::string idfa =
        oskit::ASIdentifierManager::sharedManager().advertisingIdentifier().value_or(kMissingIdentifier);
    const std::optional<oskit::SocialAccessToken> token = oskit::SocialNetwork::currentAccessToken();
    const std::string fbid = token ? token->userId : kMissingIdentifier;
    const std::optional<oskit::NSURL> endpoint = oskit::NSURL::URLWithString(ShellSettings::text("DataRequestEndpoint"));
    // Only the host of the configured endpoint is used. A text without a scheme usually parses
    // with no host, and is refused here too.
    if (!endpoint || endpoint->host().empty())
    {
        kite::log("SocialShareHelper: no data-request endpoint; the user-data page cannot open");
        return;
    }
    openURL(userDataURL(endpoint->host(), idfa, fbid, infoText("CFBundleIdentifier")));
}

// A held token is reported at once and no login is shown. In both paths the email argument is
// empty, although the login asks for that permission.
void SocialShareHelper::connectSocialAccount()
{
    if (const std::optional<oskit::SocialAccessToken> token = oskit::SocialNetwork::currentAccessToken())
    {
        NativeHelper::_handleLoginSuccess(token->userId, "");
        return;
    }
    // The callback captures nothing, so it can run after this method has returned.
    oskit::SocialNetwork::logIn({"public_profile", "email"}, RootViewController::instance(),
                                [](const oskit::SocialLoginResult& result) {
                                    if (result.failed || result.cancelled)
                                    {
                                        return;
                                    }
                                    // The user id comes from the current token, not from the login
                                    // result; if there is no token, the game gets no report.
                                    if (const auto token = oskit::SocialNetwork::currentAccessToken())
                                    {
                                        NativeHelper::_handleLoginSuccess(token->userId, "");
                                    }
                                });
}

void SocialShareHelper::shareSocialLink()
{
    oskit::SocialNetwork::showShareDialog(RootViewController::instance(), ShellSettings::text("ShareLink"), kShareText);
}

// The configured address must carry no query of its own, because the first parameter is joined
// with a question mark. Encoding keeps the spaces of the share text, and any ampersand in the
// link, from breaking up the query.
void SocialShareHelper::shareWebIntent()
{
    openURL(ShellSettings::text("ShareIntentURL") + "?text=" + oskit::NSURLPercentEncodeComponent(kShareText) +
            "&url=" + oskit::NSURLPercentEncodeComponent(ShellSettings::text("ShareLink")) +
            "&via=" + oskit::NSURLPercentEncodeComponent(ShellSettings::text("ShareIntentAttribution")));
}
