// The web view's native half: the native view's lazy creation on the EAGL view, the page operations, and
// the navigation decision that sends pages of the interface scheme to the script callback.
#include "kite/platform/ios/UIWebViewWrapper.h"

#include "kite/platform/ios/KTEAGLView.h"
#include "oskit/foundation/NSBundle.h"
#include "oskit/uikit/UIAlertView.h"
#include "oskit/uikit/UIColor.h"

namespace kite
{
// The wrapper starts without a native view; the first call that needs one makes it through
// setupWebView.
std::shared_ptr<UIWebViewWrapper> UIWebViewWrapper::newWebViewWrapper()
{
    return std::make_shared<UIWebViewWrapper>();
}

UIWebViewWrapper::UIWebViewWrapper() = default;

UIWebViewWrapper::~UIWebViewWrapper()
{
    // The native view holds this object as both delegates, so they are cleared before the view is
    // let go. Otherwise a late callback could reach a destroyed wrapper if something else still
    // kept the view.
    if (_wkWebView)
    {
        _wkWebView->setUIDelegate(nullptr);
        _wkWebView->setNavigationDelegate(nullptr);
        _wkWebView->removeFromSuperview();
        _wkWebView.reset();
    }
}

// Creation and attachment are checked separately, so a repeated call neither makes a second view
// nor adds it twice. With no GL view the web view still exists unattached, which lets callers use
// _wkWebView right after this returns.
void UIWebViewWrapper::setupWebView()
{
    if (!_wkWebView)
    {
        _wkWebView = oskit::WKWebView::create();
        _wkWebView->setUIDelegate(this);
        _wkWebView->setNavigationDelegate(this);
    }
    if (_wkWebView->superview() == nullptr)
    {
        if (oskit::UIView* parent = KTEAGLView::current())
        {
            parent->addSubview(_wkWebView);
        }
    }
}

void UIWebViewWrapper::setVisible(bool visible)
{
    // Even a request to hide creates the view, so the hidden state is already in place when a page
    // is loaded later.
    if (!_wkWebView)
    {
        setupWebView();
    }
    _wkWebView->setHidden(!visible);
}

void UIWebViewWrapper::setOpacityWebView(float opacity)
{
    if (!_wkWebView)
    {
        setupWebView();
    }
    _wkWebView->setAlpha(opacity);
    // This undoes the non-opaque flag set by setBackgroundTransparent, so the order of the two
    // calls matters: the last one decides the flag.
    _wkWebView->setOpaque(true);
}

float UIWebViewWrapper::getOpacityWebView() const
{
    // Reading does not create the view; before there is one the answer is 0, not the opacity a new
    // view would have.
    return _wkWebView ? static_cast<float>(_wkWebView->alpha()) : 0.0f;
}

void UIWebViewWrapper::setBackgroundTransparent()
{
    if (!_wkWebView)
    {
        setupWebView();
    }
    // Both steps are needed for the GL view to show through: the view must stop claiming to be
    // opaque, and its background must have no colour.
    _wkWebView->setOpaque(false);
    _wkWebView->setBackgroundColor(oskit::UIColor::clearColor());
}

void UIWebViewWrapper::setFrame(float x, float y, float width, float height)
{
    if (!_wkWebView)
    {
        setupWebView();
    }
    const oskit::CGRect frame = oskit::CGRectMake(x, y, width, height);
    // An unchanged frame is not set again, so callers can repeat the same rectangle without
    // causing layout work.
    if (!oskit::CGRectEqualToRect(_wkWebView->frame(), frame))
    {
        _wkWebView->setFrame(frame);
    }
}

// Resolves a base against the app's resource directory. With resources in /app/res, the base
// "web/" gives /app/res/web/, and an empty base gives /app/res itself. The slash is added only
// when the directory lacks one; a leading slash in the base is not removed, nor does it make the
// base absolute.
std::optional<oskit::NSURL> UIWebViewWrapper::bundleBaseURL(const std::string& base)
{
    std::string path = oskit::NSBundle::mainBundle().resourcePath();
    if (!base.empty())
    {
        if (path.empty() || path.back() != '/')
        {
            path += '/';
        }
        path += base;
    }
    return oskit::NSURL::fileURLWithPath(path);
}

void UIWebViewWrapper::loadHTMLString(const std::string& html, const std::string& baseURL)
{
    if (!_wkWebView)
    {
        setupWebView();
    }
    // Relative links in the markup resolve inside the bundle, as the base is taken as a path there
    // and not as a web address.
    _wkWebView->loadHTMLString(html, bundleBaseURL(baseURL));
}

void UIWebViewWrapper::loadUrl(const std::string& url, bool cleanCachedData)
{
    if (!_wkWebView)
    {
        setupWebView();
    }
    // A malformed address still goes to the view, which fails it.
    const std::optional<oskit::NSURL> address = oskit::NSURL::URLWithString(url);
    // Asking for clean data makes this one request bypass the local cache, with a 60 second
    // timeout; it does not delete what is cached. Otherwise the request keeps its default policy
    // and timeout.
    const oskit::NSURLRequest request =
        cleanCachedData ? oskit::NSURLRequest::requestWithURL(
                              address, oskit::NSURLRequestCachePolicy::ReloadIgnoringLocalCacheData, 60)
                        : oskit::NSURLRequest::requestWithURL(address);
    _wkWebView->loadRequest(request);
}

void UIWebViewWrapper::loadFile(const std::string& path)
{
    if (!_wkWebView)
    {
        setupWebView();
    }
    // The path is used as given, without the bundle directory that bundleBaseURL puts in front, so
    // it should be a full path.
    _wkWebView->loadRequest(oskit::NSURLRequest::requestWithURL(oskit::NSURL::fileURLWithPath(path)));
}

void UIWebViewWrapper::evaluateJS(const std::string& script)
{
    if (!_wkWebView)
    {
        setupWebView();
    }
    // The null handler means the script's result, or its error, is not reported back.
    _wkWebView->evaluateJavaScript(script, nullptr);
}

void UIWebViewWrapper::setBounces(bool bounces)
{
    // Does not create the view: before there is one the setting is dropped, not remembered.
    if (_wkWebView)
    {
        _wkWebView->scrollView().setBounces(bounces);
    }
}

void UIWebViewWrapper::loadData(const std::string& data, const std::string& MIMEType,
                                const std::string& encoding, const std::string& baseURL)
{
    // Unlike loadHTMLString, this does nothing until another call has created the view.
    if (_wkWebView)
    {
        // The bytes are copied by range and not as a C string, so zero bytes inside the data
        // survive.
        _wkWebView->loadData(oskit::NSData(data.begin(), data.end()), MIMEType, encoding,
                             bundleBaseURL(baseURL));
    }
}

void UIWebViewWrapper::stopLoading()
{
    if (_wkWebView)
    {
        _wkWebView->stopLoading();
    }
}

void UIWebViewWrapper::reload()
{
    if (_wkWebView)
    {
        _wkWebView->reload();
    }
}

bool UIWebViewWrapper::canGoBack() const
{
    return _wkWebView && _wkWebView->canGoBack();
}

bool UIWebViewWrapper::canGoForward() const
{
    return _wkWebView && _wkWebView->canGoForward();
}

void UIWebViewWrapper::goBack()
{
    if (_wkWebView)
    {
        _wkWebView->goBack();
    }
}

void UIWebViewWrapper::goForward()
{
    if (_wkWebView)
    {
        _wkWebView->goForward();
    }
}

// Settles each navigation by calling decisionHandler exactly once on every path, as WebKit
// requires. The interface scheme is tested first, so shouldStartLoading is not asked about
// navigations leaving such a page.
void UIWebViewWrapper::decidePolicyForNavigationAction(
    oskit::WKWebView& webView, const oskit::WKNavigationAction& action,
    std::function<void(oskit::WKNavigationActionPolicy)> decisionHandler)
{
    const std::optional<oskit::NSURL>& requested = action.request.URL();
    // A request without an address becomes an empty string, which the script callback may
    // therefore receive.
    const std::string url = requested ? requested->absoluteString() : std::string();
    // The page being shown decides, not the address asked for.
    if (webView.URL() && webView.URL()->scheme() == _jsScheme)
    {
        // The callback gets the address being requested, although the scheme matched was that of
        // the current page. The navigation is cancelled whether or not a callback is set.
        if (onJsCallback)
        {
            onJsCallback(url);
        }
        decisionHandler(oskit::WKNavigationActionPolicy::Cancel);
        return;
    }
    // The hook is consulted only for a request that has an address; with no hook or no address the
    // navigation is allowed below.
    if (shouldStartLoading && requested)
    {
        decisionHandler(shouldStartLoading(url) ? oskit::WKNavigationActionPolicy::Allow
                                                : oskit::WKNavigationActionPolicy::Cancel);
        return;
    }
    decisionHandler(oskit::WKNavigationActionPolicy::Allow);
}

void UIWebViewWrapper::didFinishNavigation(oskit::WKWebView& webView, const oskit::WKNavigation&)
{
    if (didFinishLoading)
    {
        // The address comes from the view, so after redirects it is the page reached and not the
        // one first asked for. It is empty when the view has none.
        didFinishLoading(webView.URL() ? webView.URL()->absoluteString() : std::string());
    }
}

void UIWebViewWrapper::didFailProvisionalNavigation(oskit::WKWebView&, const oskit::WKNavigation&,
                                                    const oskit::NSError& error)
{
    if (!didFailLoading)
    {
        return;
    }
    // The listener is told the failing address, not the error. An error that carries no address
    // string under this key is not reported.
    auto found = error.userInfo().find(oskit::NSURLErrorFailingURLStringErrorKey);
    if (found != error.userInfo().end() && found->second.isString())
    {
        didFailLoading(found->second.string());
    }
}

void UIWebViewWrapper::runJavaScriptAlertPanelWithMessage(oskit::WKWebView&, const std::string& message,
                                                          const oskit::WKFrameInfo&,
                                                          std::function<void()> completionHandler)
{
    // The page's message is used as the alert's title, with no body text.
    auto alert = oskit::UIAlertController::alertControllerWithTitle(message, std::nullopt);
    // The handler is copied into the action because the alert outlives this call. It runs when Ok
    // is chosen, and the page's script stays blocked in alert() until then.
    alert->addAction({"Ok", oskit::UIAlertActionStyle::Cancel,
                      [completionHandler](const oskit::UIAlertAction&)
                      {
                          if (completionHandler)
                          {
                              completionHandler();
                          }
                      }});
    alert->present();
}
} // namespace kite
