// STAND-IN: delete when the real application object lands (kite/platform/ios/Application.h).
// Keeps the frame interval the director hands over, which the display link would take.
#pragma once

namespace kite
{
class Application
{
public:
    static Application* getInstance()
    {
        static Application instance;
        return &instance;
    }

    void setAnimationInterval(float interval) { _animationInterval = interval; }
    double getAnimationInterval() const { return _animationInterval; }

private:
    Application() = default;
    double _animationInterval = 1.0 / 60;
};
} // namespace kite
