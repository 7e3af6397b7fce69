// Analytics: every call recorded.
#include "oskit/services/AnalyticsService.h"

#include "oskit/services/ServiceEventLog.h"

namespace oskit
{
namespace
{
// Keeps one process-wide flag and records configure() and logEvent() in ServiceEventLog; logging
// does not check the flag, so events before configuration are recorded too.
bool s_configured = false;
}

void AnalyticsService::configure()
{
    s_configured = true;
    ServiceEventLog::record("analytics", "configure");
}

bool AnalyticsService::isConfigured()
{
    return s_configured;
}

void AnalyticsService::logEvent(const std::string& name, const NSDictionary& parameters)
{
    std::vector<std::pair<std::string, std::string>> fields{{"name", name}};
    for (const auto& [key, value] : parameters)
    {
        // A value that is not a string keeps its key but is recorded as empty.
        fields.emplace_back(key, value.isString() ? value.string() : std::string());
    }
    ServiceEventLog::record("analytics", "logEvent", std::move(fields));
}

void AnalyticsService::reset()
{
    s_configured = false;
}
} // namespace oskit
