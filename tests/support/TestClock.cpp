// The hand-moved wall clock of the tests.
#include "tests/support/TestClock.h"

#include "kite/core/base/Utils.h"

#include <atomic>

namespace kite::test
{
namespace
{
// readTestClock has no object to ask, so the time lives here and all TestClock objects share it.
std::atomic<double> s_now{0.0};

double readTestClock()
{
    return s_now.load();
}
} // namespace

TestClock::TestClock(double start)
{
    // Stored before the hook is set, so the first reading already gives `start`.
    s_now.store(start);
    setWallClockForTests(readTestClock);
}

TestClock::~TestClock()
{
    setWallClockForTests(nullptr);
}

void TestClock::advance(double seconds)
{
    s_now.store(s_now.load() + seconds);
}

double TestClock::now() const
{
    return s_now.load();
}
} // namespace kite::test
