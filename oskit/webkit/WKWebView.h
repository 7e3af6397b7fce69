// Web views: pages loaded from a request, an HTML string or data, laid out and drawn by the page document,
// scrolled by a drag, with links followed by a tap. Every navigation is put to the navigation delegate
// first; its progress (committed, finished, failed before or after the commit) is reported to it on the
// main queue. No script runs: evaluating one does nothing but say so once in the log.
#pragma once

#include "oskit/foundation/NSError.h"
#include "oskit/foundation/NSURLRequest.h"
#include "oskit/uikit/UIScrollView.h"
#include "oskit/uikit/UIView.h"
#include "oskit/webkit/WKPageDocument.h"
#include "oskit/webkit/WKResourceLoader.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace oskit
{
class WKWebView;

enum class WKNavigationActionPolicy
{
    Cancel = 0,
    Allow = 1,
};

enum class WKNavigationType
{
    LinkActivated = 0,
    FormSubmitted = 1,
    BackForward = 2,
    Reload = 3,
    FormResubmitted = 4,
    Other = -1,
};

struct WKNavigationAction
{
    NSURLRequest request;
    WKNavigationType navigationType = WKNavigationType::Other;
};

// One load, from its decision to its end.
struct WKNavigation
{
    std::uint64_t identifier = 0;
};

struct WKFrameInfo
{
    bool mainFrame = true;
};

// Every method is optional. A decision handler must be called exactly once; later calls are ignored.
class WKNavigationDelegate
{
public:
    virtual ~WKNavigationDelegate() = default;
    virtual void
    decidePolicyForNavigationAction(WKWebView& webView, const WKNavigationAction& action,
                                    std::function<void(WKNavigationActionPolicy)> decisionHandler);
    virtual void didCommitNavigation(WKWebView& /*webView*/, const WKNavigation& /*navigation*/) {}
    virtual void didFinishNavigation(WKWebView& /*webView*/, const WKNavigation& /*navigation*/) {}
    // The load failed before anything of the page arrived.
    virtual void didFailProvisionalNavigation(WKWebView& /*webView*/, const WKNavigation& /*navigation*/,
                                              const NSError& /*error*/)
    {
    }
    // The load failed after the page was committed.
    virtual void didFailNavigation(WKWebView& /*webView*/, const WKNavigation& /*navigation*/,
                                   const NSError& /*error*/)
    {
    }
};

class WKUIDelegate
{
public:
    virtual ~WKUIDelegate() = default;
    // A page's alert; the page goes on when the completion handler is called.
    virtual void runJavaScriptAlertPanelWithMessage(WKWebView& /*webView*/, const std::string& /*message*/,
                                                    const WKFrameInfo& /*frame*/,
                                                    std::function<void()> completionHandler)
    {
        completionHandler();
    }
};

class WKWebView : public UIView
{
public:
    WKWebView();
    ~WKWebView() override;
    // A web view with an empty frame, as the default initialiser makes it.
    static std::shared_ptr<WKWebView> create();

    // Delegates are not retained.
    WKNavigationDelegate* navigationDelegate() const { return _navigationDelegate; }
    void setNavigationDelegate(WKNavigationDelegate* delegate) { _navigationDelegate = delegate; }
    WKUIDelegate* UIDelegate() const { return _uiDelegate; }
    void setUIDelegate(WKUIDelegate* delegate) { _uiDelegate = delegate; }

    UIScrollView& scrollView() { return _scrollView; }
    // Opaque (the default) fills the page's backdrop white; otherwise what lies behind shows through
    // wherever the page and the background colour are clear.
    bool isOpaque() const { return _opaque; }
    void setOpaque(bool opaque);

    // The page being shown (committed), if any.
    const std::optional<NSURL>& URL() const { return _url; }
    bool isLoading() const { return _provisional != 0 || _finishing != 0; }

    WKNavigation loadRequest(const NSURLRequest& request);
    WKNavigation loadHTMLString(const std::string& html, const std::optional<NSURL>& baseURL);
    WKNavigation loadData(const NSData& data, const std::string& MIMEType,
                          const std::string& characterEncodingName, const std::optional<NSURL>& baseURL);
    void stopLoading();
    void reload();
    bool canGoBack() const { return _historyIndex > 0; }
    bool canGoForward() const { return _historyIndex + 1 < static_cast<int>(_history.size()); }
    void goBack();
    void goForward();
    // Scripts do not run here: the completion, if any, gets an error.
    void evaluateJavaScript(
        const std::string& script,
        std::function<void(const std::string& result, const NSError* error)> completionHandler);

    // The mouse wheel: scrolls by `points` (positive moves the page up).
    void scrollBy(double points);
    // The laid-out page's height in points (0 before the first layout).
    double contentHeight() const;

    void layoutSubviews() override;
    void drawRect(const CGRect& rect) override;
    void touchesBegan(const std::set<UITouch*>& touches, UIEvent* event) override;
    void touchesMoved(const std::set<UITouch*>& touches, UIEvent* event) override;
    void touchesEnded(const std::set<UITouch*>& touches, UIEvent* event) override;
    void touchesCancelled(const std::set<UITouch*>& touches, UIEvent* event) override;
    bool scrollWheel(double points) override;

private:
    // What a history entry loads again.
    struct Entry
    {
        NSURLRequest request;
        std::optional<WKResource> inlineBody;
    };

    WKNavigation navigate(const Entry& entry, WKNavigationType type, bool addToHistory);
    void startProvisional(const Entry& entry, std::uint64_t identifier, bool addToHistory);
    void commit(WKResource resource, const Entry& entry, std::uint64_t identifier, bool addToHistory);
    void fetchStyleSheets(std::uint64_t identifier, std::vector<std::string> wanted, int round);
    void parsePage(std::uint64_t identifier);
    void parseWithoutWaiting();
    void fetchSubresources(std::uint64_t identifier, int round);
    void finish(std::uint64_t identifier);
    void layoutPage();

    WKNavigationDelegate* _navigationDelegate = nullptr;
    WKUIDelegate* _uiDelegate = nullptr;
    UIScrollView _scrollView;
    bool _opaque = true;
    std::optional<NSURL> _url;
    std::vector<Entry> _history;
    int _historyIndex = -1;
    std::uint64_t _nextNavigation = 1;
    // The navigation in its provisional stage, and the committed one waiting for its subresources.
    std::uint64_t _provisional = 0;
    std::uint64_t _finishing = 0;
    std::unique_ptr<WKResourceLoader> _loader;
    WKPageDocument::ResourceTable _resources;
    std::string _html;
    std::string _baseURL;
    std::unique_ptr<WKPageDocument> _document;
    // The touch being followed: where it started, the offset then, and whether it became a drag.
    const UITouch* _touch = nullptr;
    CGPoint _touchStart;
    double _offsetAtStart = 0;
    bool _dragging = false;
};
} // namespace oskit
