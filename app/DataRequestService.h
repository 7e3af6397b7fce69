// The data-request service's stand-in: its host (from the endpoint in Services.plist) is answered
// in-process, "/license" and "/ad_consent" with the bundle's web/license.html and web/ad_consent.html,
// every other path with 404, so the terms and consent pages show without a network.
#pragma once

#include <string>

namespace DataRequestService
{
// Registers the endpoint's host with the URL-protocol registry; false, with a log line, when the
// endpoint is missing or a page cannot be read (the web view then shows nothing and the buttons work).
bool registerStandIn();
// The host answered, empty before a registration.
std::string registeredHost();
} // namespace DataRequestService
