// A local notification: when it fires (wall-clock seconds since 1970), its alert text, the icon badge it
// sets, its sound and its user information.
#pragma once

#include "oskit/foundation/NSObject.h"

#include <string>

namespace oskit
{
extern const std::string UILocalNotificationDefaultSoundName;

struct UILocalNotification
{
    double fireDate = 0;
    // The time zone the fire date is read in; empty for the device's default.
    std::string timeZone;
    std::string alertBody;
    long applicationIconBadgeNumber = 0;
    std::string soundName;
    NSDictionary userInfo;

    bool operator==(const UILocalNotification& other) const;
    bool operator!=(const UILocalNotification& other) const { return !(*this == other); }
    // As a property-list dictionary and back (false for a dictionary that is not one).
    NSDictionary toDictionary() const;
    static bool fromDictionary(const NSDictionary& dictionary, UILocalNotification& notification);
};
} // namespace oskit
