// URLs: built from text only when the text is a well-formed URL (as Foundation refuses spaces, quotes,
// brackets, stray "%" and non-ASCII characters), with the scheme and host read back.
#pragma once

#include <optional>
#include <string>

namespace oskit
{
class NSURL
{
public:
    // None when the text is empty or not a valid URL.
    static std::optional<NSURL> URLWithString(const std::string& text);

    const std::string& absoluteString() const { return _text; }
    // Lower case; empty for a relative URL.
    const std::string& scheme() const { return _scheme; }
    // The authority's host ("example.com" in "https://user@example.com:8080/x"); empty when none.
    std::string host() const;

private:
    NSURL() = default;
    std::string _text;
    std::string _scheme;
};
} // namespace oskit
