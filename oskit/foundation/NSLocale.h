// Locales: the user's preferred languages, the current locale and its region, and the parser that
// splits a locale identifier ("zh-Hans-CN", "pt_BR") into its language, script and region.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace oskit
{
// Keys of componentsFromLocaleIdentifier's result.
extern const std::string NSLocaleLanguageCode;
extern const std::string NSLocaleScriptCode;
extern const std::string NSLocaleCountryCode;

class NSLocale
{
public:
    // The device's preferred languages, most preferred first.
    static std::vector<std::string> preferredLanguages();
    static NSLocale currentLocale();
    // Language (lower case, 2 or 3 letters), script (title case, 4 letters) and region (2 letters upper
    // case, or 3 digits). Parts that are absent or malformed are left out; an identifier that does not
    // start with a language gives an empty map.
    static std::map<std::string, std::string> componentsFromLocaleIdentifier(const std::string& identifier);

    explicit NSLocale(std::string identifier) : _identifier(std::move(identifier)) {}
    const std::string& localeIdentifier() const { return _identifier; }
    std::string languageCode() const;
    // The region ("FR"); none when the identifier has no region.
    std::optional<std::string> countryCode() const;

private:
    std::string _identifier;
};
} // namespace oskit
