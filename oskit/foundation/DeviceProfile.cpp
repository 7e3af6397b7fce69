// The current device profile and its defaults from the environment's locale.
#include "oskit/foundation/DeviceProfile.h"

#include <cstdlib>

namespace oskit
{
namespace
{
// Derives the languages and locale identifier of the process-wide profile from POSIX locale
// variables. The first call of current() runs fromEnvironment() and keeps the result, so later
// changes to the environment don't reach it; setCurrent() overwrites that same object. A locale
// name first becomes a hyphenated tag, and the struct's defaults stay in force where no usable
// name is found.
const char* environment(const char* name)
{
    const char* value = std::getenv(name);
    // An empty variable counts as unset, so an empty LC_ALL falls through to LC_MESSAGES and then
    // LANG.
    return value != nullptr && *value != '\0' ? value : nullptr;
}
} // namespace

DeviceProfile& DeviceProfile::current()
{
    static DeviceProfile profile = fromEnvironment();
    return profile;
}

void DeviceProfile::setCurrent(const DeviceProfile& profile)
{
    current() = profile;
}

std::string DeviceProfile::languageTagFromPosixLocale(const std::string& posixLocale)
{
    std::string tag = posixLocale.substr(0, posixLocale.find_first_of(".@"));
    if (tag.empty() || tag == "C" || tag == "POSIX")
    {
        return {};
    }
    for (char& c : tag)
    {
        if (c == '_')
        {
            c = '-';
        }
    }
    return tag;
}

DeviceProfile DeviceProfile::fromEnvironment()
{
    DeviceProfile profile;
    // The locale that decides messages, as the C library picks it.
    const char* locale = environment("LC_ALL");
    if (locale == nullptr)
    {
        locale = environment("LC_MESSAGES");
    }
    if (locale == nullptr)
    {
        locale = environment("LANG");
    }
    std::vector<std::string> languages;
    // LANGUAGE is a preference list ("fr:en"), honoured unless the locale is C, as gettext does.
    const std::string primary = locale != nullptr ? languageTagFromPosixLocale(locale) : std::string();
    if (const char* list = environment("LANGUAGE"); list != nullptr && !primary.empty())
    {
        std::string entries = list;
        size_t start = 0;
        while (start <= entries.size())
        {
            size_t end = entries.find(':', start);
            if (end == std::string::npos)
            {
                end = entries.size();
            }
            std::string tag = languageTagFromPosixLocale(entries.substr(start, end - start));
            if (!tag.empty())
            {
                languages.push_back(tag);
            }
            // For "fr:en" start goes 0, 3, 6 and the loop ends; empty entries, as in "fr::en",
            // yield empty tags and are dropped.
            start = end + 1;
        }
    }
    if (languages.empty() && !primary.empty())
    {
        languages.push_back(primary);
    }
    if (!languages.empty())
    {
        profile.preferredLanguages = languages;
    }
    // The identifier follows the locale, not the list: LANG=de_DE.UTF-8 with LANGUAGE=fr:en gives
    // languages fr and en but the identifier de_DE.
    if (!primary.empty())
    {
        std::string identifier = primary;
        for (char& c : identifier)
        {
            if (c == '-')
            {
                c = '_';
            }
        }
        profile.localeIdentifier = identifier;
    }
    return profile;
}
} // namespace oskit
