// The attribution service stand-in: configured with an application token and an environment, the
// launch report, events by token, ad-revenue records, the tracking-authorisation prompt (answered
// "denied", on the main run loop) and the device's attribution id (none here). Every call and callback
// is recorded; the application token is not (only that the service was configured).
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace oskit
{
enum class TrackingAuthorizationStatus
{
    NotDetermined = 0,
    Restricted = 1,
    Denied = 2,
    Authorized = 3,
};

struct AttributionAdRevenue
{
    std::string source;
    double revenue = 0;
    std::string currency;
    std::string adNetwork;
    std::string adUnit;
    std::string placement;
};

class AttributionService
{
public:
    static const char* const kEnvironmentProduction;
    static const char* const kEnvironmentSandbox;

    static void configure(const std::string& appToken, const std::string& environment);
    static bool isConfigured();
    static void trackLaunch();
    static void trackEvent(const std::string& eventToken);
    static void trackAdRevenue(const AttributionAdRevenue& revenue);
    static void requestTrackingAuthorization(std::function<void(TrackingAuthorizationStatus)> completion);
    // The device's attribution id; none until the service has made one (never, here).
    static std::optional<std::string> deviceId();
    static void reset();
};
} // namespace oskit
