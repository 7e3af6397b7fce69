// kite::experimental::ui::WebView, a widget that shows web pages in a native web view laid over the GL
// view: the node draws nothing itself; its platform half keeps the native view on the node's screen
// rectangle, shows and hides it with the node and reports page events to four callbacks.
#pragma once

#include "kite/widgets/Widget.h"

#include <functional>
#include <string>

namespace kite::experimental::ui
{
class WebViewImpl;

class WebView : public kite::ui::Widget
{
public:
    using ShouldStartLoading = std::function<bool(WebView* sender, const std::string& url)>;
    using PageCallback = std::function<void(WebView* sender, const std::string& url)>;

    static WebView* create();
    ~WebView() override;

    void setVisible(bool visible) override;
    void onEnter() override;
    void onExit() override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

    virtual void setOpacityWebView(float opacity);
    virtual float getOpacityWebView() const;
    virtual void setBackgroundTransparent();

    // Navigations decided while the page shown has this scheme go to the script callback instead.
    void setJavascriptInterfaceScheme(const std::string& scheme);
    void loadURL(const std::string& url);
    void loadHTMLString(const std::string& html, const std::string& baseURL = "");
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
    void setScalesPageToFit(bool scalesPageToFit);
    void setBounces(bool bounces);

    void setOnShouldStartLoading(const ShouldStartLoading& callback) { _onShouldStartLoading = callback; }
    void setOnDidFinishLoading(const PageCallback& callback) { _onDidFinishLoading = callback; }
    void setOnDidFailLoading(const PageCallback& callback) { _onDidFailLoading = callback; }
    void setOnJsCallback(const PageCallback& callback) { _onJsCallback = callback; }
    const ShouldStartLoading& getOnShouldStartLoading() const { return _onShouldStartLoading; }
    const PageCallback& getOnDidFinishLoading() const { return _onDidFinishLoading; }
    const PageCallback& getOnDidFailLoading() const { return _onDidFailLoading; }
    const PageCallback& getOnJsCallback() const { return _onJsCallback; }

    // The platform half (tests reach the native view through it).
    WebViewImpl* getImpl() const { return _impl; }

protected:
    WebView();
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;

private:
    ShouldStartLoading _onShouldStartLoading;
    PageCallback _onDidFinishLoading;
    PageCallback _onDidFailLoading;
    PageCallback _onJsCallback;
    WebViewImpl* _impl;
};
} // namespace kite::experimental::ui
