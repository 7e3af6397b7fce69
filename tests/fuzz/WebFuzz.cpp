// libFuzzer target from bytes to pixels through the web view: the bytes are loaded as an HTML string,
// the page is laid out and drawn into the view's bitmap, scrolled and drawn again (built and run by
// scripts/fuzz.sh web). An input that starts with the byte 0xFE stands for a page larger than any input:
// a repeat count (two bytes, little-endian), then a head, a unit and a tail parted by NUL bytes; the page
// is the head, the unit that many times (within 2 MB) and the tail. Pages nested tens of thousands of
// levels deep are reached that way. Every address on the host fuzz.test answers with the page itself: the
// style sheets a page links and imports there are the page read as a style sheet (one importing itself
// among them).
#include "oskit/foundation/HostClock.h"
#include "oskit/foundation/NSRunLoop.h"
#include "oskit/foundation/NSURLProtocol.h"
#include "oskit/webkit/WKWebView.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

namespace
{
class FinishWatcher : public oskit::WKNavigationDelegate
{
public:
    void didFinishNavigation(oskit::WKWebView&, const oskit::WKNavigation&) override { done = true; }
    void didFailProvisionalNavigation(oskit::WKWebView&, const oskit::WKNavigation&,
                                      const oskit::NSError&) override
    {
        done = true;
    }
    void didFailNavigation(oskit::WKWebView&, const oskit::WKNavigation&, const oskit::NSError&) override
    {
        done = true;
    }
    bool done = false;
};

// The page being loaded.
std::string gPage;
} // namespace

// Pages that link web addresses must not reach the network: every http and https fetch goes to a
// proxy on a closed loopback port and fails at once.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
    {
        ::setenv(name, "http://127.0.0.1:9", 1);
    }
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");
    oskit::NSURLProtocol::registerHost("fuzz.test",
                                       [](const oskit::NSURLRequest&)
                                       {
                                           oskit::NSURLProtocolReply reply;
                                           reply.MIMEType = "text/css";
                                           reply.body.assign(gPage.begin(), gPage.end());
                                           return reply;
                                       });
    return 0;
}

namespace
{
std::string pageOf(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    if (size < 3 || data[0] != 0xFE)
    {
        return input;
    }
    const size_t count = data[1] | static_cast<size_t>(data[2]) << 8;
    const size_t headEnd = std::min(input.find('\0', 3), input.size());
    const size_t unitEnd = std::min(input.find('\0', std::min(headEnd + 1, input.size())), input.size());
    const std::string head = input.substr(3, headEnd - 3);
    const std::string unit =
        input.substr(std::min(headEnd + 1, input.size()), unitEnd - std::min(headEnd + 1, input.size()));
    const std::string tail = input.substr(std::min(unitEnd + 1, input.size()));
    constexpr size_t kMaxPage = 2 * 1024 * 1024;
    std::string page = head;
    for (size_t i = 0; i < count && !unit.empty() && page.size() + unit.size() <= kMaxPage; ++i)
    {
        page += unit;
    }
    return page + tail;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto view = oskit::WKWebView::create();
    FinishWatcher watcher;
    view->setNavigationDelegate(&watcher);
    view->setFrame(oskit::CGRectMake(0, 0, 200, 300));
    gPage = pageOf(data, size);
    view->loadHTMLString(gPage, oskit::NSURL::fileURLWithPath("/nonexistent-kite-fuzz/"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    oskit::NSRunLoop* loop = oskit::NSRunLoop::mainRunLoop();
    while (!watcher.done && std::chrono::steady_clock::now() < deadline)
    {
        loop->runMode(oskit::NSDefaultRunLoopMode, oskit::HostClock::now() + 0.01);
    }
    view->layoutSubviews();
    view->displayIfNeeded(1);
    view->scrollBy(600);
    view->displayIfNeeded(1);
    view->setNavigationDelegate(nullptr);
    return 0;
}
