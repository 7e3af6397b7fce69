// The advertising identifier: there is none here (tracking is never authorised); each query recorded.
#pragma once

#include <optional>
#include <string>

namespace oskit
{
class ASIdentifierManager
{
public:
    static ASIdentifierManager& sharedManager();
    // The identifier's UUID text; none when advertising tracking is unavailable.
    std::optional<std::string> advertisingIdentifier() const;
    bool isAdvertisingTrackingEnabled() const { return false; }
};
} // namespace oskit
