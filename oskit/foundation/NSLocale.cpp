// Locale identifiers and the device's language preferences.
#include "oskit/foundation/NSLocale.h"

#include "oskit/foundation/DeviceProfile.h"

#include <cctype>

namespace oskit
{
// Reads language settings from the device profile and splits locale identifiers into their parts.
// componentsFromLocaleIdentifier does the parsing; languageCode and countryCode run it again on
// the stored identifier at each call and pick one entry from its map. The constructor accepts any
// text, so a malformed identifier shows up only as missing components.
const std::string NSLocaleLanguageCode = "kCFLocaleLanguageCodeKey";
const std::string NSLocaleScriptCode = "kCFLocaleScriptCodeKey";
const std::string NSLocaleCountryCode = "kCFLocaleCountryCodeKey";

namespace
{
bool allOf(const std::string& text, int (*test)(int))
{
    // unsigned char keeps bytes above 127 from turning into negative values, which the ctype
    // functions do not accept.
    for (unsigned char c : text)
    {
        if (!test(c))
        {
            return false;
        }
    }
    // Without this test empty text would pass, as the loop finds nothing to reject.
    return !text.empty();
}
} // namespace

std::vector<std::string> NSLocale::preferredLanguages()
{
    return DeviceProfile::current().preferredLanguages;
}

NSLocale NSLocale::currentLocale()
{
    return NSLocale(DeviceProfile::current().localeIdentifier);
}

std::map<std::string, std::string> NSLocale::componentsFromLocaleIdentifier(const std::string& identifier)
{
    // Keywords ("@calendar=...") and encodings (".UTF-8") are not components.
    const std::string body = identifier.substr(0, identifier.find_first_of("@."));
    std::vector<std::string> parts;
    size_t start = 0;
    // With <= even an empty body yields one empty part, and a trailing separator yields an empty
    // last one; neither passes the checks below.
    while (start <= body.size())
    {
        size_t end = body.find_first_of("-_", start);
        if (end == std::string::npos)
        {
            end = body.size();
        }
        parts.push_back(body.substr(start, end - start));
        start = end + 1;
    }

    std::map<std::string, std::string> components;
    if (parts.empty() || parts[0].size() < 2 || parts[0].size() > 3 || !allOf(parts[0], std::isalpha))
    {
        return components;
    }
    std::string language = parts[0];
    for (char& c : language)
    {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    components[NSLocaleLanguageCode] = language;

    size_t next = 1;
    // The script may be absent, so next moves on only when one was found: the region is parts[2]
    // in "zh-Hans-CN" but parts[1] in "pt_BR".
    if (next < parts.size() && parts[next].size() == 4 && allOf(parts[next], std::isalpha))
    {
        std::string script = parts[next];
        for (size_t i = 0; i < script.size(); ++i)
        {
            const unsigned char c = static_cast<unsigned char>(script[i]);
            script[i] = static_cast<char>(i == 0 ? std::toupper(c) : std::tolower(c));
        }
        components[NSLocaleScriptCode] = script;
        ++next;
    }
    // Just this one part is tried as a region and later ones are ignored: "en_US_POSIX" gives "en"
    // and "US". Three digits are accepted too, as in "es_419".
    if (next < parts.size())
    {
        std::string region = parts[next];
        if ((region.size() == 2 && allOf(region, std::isalpha)) ||
            (region.size() == 3 && allOf(region, std::isdigit)))
        {
            for (char& c : region)
            {
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
            components[NSLocaleCountryCode] = region;
        }
    }
    return components;
}

std::string NSLocale::languageCode() const
{
    const auto components = componentsFromLocaleIdentifier(_identifier);
    const auto it = components.find(NSLocaleLanguageCode);
    // A missing language gives an empty string, where countryCode gives nullopt.
    return it != components.end() ? it->second : std::string();
}

std::optional<std::string> NSLocale::countryCode() const
{
    const auto components = componentsFromLocaleIdentifier(_identifier);
    const auto it = components.find(NSLocaleCountryCode);
    if (it == components.end())
    {
        return std::nullopt;
    }
    return it->second;
}
} // namespace oskit
