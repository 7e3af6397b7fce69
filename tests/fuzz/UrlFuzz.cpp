// Fuzz target over URL text (built and run by scripts/fuzz.sh url; replayed by fuzz_replay): the bytes
// parsed as a URL with every part read back, as a file path made into a URL, and percent-encoded and
// decoded both ways. What the loading system sends of a web address must parse again to the same parts,
// a file URL must give back its path, and decoding undoes encoding.
#include "oskit/foundation/NSURL.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
void fail(const char* what, const std::string& text)
{
    std::fprintf(stderr, "fuzz invariant broken: %s (%zu bytes)\n", what, text.size());
    std::abort();
}

bool sameParts(const oskit::NSURL& a, const oskit::NSURL& b)
{
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port() == b.port() && a.path() == b.path();
}

void readEveryPart(const oskit::NSURL& url)
{
    volatile size_t sink = url.absoluteString().size() + url.scheme().size() + url.host().size() +
                           static_cast<size_t>(url.port() + 1) + url.user().size() + url.password().size() +
                           url.path().size() + url.query().size() + url.fragment().size() +
                           url.loggableString().size() + url.requestString().size();
    sink = sink + url.hasUserInfo() + url.hasQuery() + url.isFileURL() + url.isHTTPURL();
    (void)sink;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    if (const auto url = oskit::NSURL::URLWithString(text))
    {
        readEveryPart(*url);
        const auto again = oskit::NSURL::URLWithString(url->absoluteString());
        if (!again || !(*again == *url) || !sameParts(*again, *url) || again->query() != url->query() ||
            again->fragment() != url->fragment())
        {
            fail("a URL's own text parses differently", text);
        }
        if (url->isHTTPURL())
        {
            // What goes to the server and what goes to the log.
            const auto request = oskit::NSURL::URLWithString(url->requestString());
            if (!request || !sameParts(*request, *url) || request->query() != url->query() ||
                request->hasUserInfo() || !request->fragment().empty())
            {
                fail("a web address's request text parses to other parts", text);
            }
            const auto logged = oskit::NSURL::URLWithString(url->loggableString());
            if (!logged || !sameParts(*logged, *url) || logged->hasUserInfo() || logged->hasQuery())
            {
                fail("a web address's log text parses to other parts", text);
            }
        }
    }

    // The bytes as an absolute path.
    const std::string path = "/" + text;
    const auto file = oskit::NSURL::fileURLWithPath(path);
    if (!file || !file->isFileURL() || !file->host().empty() || file->path() != path || file->hasQuery() ||
        !file->fragment().empty())
    {
        fail("a path does not come back from its file URL", text);
    }
    readEveryPart(*file);

    const std::string encoded = oskit::NSURLPercentEncodeComponent(text);
    if (oskit::NSURLPercentDecode(encoded) != text)
    {
        fail("decoding does not undo encoding", text);
    }
    // An encoded component is URL text of its own: as a query value it leaves the rest of a URL alone.
    const auto withQuery = oskit::NSURL::URLWithString("https://example.com/p?q=" + encoded);
    if (!withQuery || withQuery->host() != "example.com" || withQuery->query() != "q=" + encoded ||
        !withQuery->fragment().empty())
    {
        fail("an encoded component changes the URL it is put in", text);
    }
    volatile size_t sink = oskit::NSURLPercentDecode(text).size();
    (void)sink;
    return 0;
}
