// The root view controller: its view is a full-screen EAGL view made with the formats the GL context
// attributes asked for.
#pragma once

#include "oskit/uikit/UIView.h"

class RootViewController : public oskit::UIViewController
{
protected:
    void loadView() override;
};
