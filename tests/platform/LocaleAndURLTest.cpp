// Locale identifiers split into their parts, the device profile's languages from the environment, and
// which texts make URLs.
#include "oskit/foundation/DeviceProfile.h"
#include "oskit/foundation/NSLocale.h"
#include "oskit/foundation/NSURL.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

namespace
{
using oskit::NSLocale;
using oskit::NSLocaleCountryCode;
using oskit::NSLocaleLanguageCode;
using oskit::NSLocaleScriptCode;
using Components = std::map<std::string, std::string>;

TEST(LocaleTest, IdentifiersSplitIntoLanguageScriptAndRegion)
{
    // Both "-" and "_" separate the parts. The region may be three digits, as in "es-419", and a
    // four-letter part between language and region is the script. Case is normalised and anything
    // from "@" on is dropped, so "FR-fr@calendar=gregorian" gives "fr" and "FR". Text with no
    // usable language gives an empty map.
    const struct
    {
        const char* identifier;
        Components expected;
    } cases[] = {
        {"pt-BR", {{NSLocaleLanguageCode, "pt"}, {NSLocaleCountryCode, "BR"}}},
        {"zh-Hans-CN",
         {{NSLocaleLanguageCode, "zh"}, {NSLocaleScriptCode, "Hans"}, {NSLocaleCountryCode, "CN"}}},
        {"en_GB", {{NSLocaleLanguageCode, "en"}, {NSLocaleCountryCode, "GB"}}},
        {"nb-NO", {{NSLocaleLanguageCode, "nb"}, {NSLocaleCountryCode, "NO"}}},
        {"no", {{NSLocaleLanguageCode, "no"}}},
        {"haw-US", {{NSLocaleLanguageCode, "haw"}, {NSLocaleCountryCode, "US"}}},
        {"es-419", {{NSLocaleLanguageCode, "es"}, {NSLocaleCountryCode, "419"}}},
        {"FR-fr@calendar=gregorian", {{NSLocaleLanguageCode, "fr"}, {NSLocaleCountryCode, "FR"}}},
        {"", {}},
        {"x", {}},
        {"1234", {}},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(NSLocale::componentsFromLocaleIdentifier(c.identifier), c.expected) << c.identifier;
    }
    EXPECT_EQ(NSLocale("de_AT").countryCode(), "AT");
    // A missing region is nullopt and not an empty string, so callers can tell the two apart.
    EXPECT_EQ(NSLocale("de").countryCode(), std::nullopt);
}

TEST(LocaleTest, ProfileLanguagesComeFromTheEnvironmentLocale)
{
    // The encoding after "." and the modifier after "@" are cut off, and "_" becomes "-".
    EXPECT_EQ(oskit::DeviceProfile::languageTagFromPosixLocale("fr_FR.UTF-8@euro"), "fr-FR");
    EXPECT_EQ(oskit::DeviceProfile::languageTagFromPosixLocale("C"), "");
    EXPECT_EQ(oskit::DeviceProfile::languageTagFromPosixLocale("POSIX"), "");

    setenv("LC_ALL", "de_DE.UTF-8", 1);
    // LANGUAGE is a colon-separated list in order of preference. It supplies the languages, while
    // LC_ALL supplies the locale identifier, which keeps its underscore.
    setenv("LANGUAGE", "de:en_GB", 1);
    oskit::DeviceProfile profile = oskit::DeviceProfile::fromEnvironment();
    EXPECT_EQ(profile.preferredLanguages, (std::vector<std::string>{"de", "en-GB"}));
    EXPECT_EQ(profile.localeIdentifier, "de_DE");

    // The C locale says nothing of the user: the device default stands, and LANGUAGE is ignored.
    setenv("LC_ALL", "C", 1);
    profile = oskit::DeviceProfile::fromEnvironment();
    EXPECT_EQ(profile.preferredLanguages, (std::vector<std::string>{"en-US"}));
    EXPECT_EQ(profile.localeIdentifier, "en_US");
    unsetenv("LANGUAGE");
}

TEST(URLTest, OnlyWellFormedTextMakesAURL)
{
    // The scheme is lower-cased but the host keeps its case. User name, port and the brackets of
    // an IPv6 address are not part of the host. A relative path is valid with both parts empty.
    // Refused are empty text, spaces, angle brackets, a "%" without two hex digits, a second "#",
    // a scheme that starts with a digit, and raw non-ASCII bytes.
    const struct
    {
        const char* text;
        bool valid;
        const char* scheme;
        const char* host;
    } cases[] = {
        {"https://example.com/a?b=c#d", true, "https", "example.com"},
        {"HTTP://user@Example.com:8080/x", true, "http", "Example.com"},
        {"mailto:someone@example.com", true, "mailto", ""},
        {"qblt://daily", true, "qblt", "daily"},
        {"relative/path", true, "", ""},
        {"http://[::1]:80/", true, "http", "::1"},
        {"https://example.com/a%20b", true, "https", "example.com"},
        {"", false, "", ""},
        {"https://exa mple.com", false, "", ""},
        {"https://example.com/<script>", false, "", ""},
        {"https://example.com/%zz", false, "", ""},
        {"https://example.com/%2", false, "", ""},
        {"https://example.com/#a#b", false, "", ""},
        {"1http://example.com", false, "", ""},
        {"https://example.com/\xC3\xA9", false, "", ""},
    };
    for (const auto& c : cases)
    {
        const auto url = oskit::NSURL::URLWithString(c.text);
        ASSERT_EQ(url.has_value(), c.valid) << c.text;
        // Only valid rows have parts to compare, so the empty scheme and host in the refused rows
        // are never looked at.
        if (url)
        {
            EXPECT_EQ(url->scheme(), c.scheme) << c.text;
            EXPECT_EQ(url->host(), c.host) << c.text;
        }
    }
}
} // namespace
