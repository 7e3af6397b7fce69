// Easing curves: progress 0..1 in, eased progress out.
#pragma once

namespace kite
{
// t to the power 1 / rate: a rate above 1 starts fast and slows towards the end.
float tweenEaseOut(float t, float rate);
// (t - 1)^5 + 1, the curve of the scroll view's automatic scrolling.
float tweenQuinticEaseOut(float t);
} // namespace kite
