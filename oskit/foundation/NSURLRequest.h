// URL requests: the URL, method, header fields and body of one request, and its timeout, which (as on the
// device) is an idle timeout: the time the request may go without receiving anything.
#pragma once

#include "oskit/foundation/NSObject.h"
#include "oskit/foundation/NSURL.h"

#include <map>
#include <string>

namespace oskit
{
// HTTP header names compare without regard to case.
struct NSCaseInsensitiveLess
{
    bool operator()(const std::string& a, const std::string& b) const;
};
using NSHTTPHeaderFields = std::map<std::string, std::string, NSCaseInsensitiveLess>;

enum class NSURLRequestCachePolicy
{
    UseProtocolCachePolicy = 0,
    ReloadIgnoringLocalCacheData = 1,
    ReturnCacheDataElseLoad = 2,
    ReturnCacheDataDontLoad = 3,
};

class NSURLRequest
{
public:
    static constexpr double kDefaultTimeoutInterval = 60.0;
    // The longest a request may wait for something to arrive: a peer silent for an hour is gone, and a
    // bound keeps every deadline and its conversion to whole milliseconds well defined. It stays far
    // under the age at which a session sweeps a partial file nobody touched.
    static constexpr double kMaxTimeoutInterval = 3600.0;

    NSURLRequest() = default;
    // A null URL is allowed: loading the request then fails with NSURLErrorBadURL.
    static NSURLRequest requestWithURL(std::optional<NSURL> url);
    static NSURLRequest requestWithURL(std::optional<NSURL> url, NSURLRequestCachePolicy cachePolicy,
                                       double timeoutInterval);

    const std::optional<NSURL>& URL() const { return _url; }
    NSURLRequestCachePolicy cachePolicy() const { return _cachePolicy; }
    double timeoutInterval() const { return _timeoutInterval; }
    const std::string& HTTPMethod() const { return _method; }
    const NSData& HTTPBody() const { return _body; }
    const NSHTTPHeaderFields& allHTTPHeaderFields() const { return _headers; }
    // Empty when absent.
    std::string valueForHTTPHeaderField(const std::string& field) const;

    // The mutable request's setters.
    void setURL(std::optional<NSURL> url) { _url = std::move(url); }
    void setCachePolicy(NSURLRequestCachePolicy policy) { _cachePolicy = policy; }
    // Zero or less (or not a number) restores the default; more than kMaxTimeoutInterval is cut to it.
    void setTimeoutInterval(double seconds);
    void setHTTPMethod(const std::string& method);
    void setHTTPBody(NSData body) { _body = std::move(body); }
    // An empty value removes the field.
    void setValueForHTTPHeaderField(const std::string& value, const std::string& field);
    // Appends to an existing field with ", ".
    void addValueForHTTPHeaderField(const std::string& value, const std::string& field);

private:
    std::optional<NSURL> _url;
    NSURLRequestCachePolicy _cachePolicy = NSURLRequestCachePolicy::UseProtocolCachePolicy;
    double _timeoutInterval = kDefaultTimeoutInterval;
    std::string _method = "GET";
    NSData _body;
    NSHTTPHeaderFields _headers;
};

using NSMutableURLRequest = NSURLRequest;
} // namespace oskit
