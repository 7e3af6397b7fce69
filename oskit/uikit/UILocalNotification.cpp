// Local notifications as property-list dictionaries, for the file that keeps them.
#include "oskit/uikit/UILocalNotification.h"

namespace oskit
{
// Turns a notification into a dictionary and back, and compares two of them field by field.
// toDictionary writes every key, while fromDictionary insists only on a numeric fireDate and takes
// the other entries when they have the expected type. The key strings and value types must agree
// between the two, and a new field has to be added to both and to the equality test.
const std::string UILocalNotificationDefaultSoundName = "UILocalNotificationDefaultSoundName";

bool UILocalNotification::operator==(const UILocalNotification& other) const
{
    // The fire date is compared exactly, so two notifications a fraction of a second apart are
    // different.
    return fireDate == other.fireDate && timeZone == other.timeZone && alertBody == other.alertBody &&
           applicationIconBadgeNumber == other.applicationIconBadgeNumber && soundName == other.soundName &&
           userInfo == other.userInfo;
}

NSDictionary UILocalNotification::toDictionary() const
{
    NSDictionary dictionary;
    dictionary["fireDate"] = NSNumber::numberWithDouble(fireDate);
    dictionary["timeZone"] = timeZone;
    dictionary["alertBody"] = alertBody;
    dictionary["applicationIconBadgeNumber"] = NSNumber::numberWithLongLong(applicationIconBadgeNumber);
    dictionary["soundName"] = soundName;
    dictionary["userInfo"] = userInfo;
    return dictionary;
}

bool UILocalNotification::fromDictionary(const NSDictionary& dictionary, UILocalNotification& notification)
{
    // The pointer refers into the dictionary itself, and is null when the key is absent.
    const auto get = [&dictionary](const char* key) -> const NSObject* {
        const auto found = dictionary.find(key);
        return found == dictionary.end() ? nullptr : &found->second;
    };
    const NSObject* date = get("fireDate");
    // Fails before the output is touched, so the caller's notification keeps its old contents when
    // false is returned.
    if (date == nullptr || !date->isNumber())
    {
        return false;
    }
    // Starts from a fresh value, so an entry that is missing or of the wrong type leaves the field
    // at its default and not at what the caller's object held before.
    notification = UILocalNotification();
    notification.fireDate = date->number().doubleValue();
    if (const NSObject* zone = get("timeZone"); zone != nullptr && zone->isString())
    {
        notification.timeZone = zone->string();
    }
    if (const NSObject* body = get("alertBody"); body != nullptr && body->isString())
    {
        notification.alertBody = body->string();
    }
    if (const NSObject* badge = get("applicationIconBadgeNumber"); badge != nullptr && badge->isNumber())
    {
        notification.applicationIconBadgeNumber = badge->number().intValue();
    }
    if (const NSObject* sound = get("soundName"); sound != nullptr && sound->isString())
    {
        notification.soundName = sound->string();
    }
    if (const NSObject* info = get("userInfo"); info != nullptr && info->isDictionary())
    {
        notification.userInfo = info->dictionary();
    }
    return true;
}
} // namespace oskit
