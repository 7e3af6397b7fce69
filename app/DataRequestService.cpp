// The data-request service's stand-in over the URL-protocol registry.
#include "app/DataRequestService.h"

#include "game/ServiceSettings.h"
#include "kite/core/Log.h"
#include "kite/core/base/Data.h"
#include "kite/core/files/FileUtils.h"
#include "oskit/foundation/NSURL.h"
#include "oskit/foundation/NSURLProtocol.h"

#include <map>
#include <memory>

namespace DataRequestService
{
namespace
{
// Held in a function-local static, so it exists from its first use whatever the order of static
// initialisation.
std::string& hostAnswered()
{
    static std::string host;
    return host;
}

// An empty file counts as missing. On failure the target is left as it was; on success its old
// content is replaced.
bool readPage(const std::string& file, oskit::NSData& into)
{
    const kite::Data data = kite::FileUtils::getInstance()->getDataFromFile(file);
    if (data.getSize() <= 0)
    {
        kite::log("DataRequestService: the page \"%s\" is missing from the bundle", file.c_str());
        return false;
    }
    into.assign(data.getBytes(), data.getBytes() + data.getSize());
    return true;
}
} // namespace

// All or nothing: the host is registered only when the endpoint has a host and both pages were
// read. A failed call leaves hostAnswered() unchanged.
bool registerStandIn()
{
    const std::string endpoint = ServiceSettings::dataRequestEndpoint();
    const auto url = oskit::NSURL::URLWithString(endpoint);
    if (endpoint.empty() || !url || url->host().empty())
    {
        kite::log("DataRequestService: no endpoint to answer for");
        return false;
    }
    // Read here, on the main thread: the loader may ask from a thread of its own.
    auto pages = std::make_shared<std::map<std::string, oskit::NSData>>();
    // The map entry is created before its page is read, so a failure leaves an empty entry;
    // returning here discards the whole map before a handler can serve it.
    if (!readPage("web/license.html", (*pages)["/license"]) ||
        !readPage("web/ad_consent.html", (*pages)["/ad_consent"]))
    {
        return false;
    }
    // The handler's shared pointer keeps the pages alive after this function returns. The map is
    // only read from then on, so loader threads need no lock.
    oskit::NSURLProtocol::registerHost(url->host(),
                                       [pages](const oskit::NSURLRequest& request)
                                       {
                                           oskit::NSURLProtocolReply reply;
                                           // A request without a URL is treated like an unknown
                                           // path and gets the 404 below.
                                           const auto found = request.URL()
                                                                  ? pages->find(request.URL()->path())
                                                                  : pages->end();
                                           if (found == pages->end())
                                           {
                                               reply.statusCode = 404;
                                               reply.MIMEType = "text/plain";
                                               return reply;
                                           }
                                           reply.body = found->second;
                                           reply.textEncodingName = "utf-8";
                                           return reply;
                                       });
    // Set last, so a non-empty host means that a handler was registered for it.
    hostAnswered() = url->host();
    return true;
}

std::string registeredHost()
{
    return hostAnswered();
}
} // namespace DataRequestService
