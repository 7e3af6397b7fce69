// The maker's service addresses from the bundle.
#include "game/ServiceSettings.h"

#include "kite/core/Log.h"
#include "kite/core/base/Value.h"
#include "kite/core/files/FileUtils.h"
#include "kite/platform/ios/Application.h"

// Hands out text entries of a bundled property list and opens one of them as a web page. The
// getters go through read, which logs a failed lookup and returns an empty string, so callers need
// to test only for emptiness.
std::string ServiceSettings::developerPageURL()
{
    return read(kDeveloperPageKey);
}

std::string ServiceSettings::supportEmail()
{
    return read(kSupportEmailKey);
}

std::string ServiceSettings::dataRequestEndpoint()
{
    std::string endpoint = read(kDataRequestEndpointKey);
    static const std::string kScheme = "https://";
    if (endpoint.empty())
    {
        return endpoint;
    }
    if (endpoint.size() <= kScheme.size() || endpoint.compare(0, kScheme.size(), kScheme) != 0)
    {
        kite::log("ServiceSettings: \"%s\" is not an https address; the privacy pages stay empty",
                  endpoint.c_str());
        return std::string();
    }
    while (!endpoint.empty() && endpoint.back() == '/')
    {
        endpoint.pop_back();
    }
    return endpoint;
}

std::string ServiceSettings::read(const char* key)
{
    // Read on each use: the two callers run on taps and dialog openings, and the file is tiny.
    const kite::ValueMap values = kite::FileUtils::getInstance()->getValueMapFromFile(kFileName);
    const auto found = values.find(key);
    // The order matters: the iterator is tested before it is used, and the type before the text is
    // read.
    if (found == values.end() || found->second.getType() != kite::Value::Type::STRING ||
        found->second.asString().empty())
    {
        kite::log("ServiceSettings: \"%s\" has no text under \"%s\"", kFileName, key);
        return std::string();
    }
    return found->second.asString();
}

void ServiceSettings::openDeveloperPage()
{
    const std::string url = developerPageURL();
    kite::Application* application = kite::Application::getInstance();
    if (url.empty() || application == nullptr)
    {
        // When the address is missing, read has already logged the key, so two lines appear.
        kite::log("ServiceSettings: the developer page cannot be opened here");
        return;
    }
    application->openURL(url);
}
