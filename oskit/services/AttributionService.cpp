// Attribution: every call recorded, the tracking prompt answered "denied".
#include "oskit/services/AttributionService.h"

#include "oskit/foundation/NSOperationQueue.h"
#include "oskit/services/ServiceEventLog.h"

namespace oskit
{
// Turns attribution calls into ServiceEventLog records and keeps one process-wide flag telling
// whether configure() last got a token. The tracking calls do not check that flag, so they are
// recorded without configuration too. Only the authorization request calls back, later and on the
// main queue.
const char* const AttributionService::kEnvironmentProduction = "production";
const char* const AttributionService::kEnvironmentSandbox = "sandbox";

namespace
{
bool s_configured = false;
}

void AttributionService::configure(const std::string& appToken, const std::string& environment)
{
    // Configuring again with an empty token clears the flag. The record says only whether a token
    // was given.
    s_configured = !appToken.empty();
    ServiceEventLog::record("attribution", "configure",
                            {{"environment", environment}, {"hasAppToken", appToken.empty() ? "false" : "true"}});
}

bool AttributionService::isConfigured()
{
    return s_configured;
}

void AttributionService::trackLaunch()
{
    ServiceEventLog::record("attribution", "launch");
}

void AttributionService::trackEvent(const std::string& eventToken)
{
    ServiceEventLog::record("attribution", "event", {{"token", eventToken}});
}

void AttributionService::trackAdRevenue(const AttributionAdRevenue& revenue)
{
    ServiceEventLog::record("attribution", "adRevenue",
                            {{"source", revenue.source},
                             {"revenue", std::to_string(revenue.revenue)},
                             {"currency", revenue.currency},
                             {"adNetwork", revenue.adNetwork},
                             {"adUnit", revenue.adUnit},
                             {"placement", revenue.placement}});
}

void AttributionService::requestTrackingAuthorization(std::function<void(TrackingAuthorizationStatus)> completion)
{
    ServiceEventLog::record("attribution", "requestTrackingAuthorization");
    // Queued even when the caller is already on the main thread, so the completion does not run
    // inside this call. The block owns the moved completion until then.
    dispatch_async(dispatch_get_main_queue(), [completion = std::move(completion)] {
        ServiceEventLog::record("attribution", "trackingAuthorization", {{"status", "denied"}});
        if (completion)
        {
            completion(TrackingAuthorizationStatus::Denied);
        }
    });
}

// There is no id in any state, configured or not, so callers must handle its absence.
std::optional<std::string> AttributionService::deviceId()
{
    return std::nullopt;
}

void AttributionService::reset()
{
    s_configured = false;
}
} // namespace oskit
