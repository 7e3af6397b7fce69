// The window's root view controller: its view is the engine's full-screen EAGL view, portrait only,
// no status bar. The shell presents its screens from it, and named analytics events leave the program
// here: every one to the analytics service, four of them also to the attribution service as tokens.
#pragma once

#include "oskit/uikit/UIInterfaceOrientation.h"
#include "oskit/uikit/UIView.h"

#include <string>

class RootViewController : public oskit::UIViewController
{
public:
    // The application controller's root view controller; null before launch.
    static RootViewController* instance();

    oskit::UIInterfaceOrientationMask supportedInterfaceOrientations() const;
    bool shouldAutorotate() const { return true; }
    bool prefersStatusBarHidden() const { return true; }

    // "yyyy-MM-dd HH:mm:ss" in the time zone "UTC", for seconds since 1970.
    static std::string getUTCFormateDate(double secondsSince1970);
    void trackAnalyticsEvent(const std::string& eventName);
    void trackAttributionEvent(const std::string& eventName);
    void trackEvent(const std::string& eventName, const std::string& parameters);

protected:
    void loadView() override;
};
