// A wall clock that tests move by hand: while one exists, kite::getTimeInSeconds reads it.
#pragma once

namespace kite::test
{
class TestClock
{
public:
    // Starts at `start` seconds since the epoch.
    explicit TestClock(double start = 1.0e9);
    ~TestClock();
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;

    void advance(double seconds);
    double now() const;
};
} // namespace kite::test
