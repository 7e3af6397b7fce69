// The maker's service addresses that the game shows or opens, read once from the bundle's
// "Services.plist": the developer page in the application store and the support e-mail address.
#pragma once

#include <string>

class ServiceSettings
{
public:
    static constexpr const char* kFileName = "Services.plist";
    static constexpr const char* kDeveloperPageKey = "DeveloperPageURL";
    static constexpr const char* kSupportEmailKey = "SupportEmail";

    // The store page of the maker's other apps; empty, with a log line, when the file lacks it.
    static std::string developerPageURL();
    // The address the help dialog shows; empty, with a log line, when the file lacks it.
    static std::string supportEmail();

    // Opens the developer page with the system; a missing address or application is logged.
    static void openDeveloperPage();

private:
    static std::string read(const char* key);
};
