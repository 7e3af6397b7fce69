// Easing curves.
#include "kite/scene/actions/TweenFunction.h"

#include <cmath>

namespace kite
{
// Stateless curve arithmetic; with a positive rate, both curves keep 0 and 1 fixed.
float tweenEaseOut(float t, float rate)
{
    return std::pow(t, 1.0f / rate);
}

float tweenQuinticEaseOut(float t)
{
    t -= 1.0f;
    return t * t * t * t * t + 1.0f;
}
} // namespace kite
