// Registered URL protocols: handlers that answer requests for a host themselves, consulted before the
// network by the web view's loader (the data-request service's stand-in and tests register hosts here).
#pragma once

#include "oskit/foundation/NSError.h"
#include "oskit/foundation/NSURLRequest.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace oskit
{
// What a handler answers: a status, the type and text encoding of the body, and the body; or an error,
// which fails the load as the network would.
struct NSURLProtocolReply
{
    long statusCode = 200;
    std::string MIMEType = "text/html";
    // Empty: the body's own declaration, else UTF-8.
    std::string textEncodingName;
    NSData body;
    std::shared_ptr<NSError> error;
};

class NSURLProtocol
{
public:
    using Handler = std::function<NSURLProtocolReply(const NSURLRequest& request)>;

    // Requests whose URL names `host` (case-insensitive) over `scheme` on `port` (-1: the scheme's own
    // port) are answered by `handler` from now on; any other scheme or port of the host goes where it
    // would have gone. A second registration for the same scheme, host and port replaces the first.
    static void registerHost(const std::string& host, Handler handler, const std::string& scheme = "https",
                             int port = -1);
    // Forgets the host over every scheme and port.
    static void unregisterHost(const std::string& host);
    static void unregisterAll();
    // The handler for the request's scheme, host and port, if one is registered.
    static std::optional<Handler> handlerForRequest(const NSURLRequest& request);
};
} // namespace oskit
