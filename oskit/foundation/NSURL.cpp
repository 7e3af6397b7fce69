// URL validation and the parts of a URL the platform layer reads.
#include "oskit/foundation/NSURL.h"

#include <cctype>
#include <cstring>

namespace oskit
{
namespace
{
bool isHex(char c)
{
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Characters RFC 3986 allows in a URL, plus "#" once (the fragment) and "%" before two hex digits.
bool allowedCharacter(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F)
    {
        return false;
    }
    return std::strchr("\"<>\\^`{|}", c) == nullptr;
}
} // namespace

std::optional<NSURL> NSURL::URLWithString(const std::string& text)
{
    if (text.empty())
    {
        return std::nullopt;
    }
    bool seenFragment = false;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (!allowedCharacter(c))
        {
            return std::nullopt;
        }
        if (c == '%' && (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])))
        {
            return std::nullopt;
        }
        if (c == '#')
        {
            if (seenFragment)
            {
                return std::nullopt;
            }
            seenFragment = true;
        }
    }

    NSURL url;
    url._text = text;
    // A scheme is the text before the first ":" when no "/", "?" or "#" comes earlier.
    const size_t colon = text.find(':');
    const size_t delimiter = text.find_first_of("/?#");
    if (colon != std::string::npos && (delimiter == std::string::npos || colon < delimiter))
    {
        const std::string scheme = text.substr(0, colon);
        if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme[0])))
        {
            return std::nullopt;
        }
        for (char c : scheme)
        {
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            {
                return std::nullopt;
            }
            url._scheme.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        }
    }
    return url;
}

std::string NSURL::host() const
{
    const size_t start = _scheme.empty() ? 0 : _scheme.size() + 1;
    if (_text.compare(start, 2, "//") != 0)
    {
        return {};
    }
    std::string authority = _text.substr(start + 2);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const size_t at = authority.rfind('@'); at != std::string::npos)
    {
        authority.erase(0, at + 1);
    }
    if (!authority.empty() && authority[0] == '[')
    {
        const size_t close = authority.find(']');
        return close == std::string::npos ? std::string() : authority.substr(1, close - 1);
    }
    return authority.substr(0, authority.find(':'));
}
} // namespace oskit
