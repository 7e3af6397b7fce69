// URLs: built from text only when the text is a well-formed URL (as Foundation refuses spaces, quotes,
// stray "%" and non-ASCII characters), with nothing re-encoded or repaired, and its parts read back.
#pragma once

#include <optional>
#include <string>

namespace oskit
{
class NSURL
{
public:
    // None for empty text, characters a URL cannot hold (spaces, quotes, non-ASCII...), a "%" not followed
    // by two hex digits, a second "#", a malformed authority or a port that is not a number up to 65535.
    // Relative references (no scheme) are URLs too.
    static std::optional<NSURL> URLWithString(const std::string& text);
    // A file URL for an absolute path, percent-encoding what the path needs.
    static std::optional<NSURL> fileURLWithPath(const std::string& path);

    const std::string& absoluteString() const { return _text; }
    // Lower case; empty for a relative URL.
    const std::string& scheme() const { return _scheme; }
    // Without the brackets of an IPv6 literal.
    const std::string& host() const { return _host; }
    // -1 when the URL names none.
    int port() const { return _port; }
    // Percent-decoded.
    std::string user() const;
    std::string password() const;
    bool hasUserInfo() const { return _hasUserInfo; }
    // Percent-decoded.
    std::string path() const;
    const std::string& query() const { return _query; }
    bool hasQuery() const { return _hasQuery; }
    const std::string& fragment() const { return _fragment; }
    bool isFileURL() const;
    // True for an "http" or "https" URL that names a host: the only kind the loading system fetches.
    bool isHTTPURL() const;

    // Scheme, host, port and path only: what may appear in a log line (never the user information, the
    // query or the fragment).
    std::string loggableString() const;
    // The URL without its user information and fragment: what is sent to the server.
    std::string requestString() const;

    bool operator==(const NSURL& other) const { return _text == other._text; }

private:
    NSURL() = default;

    std::string _text;
    std::string _scheme;
    std::string _userInfo;
    bool _hasUserInfo = false;
    bool _hasAuthority = false;
    std::string _host;
    bool _bracketedHost = false;
    int _port = -1;
    std::string _path;
    std::string _query;
    bool _hasQuery = false;
    std::string _fragment;
};

// Percent-decoding of URL text (a malformed escape is kept as it stands).
std::string NSURLPercentDecode(const std::string& text);
// Percent-encodes every byte but the unreserved characters (letters, digits, "-", ".", "_", "~"), so the
// text stands as one query value or one mailto field whatever it holds.
std::string NSURLPercentEncodeComponent(const std::string& text);
} // namespace oskit
