// The engine side of the web view's platform half: owns the native wrapper, wires its four function
// objects to the front end's callbacks, and places the native view on the node's screen rectangle.
#pragma once

#include "kite/core/math/Mat4.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kite
{
class Renderer;
class UIWebViewWrapper;
} // namespace kite

namespace kite::experimental::ui
{
class WebView;

class WebViewImpl
{
public:
    explicit WebViewImpl(WebView* webView);
    virtual ~WebViewImpl();
    WebViewImpl(const WebViewImpl&) = delete;
    WebViewImpl& operator=(const WebViewImpl&) = delete;

    // Places the native view when the node's transform changed (bit 0 of `flags`).
    virtual void draw(Renderer* renderer, const Mat4& transform, uint32_t flags);
    virtual void setVisible(bool visible);
    virtual void setOpacityWebView(float opacity);
    virtual float getOpacityWebView() const;
    virtual void setBackgroundTransparent();

    void setJavascriptInterfaceScheme(const std::string& scheme);
    void loadURL(const std::string& url, bool cleanCachedData);
    void setScalesPageToFit(bool scalesPageToFit);
    void loadHTMLString(const std::string& html, const std::string& baseURL);
    void loadData(const std::string& data, const std::string& MIMEType, const std::string& encoding,
                  const std::string& baseURL);
    void loadFile(const std::string& path);
    void stopLoading();
    void reload();
    bool canGoBack() const;
    bool canGoForward() const;
    void goBack();
    void goForward();
    void evaluateJS(const std::string& script);
    void setBounces(bool bounces);

    // The native wrapper (tests reach the native view through it).
    UIWebViewWrapper* wrapper() const { return _wrapper.get(); }

private:
    std::shared_ptr<UIWebViewWrapper> _wrapper;
    WebView* _webView;
};
} // namespace kite::experimental::ui
