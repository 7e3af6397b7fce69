// The web view's platform half: callbacks from the native wrapper to the front end, and the node's world
// rectangle turned into a UIKit frame in points.
#include "kite/platform/ios/WebViewImpl.h"

#include "kite/core/GLView.h"
#include "kite/director/Director.h"
#include "kite/platform/ios/KTEAGLView.h"
#include "kite/platform/ios/UIWebViewWrapper.h"
#include "kite/widgets/WebView.h"

namespace kite::experimental::ui
{
// Connects the engine's web view node to the native wrapper in both directions. Calls from the
// front end are forwarded to `_wrapper`, and the four function objects set here carry its events
// back to whatever callbacks `_webView` holds at that moment. Because each lambda looks its
// callback up when it fires, the front end may set or replace callbacks after construction. `draw`
// is the one method with work of its own: it turns the node's world corners into a frame in
// points. `_webView` is a plain pointer and must outlive this object.
WebViewImpl::WebViewImpl(WebView* webView)
    : _wrapper(UIWebViewWrapper::newWebViewWrapper()), _webView(webView)
{
    _wrapper->shouldStartLoading = [this](const std::string& url)
    {
        const auto& callback = _webView->getOnShouldStartLoading();
        // With no callback set, the answer is true, so the page loads; a callback can veto the
        // load by returning false.
        return callback ? callback(_webView, url) : true;
    };
    _wrapper->didFinishLoading = [this](const std::string& url)
    {
        if (const auto& callback = _webView->getOnDidFinishLoading())
        {
            callback(_webView, url);
        }
    };
    _wrapper->didFailLoading = [this](const std::string& url)
    {
        if (const auto& callback = _webView->getOnDidFailLoading())
        {
            callback(_webView, url);
        }
    };
    _wrapper->onJsCallback = [this](const std::string& url)
    {
        if (const auto& callback = _webView->getOnJsCallback())
        {
            callback(_webView, url);
        }
    };
}

WebViewImpl::~WebViewImpl()
{
    // The lambdas in the wrapper captured a raw `this`, so this object's reference to the wrapper
    // is dropped before the other members go.
    _wrapper.reset();
}

void WebViewImpl::draw(Renderer*, const Mat4&, uint32_t flags)
{
    // The native view keeps its last frame between draws, so an unmoved node needs no new one.
    if ((flags & Node::FLAGS_TRANSFORM_DIRTY) == 0)
    {
        return;
    }
    // Asks only for an existing director; without a director, GL view or EAGL view there is
    // nothing to place against, and the frame stays as it was.
    Director* director = Director::getInstanceIfExists();
    GLView* glView = director != nullptr ? director->getOpenGLView() : nullptr;
    auto* eaglView = glView != nullptr ? static_cast<KTEAGLView*>(glView->getEAGLView()) : nullptr;
    if (eaglView == nullptr)
    {
        return;
    }
    const Size frameSize = glView->getFrameSize();
    const float scaleX = glView->getScaleX();
    const float scaleY = glView->getScaleY();
    const double contentScale = eaglView->contentScaleFactor();
    const Size winSize = director->getWinSize();
    const Size& contentSize = _webView->getContentSize();
    const Vec2 leftBottom = _webView->convertToWorldSpace(Vec2(0, 0));
    const Vec2 rightTop = _webView->convertToWorldSpace(Vec2(contentSize.width, contentSize.height));

    // Sums and products in single precision, the division by the content scale in double: the device's
    // arithmetic, to the last bit.
    const float x = frameSize.width * 0.5f + (leftBottom.x - winSize.width * 0.5f) * scaleX;
    // World y grows upwards and UIKit y grows downwards, so the top edge comes from `rightTop` and
    // the offset is subtracted. With a 960x640 frame, a 480x320 window, both scales 2 and corners
    // (100, 50) and (300, 150), x is 480 - 280 = 200 and y is 320 + 20 = 340.
    const float y = frameSize.height * 0.5f - (rightTop.y - winSize.height * 0.5f) * scaleY;
    const float width = (rightTop.x - leftBottom.x) * scaleX;
    const float height = (rightTop.y - leftBottom.y) * scaleY;
    // Pixels become points here: at a content scale of 2, the pixel rectangle (200, 340, 400, 200)
    // becomes the frame (100, 170, 200, 100).
    _wrapper->setFrame(static_cast<float>(x / contentScale), static_cast<float>(y / contentScale),
                       static_cast<float>(width / contentScale), static_cast<float>(height / contentScale));
}

void WebViewImpl::setVisible(bool visible)
{
    _wrapper->setVisible(visible);
}

void WebViewImpl::setOpacityWebView(float opacity)
{
    _wrapper->setOpacityWebView(opacity);
}

float WebViewImpl::getOpacityWebView() const
{
    return _wrapper->getOpacityWebView();
}

void WebViewImpl::setBackgroundTransparent()
{
    _wrapper->setBackgroundTransparent();
}

void WebViewImpl::setJavascriptInterfaceScheme(const std::string& scheme)
{
    _wrapper->setJavascriptInterfaceScheme(scheme);
}

void WebViewImpl::loadURL(const std::string& url, bool cleanCachedData)
{
    _wrapper->loadUrl(url, cleanCachedData);
}

void WebViewImpl::setScalesPageToFit(bool scalesPageToFit)
{
    // Forwarded for the sake of the interface; the wrapper's method has an empty body, so the
    // value changes nothing.
    _wrapper->setScalesPageToFit(scalesPageToFit);
}

void WebViewImpl::loadHTMLString(const std::string& html, const std::string& baseURL)
{
    _wrapper->loadHTMLString(html, baseURL);
}

void WebViewImpl::loadData(const std::string& data, const std::string& MIMEType, const std::string& encoding,
                           const std::string& baseURL)
{
    _wrapper->loadData(data, MIMEType, encoding, baseURL);
}

void WebViewImpl::loadFile(const std::string& path)
{
    _wrapper->loadFile(path);
}

void WebViewImpl::stopLoading()
{
    _wrapper->stopLoading();
}

void WebViewImpl::reload()
{
    _wrapper->reload();
}

bool WebViewImpl::canGoBack() const
{
    return _wrapper->canGoBack();
}

bool WebViewImpl::canGoForward() const
{
    return _wrapper->canGoForward();
}

void WebViewImpl::goBack()
{
    _wrapper->goBack();
}

void WebViewImpl::goForward()
{
    _wrapper->goForward();
}

void WebViewImpl::evaluateJS(const std::string& script)
{
    _wrapper->evaluateJS(script);
}

void WebViewImpl::setBounces(bool bounces)
{
    _wrapper->setBounces(bounces);
}
} // namespace kite::experimental::ui
