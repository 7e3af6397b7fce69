// The sharing object: the share sheet with the game's share text and link, invites (reported to the
// game at once), the support mail with the player's diagnostic data, the user-data request page with
// the device's identifiers, and the social-network login and share variants that only deep links reach.
#pragma once

#include "oskit/messageui/MFMailComposeViewController.h"

#include <string>

class SocialShareHelper : public oskit::MFMailComposeViewControllerDelegate
{
public:
    static constexpr const char* kShareText = "Check out this awesome new app! Quiblet on the App Store!";
    static constexpr const char* kMissingIdentifier = "NOT_AVAILABLE";

    static SocialShareHelper* instance();

    void configure() {}
    void shareApp();
    void inviteFriends();
    void help(const std::string& account);
    void requestUserData();
    void connectSocialAccount();
    void shareSocialLink();
    void shareWebIntent();

    // The support mail's body for these values.
    static std::string mailBody(const std::string& account, const std::string& version, const std::string& model,
                                double systemVersion);
    // The user-data page's address for these values (each percent-encoded into the query).
    static std::string userDataURL(const std::string& host, const std::string& idfa, const std::string& fbid,
                                   const std::string& package);

    void mailComposeControllerDidFinish(oskit::MFMailComposeViewController& controller,
                                        oskit::MFMailComposeResult result) override;
};
