// Reading the shell's build settings.
#include "app/ShellSettings.h"

#include "kite/core/Log.h"
#include "oskit/foundation/NSBundle.h"
#include "oskit/foundation/NSPropertyListSerialization.h"

#include <optional>

namespace
{
// Looks up build settings in the bundle's Services.plist and turns a missing or mistyped value
// into an empty text. The file is read and parsed anew for each lookup, with nothing cached, so
// frequent callers pay for file access every time. A file that cannot be read, or whose root is
// not a dictionary, counts as having no settings at all.
std::optional<oskit::NSObject> readSettings()
{
    const std::string path = oskit::NSBundle::mainBundle().resourcePath() + "/Services.plist";
    std::string error;
    std::optional<oskit::NSObject> settings = oskit::NSPropertyListSerialization::propertyListWithContentsOfFile(path, &error);
    if (!settings || !settings->isDictionary())
    {
        kite::log("ShellSettings: Services.plist is not a dictionary (%s); the services get no keys", error.c_str());
        return std::nullopt;
    }
    return settings;
}
} // namespace

std::string ShellSettings::text(const char* key)
{
    const std::optional<oskit::NSObject> settings = readSettings();
    // The pointer is used only while the local settings object lives; the caller gets its own copy
    // of the text.
    const oskit::NSObject* value = settings ? settings->objectForKey(key) : nullptr;
    if (value == nullptr || !value->isString())
    {
        kite::log("ShellSettings: Services.plist has no text %s", key);
        return std::string();
    }
    return value->string();
}

std::string ShellSettings::attributionToken(const std::string& eventName)
{
    const std::optional<oskit::NSObject> settings = readSettings();
    const oskit::NSObject* tokens = settings ? settings->objectForKey("AttributionEventTokens") : nullptr;
    const oskit::NSObject* token = tokens != nullptr ? tokens->objectForKey(eventName) : nullptr;
    // Unlike text(), a name without a token adds no log line, since many events may have none.
    return token != nullptr && token->isString() ? token->string() : std::string();
}
