// URL responses and the status texts.
#include "oskit/foundation/NSURLResponse.h"

#include <cstdlib>

namespace oskit
{
namespace
{
std::string mimeTypeOf(const NSHTTPHeaderFields& fields)
{
    const auto found = fields.find("Content-Type");
    if (found == fields.end())
    {
        return std::string();
    }
    std::string type = found->second.substr(0, found->second.find(';'));
    while (!type.empty() && type.back() == ' ')
    {
        type.pop_back();
    }
    return type;
}

int64_t lengthOf(const NSHTTPHeaderFields& fields)
{
    const auto found = fields.find("Content-Length");
    if (found == fields.end() || found->second.empty() ||
        found->second.find_first_not_of("0123456789") != std::string::npos || found->second.size() > 18)
    {
        return NSURLResponseUnknownLength;
    }
    return std::strtoll(found->second.c_str(), nullptr, 10);
}
} // namespace

NSHTTPURLResponse::NSHTTPURLResponse(std::optional<NSURL> url, long statusCode,
                                     NSHTTPHeaderFields headerFields)
    : NSURLResponse(std::move(url), mimeTypeOf(headerFields), lengthOf(headerFields)),
      _statusCode(statusCode), _headerFields(std::move(headerFields))
{
}

std::string NSHTTPURLResponse::valueForHTTPHeaderField(const std::string& field) const
{
    const auto found = _headerFields.find(field);
    return found == _headerFields.end() ? std::string() : found->second;
}

std::string NSHTTPURLResponse::localizedStringForStatusCode(long statusCode)
{
    switch (statusCode)
    {
    case 100:
        return "continue";
    case 101:
        return "switching protocols";
    case 200:
        return "no error";
    case 201:
        return "created";
    case 202:
        return "accepted";
    case 203:
        return "non-authoritative information";
    case 204:
        return "no content";
    case 205:
        return "reset content";
    case 206:
        return "partial content";
    case 300:
        return "multiple choices";
    case 301:
        return "moved permanently";
    case 302:
        return "found";
    case 303:
        return "see other";
    case 304:
        return "not modified";
    case 305:
        return "needs proxy";
    case 307:
        return "temporarily redirected";
    case 308:
        return "permanently redirected";
    case 400:
        return "bad request";
    case 401:
        return "unauthorized";
    case 402:
        return "payment required";
    case 403:
        return "forbidden";
    case 404:
        return "not found";
    case 405:
        return "method not allowed";
    case 406:
        return "unacceptable";
    case 407:
        return "proxy authentication required";
    case 408:
        return "request timed out";
    case 409:
        return "conflict";
    case 410:
        return "no longer exists";
    case 411:
        return "length required";
    case 412:
        return "precondition failed";
    case 413:
        return "request too large";
    case 414:
        return "requested URL too long";
    case 415:
        return "unsupported media type";
    case 416:
        return "requested range not satisfiable";
    case 417:
        return "expectation failed";
    case 429:
        return "too many requests";
    case 500:
        return "internal server error";
    case 501:
        return "unimplemented";
    case 502:
        return "bad gateway";
    case 503:
        return "service unavailable";
    case 504:
        return "gateway timed out";
    case 505:
        return "unsupported version";
    default:
        break;
    }
    if (statusCode >= 100 && statusCode < 200)
    {
        return "informational";
    }
    if (statusCode >= 200 && statusCode < 300)
    {
        return "success";
    }
    if (statusCode >= 300 && statusCode < 400)
    {
        return "redirected";
    }
    if (statusCode >= 400 && statusCode < 500)
    {
        return "client error";
    }
    if (statusCode >= 500 && statusCode < 600)
    {
        return "server error";
    }
    return "unknown";
}
} // namespace oskit
