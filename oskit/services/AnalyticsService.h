// The analytics service stand-in: configured once, then named events with parameters, each recorded.
#pragma once

#include "oskit/foundation/NSObject.h"

#include <string>

namespace oskit
{
class AnalyticsService
{
public:
    // The one-call default configuration.
    static void configure();
    static bool isConfigured();
    static void logEvent(const std::string& name, const NSDictionary& parameters);
    // Forgets the configuration (tests launch many applications in one process).
    static void reset();
};
} // namespace oskit
