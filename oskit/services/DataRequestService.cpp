// Local pages for the data-request service.
#include "oskit/services/DataRequestService.h"

#include "oskit/foundation/FileSystem.h"
#include "oskit/foundation/NSBundle.h"
#include "oskit/foundation/NSFileManager.h"
#include "oskit/foundation/NSPropertyListSerialization.h"
#include "oskit/foundation/NSURL.h"
#include "oskit/foundation/NSURLProtocol.h"
#include "oskit/services/ServiceEventLog.h"
#include "oskit/uikit/UIApplication.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>

// Named by the link so that the registration below is kept in every program.
extern "C" int oskit_DataRequestService_registration;
// The lambda runs during static initialisation, so the application object knows this handler
// without any explicit setup call. It captures nothing: localPageFor() looks the endpoint up again
// for each address, so nothing is read from the bundle at this point.
int oskit_DataRequestService_registration = []
{
    oskit::UIApplication::registerLocalPageService([](const oskit::NSURL& url)
                                                   { return oskit::DataRequestService::localPageFor(url); });
    return 1;
}();

namespace oskit
{
namespace
{
// The endpoint's address; none when it is missing or names no host.
std::optional<NSURL> serviceEndpoint()
{
    const std::string path = NSBundle::mainBundle().resourcePath() + "/Services.plist";
    const std::optional<NSObject> settings =
        NSPropertyListSerialization::propertyListWithContentsOfFile(path);
    const NSObject* endpoint = settings ? settings->objectForKey("DataRequestEndpoint") : nullptr;
    // The pointer leads into `settings`, which has to stay alive until the string has been parsed.
    // A missing file, a missing key and a value that is not a string all end as no address.
    std::optional<NSURL> url =
        endpoint != nullptr && endpoint->isString() ? NSURL::URLWithString(endpoint->string()) : std::nullopt;
    if (!url || url->host().empty())
    {
        return std::nullopt;
    }
    return url;
}

// An empty string stands for "no endpoint", which callers must test before comparing hosts.
std::string serviceHost()
{
    const std::optional<NSURL> endpoint = serviceEndpoint();
    return endpoint ? endpoint->host() : std::string();
}

// Built at first use and written only by registerPages() after everything else has succeeded.
std::string& hostAnswered()
{
    static std::string host;
    return host;
}

// The largest bundle page answered.
constexpr std::size_t kMaxPageSize = 4u * 1024 * 1024;

bool readPage(const std::string& name, NSData& into)
{
    // An empty file is refused like a missing one, so a page that was accepted has at least one
    // byte.
    const fs::ReadResult read =
        fs::readFile(NSBundle::mainBundle().resourcePath() + "/" + name, kMaxPageSize, into);
    if (read != fs::ReadResult::Read || into.empty())
    {
        std::fprintf(stderr, "DataRequestService: the page \"%s\" is %s\n", name.c_str(),
                     read == fs::ReadResult::TooLarge ? "too large"
                     : read == fs::ReadResult::Failed ? "unreadable"
                                                      : "missing from the bundle");
        // Clearing leaves no partial bytes with the caller after a failed read.
        into.clear();
        return false;
    }
    return true;
}
} // namespace

bool DataRequestService::registerPages()
{
    const std::optional<NSURL> endpoint = serviceEndpoint();
    if (!endpoint)
    {
        std::fprintf(stderr, "DataRequestService: no endpoint to answer for\n");
        return false;
    }
    // The pages are answered where the endpoint is, and over https only.
    if (endpoint->scheme() != "https")
    {
        std::fprintf(stderr, "DataRequestService: the endpoint %s is not an https address\n",
                     endpoint->loggableString().c_str());
        return false;
    }
    const std::string& host = endpoint->host();
    // Read here, once: the web view's loader asks from a thread of its own.
    auto pages = std::make_shared<std::map<std::string, NSData>>();
    // Indexing creates the map entry that readPage() then fills. The first failure stops the
    // chain, and since nothing is registered yet, the half-filled map is simply dropped on return.
    if (!readPage("web/license.html", (*pages)["/license"]) ||
        !readPage("web/ad_consent.html", (*pages)["/ad_consent"]))
    {
        return false;
    }
    // The handler shares ownership of the map, which therefore outlives this function. Nothing
    // changes the map after this point, so the loader's thread can search it without a lock.
    NSURLProtocol::registerHost(
        host,
        [pages](const NSURLRequest& request)
        {
            NSURLProtocolReply reply;
            // Paths must match a key exactly, and a request without a URL takes the same 404
            // branch as an unknown path.
            const auto found = request.URL() ? pages->find(request.URL()->path()) : pages->end();
            if (found == pages->end())
            {
                reply.statusCode = 404;
                reply.MIMEType = "text/plain";
                return reply;
            }
            reply.body = found->second;
            reply.textEncodingName = "utf-8";
            return reply;
        },
        "https", endpoint->port());
    // Set last, so a failed call leaves registeredHost() as it was.
    hostAnswered() = host;
    return true;
}

std::string DataRequestService::registeredHost()
{
    return hostAnswered();
}

// Works in a single pass over the input, so the ampersands it writes are not escaped again:
// `a<b&c` becomes `a&lt;b&amp;c`. Both kinds of quote are replaced too, which lets the result
// stand inside a quoted attribute.
std::string DataRequestService::escapeHTML(const std::string& text)
{
    std::string out;
    for (const char c : text)
    {
        switch (c)
        {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

std::optional<std::string> DataRequestService::localPageFor(const NSURL& url)
{
    const std::string host = serviceHost();
    // The empty host is tested first, otherwise an address without a host would match a missing
    // endpoint.
    if (host.empty() || url.scheme() != "https" || url.host() != host)
    {
        return std::nullopt;
    }
    std::string rows;
    std::string query = url.query();
    size_t start = 0;
    // For "a=1&b" the first round takes "a=1" and sets start to 4, the second takes "b" and sets
    // start to 6, which is past the size of 5 and ends the loop.
    while (start <= query.size() && !query.empty())
    {
        // With no further '&', find() gives npos and the minimum turns it into the end of the
        // query.
        const size_t end = std::min(query.find('&', start), query.size());
        const std::string pair = query.substr(start, end - start);
        const size_t equals = pair.find('=');
        // Splitting comes before decoding, so an encoded %26 or %3D stays part of its key or
        // value. Only the first '=' separates: "k=a=b" gives the value "a=b", and a pair without
        // one is all key.
        const std::string key = NSURLPercentDecode(pair.substr(0, equals));
        const std::string value =
            equals == std::string::npos ? std::string() : NSURLPercentDecode(pair.substr(equals + 1));
        if (!key.empty())
        {
            // Escaping has to follow decoding, because "%3C" only becomes '<' once decoded.
            rows += "<tr><th>" + escapeHTML(key) + "</th><td>" + escapeHTML(value) + "</td></tr>\n";
        }
        start = end + 1;
    }
    const std::string folder = dataDirectory() + "/services/pages";
    NSFileManager& manager = NSFileManager::defaultManager();
    if (!manager.fileExistsAtPath(folder) && !manager.createDirectoryAtPath(folder, true))
    {
        std::fprintf(stderr, "DataRequestService: cannot make %s\n", folder.c_str());
        return std::nullopt;
    }
    const std::string path = folder + "/user-data.html";
    // There is one file name for all requests, so each request replaces the page of the one
    // before.
    std::ofstream page(path, std::ios::binary | std::ios::trunc);
    page << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Your data</title></head><body>\n"
         << "<h1>Your data request</h1>\n<p>The request reached the data-request service with these "
            "values:</p>\n"
         << "<table>\n"
         << rows << "</table>\n</body></html>\n";
    // Closing flushes the buffered text, so the test below also catches a write that fails only at
    // that moment.
    page.close();
    if (!page)
    {
        std::fprintf(stderr, "DataRequestService: cannot write %s\n", path.c_str());
        return std::nullopt;
    }
    // Only the path goes into the log; the values the request carried are left out.
    ServiceEventLog::record("datarequest", "page", {{"path", url.path()}});
    const std::optional<NSURL> file = NSURL::fileURLWithPath(path);
    return file ? std::optional<std::string>(file->absoluteString()) : std::nullopt;
}
} // namespace oskit
