// The maker's service addresses that the game shows or opens, read from the bundle's "Services.plist":
// the developer page in the application store, the support e-mail address and the data-request service
// that serves the terms and ad-consent pages.
#pragma once

#include <string>

class ServiceSettings
{
public:
    static constexpr const char* kFileName = "Services.plist";
    static constexpr const char* kDeveloperPageKey = "DeveloperPageURL";
    static constexpr const char* kSupportEmailKey = "SupportEmail";
    static constexpr const char* kDataRequestEndpointKey = "DataRequestEndpoint";

    // The store page of the maker's other apps; empty, with a log line, when the file lacks it.
    static std::string developerPageURL();
    // The address the help dialog shows; empty, with a log line, when the file lacks it.
    static std::string supportEmail();
    // The data-request service's address, without a trailing "/"; empty, with a log line, when the file
    // lacks it or it is not an https address (the pages hold the player's consent, so never in the clear).
    static std::string dataRequestEndpoint();

    // Opens the developer page with the system; a missing address or application is logged.
    static void openDeveloperPage();

private:
    static std::string read(const char* key);
};
