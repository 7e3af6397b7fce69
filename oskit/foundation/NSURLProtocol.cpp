// Registered URL protocols: a table of handlers by scheme, host and port, guarded for use from any thread.
#include "oskit/foundation/NSURLProtocol.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <map>
#include <mutex>
#include <tuple>

namespace oskit
{
namespace
{
// A static inside a function is built on first use, so handlers can be registered even while other
// static objects are being initialised.
std::mutex& registryMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Scheme, host (both in lower case) and port.
using Origin = std::tuple<std::string, std::string, int>;

// Callers hold registryMutex() for as long as they use the returned reference.
std::map<Origin, NSURLProtocol::Handler>& registry()
{
    static std::map<Origin, NSURLProtocol::Handler> handlers;
    return handlers;
}

std::string lowerCase(std::string text)
{
    // The parameter is unsigned char because std::tolower is undefined for negative values other
    // than EOF.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Expects the scheme in lower case. "https" with -1 gives 443, "http" with 8080 gives 8080, and an
// unknown scheme without a port stays at -1.
int portOf(const std::string& scheme, int port)
{
    if (port >= 0)
    {
        return port;
    }
    return scheme == "https" ? 443 : scheme == "http" ? 80 : -1;
}
} // namespace

void NSURLProtocol::registerHost(const std::string& host, Handler handler, const std::string& scheme,
                                 int port)
{
    const std::string name = lowerCase(scheme);
    std::lock_guard<std::mutex> lock(registryMutex());
    // Uses the same normal form as the lookup, so "HTTPS" with port -1 matches a URL that spells
    // out 443.
    registry()[Origin{name, lowerCase(host), portOf(name, port)}] = std::move(handler);
}

void NSURLProtocol::unregisterHost(const std::string& host)
{
    const std::string name = lowerCase(host);
    std::lock_guard<std::mutex> lock(registryMutex());
    for (auto entry = registry().begin(); entry != registry().end();)
    {
        // The host is not the first part of the key, so matching entries can lie anywhere in the
        // map and all are visited. erase() returns the next valid iterator.
        entry = std::get<1>(entry->first) == name ? registry().erase(entry) : std::next(entry);
    }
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
    const NSURL& url = *request.URL();
    const std::string scheme = lowerCase(url.scheme());
    std::lock_guard<std::mutex> lock(registryMutex());
    auto found = registry().find(Origin{scheme, lowerCase(url.host()), portOf(scheme, url.port())});
    if (found == registry().end())
    {
        return std::nullopt;
    }
    // Returns a copy, so the caller runs the handler without the lock and it may itself register
    // or unregister hosts.
    return found->second;
}
} // namespace oskit
