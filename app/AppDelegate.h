// The game's engine application: fixes the GL context attributes before any view exists, sets the
// director up at launch and runs the first scene, and stops and restarts the director around the
// background.
#pragma once

#include "kite/platform/ios/Application.h"

class AppDelegate : public kite::Application
{
public:
    AppDelegate();
    ~AppDelegate() override;

    void initGLContextAttrs() override;
    bool applicationDidFinishLaunching() override;
    void applicationDidEnterBackground() override;
    void applicationWillEnterForeground() override;

    // A port for the debug console to serve at launch (0: any free one); negative, the default,
    // leaves it closed as the game has it.
    void setConsolePort(int port) { _consolePort = port; }

private:
    int _consolePort = -1;
};
