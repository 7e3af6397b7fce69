// URL parsing: the generic syntax's characters and parts, strictly, with nothing rewritten.
#include "oskit/foundation/NSURL.h"

#include <cctype>
#include <cstring>

namespace oskit
{
namespace
{
// Splits URL text into its parts and joins them again for logging or sending. URLWithString first
// checks each character and escape, then cuts pieces off the text in a fixed order: fragment,
// query, scheme, authority, with the path as what is left. Parts are stored as written, apart from
// the lower-cased scheme and the numeric port, and escapes are decoded only when user(),
// password() or path() is called. fileURLWithPath encodes a path and hands it to the same parser,
// so both ways in obey the same rules.
bool isHex(char c)
{
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// The caller must have checked c with isHex, since other characters give a meaningless number. "B"
// is lowered to "b" and gives 1 + 10 = 11.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
    {
        return c - '0';
    }
    return std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
}

// The characters a URL may hold besides its escapes.
bool isURLCharacter(char c)
{
    if (std::isalnum(static_cast<unsigned char>(c)) != 0)
    {
        return true;
    }
    // strchr also matches the terminator of its list, so a NUL inside the text has to be ruled out
    // separately.
    return std::strchr("-._~:/?#[]@!$&'()*+,;=%", c) != nullptr && c != '\0';
}

std::string lowercase(std::string text)
{
    for (char& c : text)
    {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

bool validScheme(const std::string& scheme)
{
    if (scheme.empty() || std::isalpha(static_cast<unsigned char>(scheme[0])) == 0)
    {
        return false;
    }
    for (char c : scheme)
    {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '+' && c != '-' && c != '.')
        {
            return false;
        }
    }
    return true;
}
} // namespace

std::string NSURLPercentDecode(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        // An escape cut short by the end of the text, such as "%4", is copied unchanged. "%41"
        // gives 4 * 16 + 1 = 65, an "A". Output is not decoded again, so "%2541" becomes "%41".
        if (text[i] == '%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2]))
        {
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        }
        else
        {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::optional<NSURL> NSURL::URLWithString(const std::string& text)
{
    if (text.empty())
    {
        return std::nullopt;
    }
    int hashes = 0;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (!isURLCharacter(c))
        {
            return std::nullopt;
        }
        if (c == '%' && (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])))
        {
            return std::nullopt;
        }
        if (c == '#' && ++hashes > 1)
        {
            return std::nullopt;
        }
    }

    NSURL url;
    url._text = text;
    std::string rest = text;

    // The fragment is cut off before the query because it may hold a "?" of its own: "a?b#c?d" has
    // the query "b" and the fragment "c?d".
    const size_t hash = rest.find('#');
    if (hash != std::string::npos)
    {
        url._fragment = rest.substr(hash + 1);
        rest.erase(hash);
    }
    const size_t question = rest.find('?');
    if (question != std::string::npos)
    {
        url._query = rest.substr(question + 1);
        url._hasQuery = true;
        rest.erase(question);
    }
    // A scheme ends at the first ":" that comes before any "/".
    const size_t colon = rest.find(':');
    // In "a/b:c" the slash comes first, so the colon stays in the path and the URL is relative.
    // ":x" has an empty scheme and is refused.
    const size_t slash = rest.find('/');
    if (colon != std::string::npos && (slash == std::string::npos || colon < slash))
    {
        url._scheme = lowercase(rest.substr(0, colon));
        if (!validScheme(url._scheme))
        {
            return std::nullopt;
        }
        rest.erase(0, colon + 1);
    }
    if (rest.compare(0, 2, "//") == 0)
    {
        url._hasAuthority = true;
        const size_t end = rest.find('/', 2);
        std::string authority = rest.substr(2, end == std::string::npos ? std::string::npos : end - 2);
        rest = end == std::string::npos ? std::string() : rest.substr(end);

        // The last "@" ends the user information; an earlier one stays part of it.
        const size_t at = authority.rfind('@');
        if (at != std::string::npos)
        {
            url._userInfo = authority.substr(0, at);
            url._hasUserInfo = true;
            authority.erase(0, at + 1);
            if (url._userInfo.find_first_of("[]") != std::string::npos)
            {
                return std::nullopt;
            }
        }
        std::string portText;
        if (!authority.empty() && authority[0] == '[')
        {
            // For "[::1]:80" close is 4, the host becomes "::1" and the port text "80". The colons
            // inside the brackets are why this form cannot use the first-colon split of the other
            // branch.
            const size_t close = authority.find(']');
            if (close == std::string::npos)
            {
                return std::nullopt;
            }
            url._host = authority.substr(1, close - 1);
            url._bracketedHost = true;
            std::string after = authority.substr(close + 1);
            if (!after.empty())
            {
                if (after[0] != ':')
                {
                    return std::nullopt;
                }
                portText = after.substr(1);
            }
            if (url._host.empty() ||
                url._host.find_first_not_of("0123456789abcdefABCDEF:.") != std::string::npos)
            {
                return std::nullopt;
            }
        }
        else
        {
            const size_t portColon = authority.find(':');
            url._host = authority.substr(0, portColon);
            if (portColon != std::string::npos)
            {
                portText = authority.substr(portColon + 1);
            }
            if (url._host.find_first_of("[]") != std::string::npos)
            {
                return std::nullopt;
            }
        }
        // An empty port, as in "host:", is accepted and leaves _port at -1.
        if (!portText.empty())
        {
            // At most five digits reach std::stoi, so it cannot throw or overflow. 99999 gets past
            // this test and is refused by the range check.
            if (portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos)
            {
                return std::nullopt;
            }
            const int port = std::stoi(portText);
            if (port > 65535)
            {
                return std::nullopt;
            }
            url._port = port;
        }
    }
    // Brackets pass the character check because an IPv6 host needs them, so the path and query
    // have to refuse them here.
    if (rest.find_first_of("[]") != std::string::npos || url._query.find_first_of("[]") != std::string::npos)
    {
        return std::nullopt;
    }
    url._path = rest;
    return url;
}

std::optional<NSURL> NSURL::fileURLWithPath(const std::string& path)
{
    std::string encoded = "file://";
    static const char* const kHex = "0123456789ABCDEF";
    for (char c : path)
    {
        const unsigned char byte = static_cast<unsigned char>(c);
        // A NUL byte is no character of that list (strchr would find the list's own end).
        if (std::isalnum(byte) != 0 || (c != '\0' && std::strchr("-._~/!$&'()*+,;=:@", c) != nullptr))
        {
            encoded.push_back(c);
        }
        else
        {
            // "?", "#", "%" and brackets come here too. Left bare, they would start a query or
            // fragment, be taken for an escape, or be refused by the parser.
            encoded.push_back('%');
            encoded.push_back(kHex[byte >> 4]);
            encoded.push_back(kHex[byte & 15]);
        }
    }
    return URLWithString(encoded);
}

std::string NSURL::user() const
{
    // The split comes before the decoding, so an escaped colon stays in the name: "a%3Ab:c" gives
    // the user "a:b". With no colon the whole text is the user.
    const size_t colon = _userInfo.find(':');
    return NSURLPercentDecode(_userInfo.substr(0, colon));
}

std::string NSURL::password() const
{
    // Only the first colon separates, so "a:b:c" gives the password "b:c".
    const size_t colon = _userInfo.find(':');
    return colon == std::string::npos ? std::string() : NSURLPercentDecode(_userInfo.substr(colon + 1));
}

std::string NSURL::path() const
{
    return NSURLPercentDecode(_path);
}

bool NSURL::isFileURL() const
{
    return _scheme == "file";
}

bool NSURL::isHTTPURL() const
{
    return (_scheme == "http" || _scheme == "https") && !_host.empty();
}

// Joins the stored parts without decoding them, so escapes in the path stay escaped.
// requestString() builds on this result, so a change made here for logs also changes what is sent.
std::string NSURL::loggableString() const
{
    std::string text;
    if (!_scheme.empty())
    {
        text = _scheme + ":";
    }
    if (_hasAuthority)
    {
        text += "//";
        if (_bracketedHost)
        {
            text.push_back('[');
            text += _host;
            text.push_back(']');
        }
        else
        {
            text += _host;
        }
        if (_port >= 0)
        {
            text.push_back(':');
            text += std::to_string(_port);
        }
    }
    return text + _path;
}

std::string NSURL::requestString() const
{
    std::string text = loggableString();
    // Tests the flag and not the text, so a bare "?" at the end of the URL survives even though
    // its query is empty.
    if (_hasQuery)
    {
        text += "?" + _query;
    }
    return text;
}
// "%" is encoded as well, so encoding twice is not harmless: "%" becomes "%25", then "%2525". Work
// is done byte by byte, which turns a two-byte UTF-8 character into two escapes.
std::string NSURLPercentEncodeComponent(const std::string& text)
{
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    for (const char c : text)
    {
        const unsigned char byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
            byte == '-' || byte == '.' || byte == '_' || byte == '~')
        {
            out.push_back(c);
        }
        else
        {
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0xF]);
        }
    }
    return out;
}
} // namespace oskit
