// Waiting in tests for work that other threads hand to the main run loop: turn the loop until a
// condition holds, within a real-time limit.
#pragma once

#include <functional>

namespace kite::test
{
// Turns the main run loop (each turn waits at most 50 ms for work to arrive) until the condition holds or
// `limitSeconds` of real time have gone by; answers whether it held.
bool runMainLoopUntil(const std::function<bool()>& condition, double limitSeconds = 10.0);
} // namespace kite::test
