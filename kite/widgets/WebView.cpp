// The web view widget: visibility, scene entry and exit and each draw forwarded to its platform half;
// page operations forwarded as they are.
#include "kite/widgets/WebView.h"

#include "kite/core/base/ObjectFactory.h"
#include "kite/platform/ios/WebViewImpl.h"

#include <new>

namespace kite::experimental::ui
{
namespace
{
// The registration below stores this function under the type name. The view it hands back is
// autoreleased, like any other from create().
Ref* createWebView()
{
    return WebView::create();
}
} // namespace

// Named by the linker options in CMakeLists.txt so that programs keep the registration.
extern "C" const ObjectFactory::TypeEntry kite_ui_WebView_registration("WebView", createWebView);

// _impl is the last member declared, so the four callbacks are already constructed when the
// platform half receives this.
WebView::WebView() : _impl(new WebViewImpl(this)) {}

WebView::~WebView()
{
    // Members are destroyed after this body, so the callbacks still exist while the platform half
    // is torn down.
    delete _impl;
    _impl = nullptr;
}

WebView* WebView::create()
{
    auto* view = new (std::nothrow) WebView();
    if (view && view->init())
    {
        view->autorelease();
        return view;
    }
    delete view;
    return nullptr;
}

void WebView::setVisible(bool visible)
{
    // The node's flag is stored even when the native view is not shown yet. onEnter reads it to
    // make up for the call held back here.
    Node::setVisible(visible);
    // Showing waits for a running scene; hiding always reaches the native view.
    if (visible && !isRunning())
    {
        return;
    }
    _impl->setVisible(visible);
}

void WebView::onEnter()
{
    Widget::onEnter();
    if (isVisible())
    {
        _impl->setVisible(true);
    }
}

void WebView::onExit()
{
    Widget::onExit();
    // The native view lies over the GL view and does not vanish with the scene, so it has to be
    // hidden explicitly. The node's own visible flag is left alone, which lets onEnter show the
    // page again.
    _impl->setVisible(false);
}

void WebView::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    Node::draw(renderer, transform, flags);
    // The platform half gets the transform on each draw, which lets the native view follow the
    // node as it moves.
    _impl->draw(renderer, transform, flags);
}

void WebView::setOpacityWebView(float opacity)
{
    _impl->setOpacityWebView(opacity);
}

float WebView::getOpacityWebView() const
{
    return _impl->getOpacityWebView();
}

void WebView::setBackgroundTransparent()
{
    _impl->setBackgroundTransparent();
}

void WebView::setJavascriptInterfaceScheme(const std::string& scheme)
{
    _impl->setJavascriptInterfaceScheme(scheme);
}

void WebView::loadURL(const std::string& url)
{
    _impl->loadURL(url, false);
}

void WebView::loadHTMLString(const std::string& html, const std::string& baseURL)
{
    _impl->loadHTMLString(html, baseURL);
}

void WebView::loadData(const std::string& data, const std::string& MIMEType, const std::string& encoding,
                       const std::string& baseURL)
{
    _impl->loadData(data, MIMEType, encoding, baseURL);
}

void WebView::loadFile(const std::string& path)
{
    _impl->loadFile(path);
}

void WebView::stopLoading()
{
    _impl->stopLoading();
}

void WebView::reload()
{
    _impl->reload();
}

bool WebView::canGoBack() const
{
    return _impl->canGoBack();
}

bool WebView::canGoForward() const
{
    return _impl->canGoForward();
}

void WebView::goBack()
{
    _impl->goBack();
}

void WebView::goForward()
{
    _impl->goForward();
}

void WebView::evaluateJS(const std::string& script)
{
    _impl->evaluateJS(script);
}

void WebView::setScalesPageToFit(bool scalesPageToFit)
{
    _impl->setScalesPageToFit(scalesPageToFit);
}

void WebView::setBounces(bool bounces)
{
    _impl->setBounces(bounces);
}

kite::ui::Widget* WebView::createCloneInstance()
{
    // Widget::clone() fills this instance afterwards. It has a platform half of its own, so model
    // and copy do not share a native view.
    return WebView::create();
}

void WebView::copySpecialProperties(Widget* model)
{
    // Only the callbacks are carried over, not the loaded page, scheme or web view opacity. Each
    // callback takes the sender as an argument, so one function can serve both model and copy. A
    // model of another type changes nothing.
    if (auto* webView = dynamic_cast<WebView*>(model))
    {
        _onShouldStartLoading = webView->_onShouldStartLoading;
        _onDidFinishLoading = webView->_onDidFinishLoading;
        _onDidFailLoading = webView->_onDidFailLoading;
        _onJsCallback = webView->_onJsCallback;
    }
}
} // namespace kite::experimental::ui
