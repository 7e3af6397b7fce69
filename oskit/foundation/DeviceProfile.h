// The device the program pretends to run on: its screen (size in points, scale), idiom, system version,
// safe-area insets, preferred languages and region. The backends fill in the screen; languages and
// region come from the environment's locale (LANGUAGE, LC_ALL, LC_MESSAGES, LANG); tests set any field.
#pragma once

#include <string>
#include <vector>

namespace oskit
{
struct DeviceProfile
{
    enum class Idiom
    {
        // The device cannot tell.
        Unspecified = -1,
        Phone = 0,
        Pad = 1,
        TV = 2,
    };

    struct Insets
    {
        double top = 0;
        double left = 0;
        double bottom = 0;
        double right = 0;
    };

    // The portrait screen in points, and pixels per point.
    double screenWidth = 400;
    double screenHeight = 640;
    double scale = 1;
    Idiom idiom = Idiom::Phone;
    std::string model = "iPhone";
    std::string systemName = "iOS";
    std::string systemVersion = "15.6";
    Insets safeAreaInsets;
    // Height in points of the on-screen keyboard, which rises from the screen's bottom edge; 0 for a
    // hardware keyboard (the desktop's).
    double keyboardHeight = 0;
    // BCP 47 tags, most preferred first ("fr-FR", "zh-Hans-CN").
    std::vector<std::string> preferredLanguages{"en-US"};
    // The current locale ("en_US"): its region is the device region.
    std::string localeIdentifier = "en_US";

    // The profile in force; starts as fromEnvironment().
    static DeviceProfile& current();
    static void setCurrent(const DeviceProfile& profile);
    // The default profile with languages and locale taken from the environment. "C", "POSIX" and an
    // unset locale give "en-US".
    static DeviceProfile fromEnvironment();
    // "fr_FR.UTF-8@euro" -> "fr-FR"; empty for "C", "POSIX" or empty text.
    static std::string languageTagFromPosixLocale(const std::string& posixLocale);
};
} // namespace oskit
