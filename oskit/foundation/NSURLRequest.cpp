// URL requests.
#include "oskit/foundation/NSURLRequest.h"

#include <algorithm>
#include <strings.h>

namespace oskit
{
bool NSCaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const
{
    // Names that differ only in case count as the same key: neither "Accept" nor "accept" sorts
    // before the other.
    return ::strcasecmp(a.c_str(), b.c_str()) < 0;
}

NSURLRequest NSURLRequest::requestWithURL(std::optional<NSURL> url)
{
    NSURLRequest request;
    request._url = std::move(url);
    return request;
}

NSURLRequest NSURLRequest::requestWithURL(std::optional<NSURL> url, NSURLRequestCachePolicy cachePolicy,
                                          double timeoutInterval)
{
    NSURLRequest request = requestWithURL(std::move(url));
    request._cachePolicy = cachePolicy;
    // Goes through the setter so that the limits on the timeout apply here too.
    request.setTimeoutInterval(timeoutInterval);
    return request;
}

std::string NSURLRequest::valueForHTTPHeaderField(const std::string& field) const
{
    const auto found = _headers.find(field);
    // A missing field gives an empty string, the same as a field stored with an empty value.
    return found == _headers.end() ? std::string() : found->second;
}

void NSURLRequest::setTimeoutInterval(double seconds)
{
    // Zero, negative and NaN values fail the comparison and give the default; larger ones are
    // capped at kMaxTimeoutInterval.
    _timeoutInterval = seconds > 0 ? std::min(seconds, kMaxTimeoutInterval) : kDefaultTimeoutInterval;
}

void NSURLRequest::setHTTPMethod(const std::string& method)
{
    _method = method.empty() ? "GET" : method;
}

void NSURLRequest::setValueForHTTPHeaderField(const std::string& value, const std::string& field)
{
    // An empty value removes the field instead of storing it blank.
    if (value.empty())
    {
        _headers.erase(field);
    }
    else
    {
        _headers[field] = value;
    }
}

void NSURLRequest::addValueForHTTPHeaderField(const std::string& value, const std::string& field)
{
    auto found = _headers.find(field);
    if (found == _headers.end())
    {
        _headers[field] = value;
    }
    else
    {
        // Adding "b" to a field that holds "a" gives "a, b". Unlike the setter, an empty value
        // does not remove the field.
        found->second += ", " + value;
    }
}
} // namespace oskit
