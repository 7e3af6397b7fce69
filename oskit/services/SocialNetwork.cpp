// The social network: recorded, never logged in.
#include "oskit/services/SocialNetwork.h"

#include "oskit/foundation/NSOperationQueue.h"
#include "oskit/services/ServiceEventLog.h"

namespace oskit
{
namespace
{
bool s_advertiserTracking = false;
}

void SocialNetwork::setAdvertiserTrackingEnabled(bool enabled)
{
    s_advertiserTracking = enabled;
    ServiceEventLog::record("social", "setAdvertiserTrackingEnabled", {{"enabled", enabled ? "true" : "false"}});
}

bool SocialNetwork::advertiserTrackingEnabled()
{
    return s_advertiserTracking;
}

std::optional<SocialAccessToken> SocialNetwork::currentAccessToken()
{
    // Does not depend on logIn(), whose only outcome is a cancelled login.
    return std::nullopt;
}

void SocialNetwork::logIn(const std::vector<std::string>& permissions, UIViewController*,
                          std::function<void(const SocialLoginResult&)> completion)
{
    std::string joined;
    for (const std::string& permission : permissions)
    {
        // The comma is added only once there is text before it, so "a" and "b" give "a,b" and an
        // empty list gives an empty string.
        joined += (joined.empty() ? "" : ",") + permission;
    }
    ServiceEventLog::record("social", "logIn", {{"permissions", joined}});
    // Queued instead of called directly, so logIn() has returned to a caller on the main thread
    // before the completion runs. The end of the login is recorded even when there is no
    // completion to call.
    dispatch_async(dispatch_get_main_queue(), [completion = std::move(completion)] {
        ServiceEventLog::record("social", "logInFinished", {{"result", "cancelled"}});
        if (completion)
        {
            SocialLoginResult result;
            result.cancelled = true;
            completion(result);
        }
    });
}

void SocialNetwork::showShareDialog(UIViewController*, const std::string& link, const std::string& quote)
{
    ServiceEventLog::record("social", "showShareDialog", {{"link", link}, {"quote", quote}});
}

void SocialNetwork::reset()
{
    // Only the flag goes back to its default; recorded events stay in the log.
    s_advertiserTracking = false;
}
} // namespace oskit
