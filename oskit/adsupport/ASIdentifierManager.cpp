// No advertising identifier.
#include "oskit/adsupport/ASIdentifierManager.h"

#include "oskit/services/ServiceEventLog.h"

namespace oskit
{
// Hands out one shared manager whose identifier query never yields a value and leaves a record in
// the service event log each time.
ASIdentifierManager& ASIdentifierManager::sharedManager()
{
    static ASIdentifierManager manager;
    return manager;
}

std::optional<std::string> ASIdentifierManager::advertisingIdentifier() const
{
    ServiceEventLog::record("adsupport", "advertisingIdentifier", {{"available", "false"}});
    return std::nullopt;
}
} // namespace oskit
