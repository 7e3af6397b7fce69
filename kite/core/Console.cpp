// The debug console's core: construction and the queue of log lines kept for its clients.
#include "kite/core/Console.h"

namespace kite
{
Console::Console() = default;

Console::~Console() = default;

void Console::log(const char* buf)
{
    if (!_sendDebugStrings.load(std::memory_order_relaxed))
    {
        return;
    }
    std::lock_guard<std::mutex> lock(_debugStringsMutex);
    _debugStrings.emplace_back(buf);
}

std::list<std::string> Console::takePendingLogLines()
{
    std::lock_guard<std::mutex> lock(_debugStringsMutex);
    std::list<std::string> lines;
    lines.swap(_debugStrings);
    return lines;
}
} // namespace kite
