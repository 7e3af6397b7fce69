// The stand-in for the maker's data-request web service: a page of its host (the host of the bundle's
// Services.plist "DataRequestEndpoint") is answered by a local page written to
// <data folder>/services/pages/, which shows the values the request carried (HTML-escaped). It
// registers itself with the application object, which then opens that page in place of the address.
#pragma once

#include <optional>
#include <string>

namespace oskit
{
class NSURL;

class DataRequestService
{
public:
    // The file: URL of the local page that stands for the URL; none when the URL is not the service's.
    static std::optional<std::string> localPageFor(const NSURL& url);
    // Text made safe inside HTML.
    static std::string escapeHTML(const std::string& text);
};
} // namespace oskit
