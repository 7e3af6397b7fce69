// Fetching what a web page needs: a registered URL protocol answers first, then file URLs are read, then
// http and https go through a URL session. Every answer arrives later on the main queue, never inside the
// call that asked for it. A body may hold at most 32 MB and the bodies fetched between two cancelAll calls
// (a page and its resources) 64 MB together: a transfer growing past either is cancelled and fails.
#pragma once

#include "oskit/foundation/NSError.h"
#include "oskit/foundation/NSURLRequest.h"

#include <functional>
#include <memory>
#include <string>

namespace oskit
{
class NSURLSession;

struct WKResource
{
    // The URL the body came from.
    std::string URLString;
    long statusCode = 200;
    std::string MIMEType;
    // From the response (the Content-Type's charset) or the handler; empty when none was given.
    std::string textEncodingName;
    NSData body;
    // Set when nothing could be fetched: no body, no response.
    std::shared_ptr<NSError> error;
};

class WKResourceLoader
{
public:
    using Completion = std::function<void(WKResource resource)>;

    WKResourceLoader();
    // Cancels what is still running: its completions are never called.
    ~WKResourceLoader();
    WKResourceLoader(const WKResourceLoader&) = delete;
    WKResourceLoader& operator=(const WKResourceLoader&) = delete;

    // Starts fetching; `completion` runs once on the main queue unless cancelAll() comes first.
    void load(const NSURLRequest& request, Completion completion);
    // Drops every fetch still running; file URLs are read again.
    void cancelAll();
    // Until the next cancelAll, file URLs fail without being read: what is fetched now belongs to a page
    // from the network, which may reach only the network (and the registered hosts).
    void refuseFileURLs();
    // Fetches still running.
    int pending() const;

    // The MIME type a file's extension names (text/html, text/css, image/png...); empty when unknown.
    static std::string MIMETypeForPath(const std::string& path);

    // What the session delegate and queued answers reach; internal.
    struct State;

private:
    std::shared_ptr<State> _state;
};
} // namespace oskit
