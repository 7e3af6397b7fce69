// Registered URL protocols: a host-keyed table of handlers, guarded for use from any thread.
#include "oskit/foundation/NSURLProtocol.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

namespace oskit
{
namespace
{
std::mutex& registryMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<std::string, NSURLProtocol::Handler>& registry()
{
    static std::map<std::string, NSURLProtocol::Handler> handlers;
    return handlers;
}

std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}
} // namespace

void NSURLProtocol::registerHost(const std::string& host, Handler handler)
{
    std::lock_guard<std::mutex> lock(registryMutex());
    registry()[lowerCase(host)] = std::move(handler);
}

void NSURLProtocol::unregisterHost(const std::string& host)
{
    std::lock_guard<std::mutex> lock(registryMutex());
    registry().erase(lowerCase(host));
}

void NSURLProtocol::unregisterAll()
{
    std::lock_guard<std::mutex> lock(registryMutex());
    registry().clear();
}

std::optional<NSURLProtocol::Handler> NSURLProtocol::handlerForRequest(const NSURLRequest& request)
{
    if (!request.URL() || request.URL()->host().empty())
    {
        return std::nullopt;
    }
    std::lock_guard<std::mutex> lock(registryMutex());
    auto found = registry().find(lowerCase(request.URL()->host()));
    if (found == registry().end())
    {
        return std::nullopt;
    }
    return found->second;
}
} // namespace oskit
