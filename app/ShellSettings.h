// The build's settings of the app shell, read from the bundle's "Services.plist": the services' keys,
// ad unit ids and tokens, the share link, the support address and the data-request host. None is built
// into the code; a missing one is an empty text, with a log line.
#pragma once

#include <string>

class ShellSettings
{
public:
    static std::string text(const char* key);
    // The attribution token of an analytics event name (exact name); empty when the name has none.
    static std::string attributionToken(const std::string& eventName);
};
