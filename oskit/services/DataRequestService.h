// The stand-in for the maker's data-request web service, whose host is the host of the bundle's
// Services.plist "DataRequestEndpoint":
// - opened as an address, a page of the host is answered by a local page written to
//   <data folder>/services/pages/, which shows the values the request carried (HTML-escaped); the
//   service registers itself with the application object, which then opens that page instead;
// - loaded in a web view over https, on the endpoint's port (443 when it names none), "/license" and
//   "/ad_consent" are answered in-process with the bundle's web/license.html and web/ad_consent.html, every
//   other path with 404, once registerPages() ran; an endpoint that is not https is not answered.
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
    // Answers the host's pages through the URL-protocol registry; false, with a log line, when there is
    // no endpoint or a page is missing from the bundle (a web view then shows nothing).
    static bool registerPages();
    // The host answered; empty before a registration.
    static std::string registeredHost();
};
} // namespace oskit
