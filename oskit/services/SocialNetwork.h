// The social-network service stand-in: the advertiser-tracking flag, the current access token (nobody
// is ever logged in here), a login that ends cancelled on the main run loop, and the share dialog.
// Every call and callback is recorded.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace oskit
{
class UIViewController;

struct SocialAccessToken
{
    std::string userId;
};

struct SocialLoginResult
{
    bool failed = false;
    bool cancelled = false;
};

class SocialNetwork
{
public:
    static void setAdvertiserTrackingEnabled(bool enabled);
    static bool advertiserTrackingEnabled();
    static std::optional<SocialAccessToken> currentAccessToken();
    static void logIn(const std::vector<std::string>& permissions, UIViewController* from,
                      std::function<void(const SocialLoginResult&)> completion);
    static void showShareDialog(UIViewController* from, const std::string& link, const std::string& quote);
    static void reset();
};
} // namespace oskit
