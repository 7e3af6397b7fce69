// The native half of the web view: owns a WKWebView laid over the GL view, acts as its navigation and UI
// delegate, and turns the delegate's questions and notifications into calls of four function objects.
#pragma once

#include "oskit/webkit/WKWebView.h"

#include <functional>
#include <memory>
#include <string>

namespace kite
{
class UIWebViewWrapper : public oskit::WKNavigationDelegate, public oskit::WKUIDelegate
{
public:
    // A new wrapper; the caller holds its one reference.
    static std::shared_ptr<UIWebViewWrapper> newWebViewWrapper();
    UIWebViewWrapper();
    // Unhooks the native view and takes it out of the view hierarchy.
    ~UIWebViewWrapper() override;
    UIWebViewWrapper(const UIWebViewWrapper&) = delete;
    UIWebViewWrapper& operator=(const UIWebViewWrapper&) = delete;

    // Null until the first operation that needs the native view.
    const std::shared_ptr<oskit::WKWebView>& wkWebView() const { return _wkWebView; }
    const std::string& jsScheme() const { return _jsScheme; }

    std::function<bool(const std::string& url)> shouldStartLoading;
    std::function<void(const std::string& url)> didFinishLoading;
    std::function<void(const std::string& url)> didFailLoading;
    std::function<void(const std::string& url)> onJsCallback;

    // Creates the native view when there is none and puts it on the EAGL view when it has no superview.
    void setupWebView();

    // These create the native view first when needed.
    void setVisible(bool visible);
    void setOpacityWebView(float opacity);
    void setBackgroundTransparent();
    // Set only when it differs from the present frame.
    void setFrame(float x, float y, float width, float height);
    void loadHTMLString(const std::string& html, const std::string& baseURL);
    void loadUrl(const std::string& url, bool cleanCachedData);
    void loadFile(const std::string& path);
    void evaluateJS(const std::string& script);

    // These do nothing (and answer false or 0) while there is no native view.
    void setBounces(bool bounces);
    float getOpacityWebView() const;
    void loadData(const std::string& data, const std::string& MIMEType, const std::string& encoding,
                  const std::string& baseURL);
    void stopLoading();
    void reload();
    bool canGoBack() const;
    bool canGoForward() const;
    void goBack();
    void goForward();

    void setJavascriptInterfaceScheme(const std::string& scheme) { _jsScheme = scheme; }
    // Pages are never scaled here.
    void setScalesPageToFit(bool) {}

    // Navigation and UI delegate.
    void decidePolicyForNavigationAction(
        oskit::WKWebView& webView, const oskit::WKNavigationAction& action,
        std::function<void(oskit::WKNavigationActionPolicy)> decisionHandler) override;
    void didFinishNavigation(oskit::WKWebView& webView, const oskit::WKNavigation& navigation) override;
    void didFailProvisionalNavigation(oskit::WKWebView& webView, const oskit::WKNavigation& navigation,
                                      const oskit::NSError& error) override;
    void runJavaScriptAlertPanelWithMessage(oskit::WKWebView& webView, const std::string& message,
                                            const oskit::WKFrameInfo& frame,
                                            std::function<void()> completionHandler) override;

private:
    // The base URL for strings and data: the bundle's resource folder with `base` appended.
    static std::optional<oskit::NSURL> bundleBaseURL(const std::string& base);

    std::shared_ptr<oskit::WKWebView> _wkWebView;
    std::string _jsScheme;
};
} // namespace kite
