// URL responses: what came back for a request; the HTTP kind adds the status code, the header fields and
// English texts for the status codes.
#pragma once

#include "oskit/foundation/NSURL.h"
#include "oskit/foundation/NSURLRequest.h"

#include <cstdint>
#include <memory>
#include <string>

namespace oskit
{
// The expected length of a response that does not say it.
constexpr int64_t NSURLResponseUnknownLength = -1;

class NSURLResponse
{
public:
    NSURLResponse(std::optional<NSURL> url, std::string mimeType, int64_t expectedContentLength)
        : _url(std::move(url)), _mimeType(std::move(mimeType)), _expectedContentLength(expectedContentLength)
    {
    }
    virtual ~NSURLResponse() = default;

    const std::optional<NSURL>& URL() const { return _url; }
    const std::string& MIMEType() const { return _mimeType; }
    int64_t expectedContentLength() const { return _expectedContentLength; }

private:
    std::optional<NSURL> _url;
    std::string _mimeType;
    int64_t _expectedContentLength;
};

class NSHTTPURLResponse : public NSURLResponse
{
public:
    NSHTTPURLResponse(std::optional<NSURL> url, long statusCode, NSHTTPHeaderFields headerFields);

    long statusCode() const { return _statusCode; }
    const NSHTTPHeaderFields& allHeaderFields() const { return _headerFields; }
    // Empty when absent; the name's case does not matter.
    std::string valueForHTTPHeaderField(const std::string& field) const;

    // The system's English text for a status code ("no error" for 200, "not found" for 404...); codes it
    // does not know get the text of their class ("success", "client error"...).
    static std::string localizedStringForStatusCode(long statusCode);

private:
    long _statusCode;
    NSHTTPHeaderFields _headerFields;
};
} // namespace oskit
