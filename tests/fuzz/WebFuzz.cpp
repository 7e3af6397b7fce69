// libFuzzer target from bytes to pixels through the web view: the bytes are loaded as an HTML string,
// the page is laid out and drawn into the view's bitmap, scrolled and drawn again (built and run by
// scripts/fuzz.sh web).
#include "oskit/foundation/HostClock.h"
#include "oskit/foundation/NSRunLoop.h"
#include "oskit/webkit/WKWebView.h"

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
    void didFailProvisionalNavigation(oskit::WKWebView&, const oskit::WKNavigation&, const oskit::NSError&) override
    {
        done = true;
    }
    void didFailNavigation(oskit::WKWebView&, const oskit::WKNavigation&, const oskit::NSError&) override
    {
        done = true;
    }
    bool done = false;
};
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
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto view = oskit::WKWebView::create();
    FinishWatcher watcher;
    view->setNavigationDelegate(&watcher);
    view->setFrame(oskit::CGRectMake(0, 0, 320, 480));
    view->loadHTMLString(std::string(reinterpret_cast<const char*>(data), size),
                         oskit::NSURL::fileURLWithPath("/nonexistent-kite-fuzz/"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    oskit::NSRunLoop* loop = oskit::NSRunLoop::mainRunLoop();
    while (!watcher.done && std::chrono::steady_clock::now() < deadline)
    {
        loop->runMode(oskit::NSDefaultRunLoopMode, oskit::HostClock::now() + 0.01);
    }
    view->layoutSubviews();
    view->displayIfNeeded(2);
    view->scrollBy(600);
    view->displayIfNeeded(2);
    view->setNavigationDelegate(nullptr);
    return 0;
}
