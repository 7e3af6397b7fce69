// Foundation's log on Linux: standard error, one write per line so lines from threads do not interleave.
#include "oskit/foundation/NSLog.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <string>
#include <sys/time.h>
#include <unistd.h>

namespace oskit
{
// Formats the message, puts the local time and process id before it, and hands the finished line
// to standard error in one call. Formatting runs twice, first to measure and then to fill a buffer
// of that size, so long messages are not cut. If it fails or gives nothing, the prefix is still
// written.
void NSLog(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The measuring pass uses up args, so the second pass needs its own copy.
    va_list copy;
    va_copy(copy, args);
    int needed = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string message;
    if (needed > 0)
    {
        // The extra byte holds the terminating NUL and is cut off again below.
        message.resize(static_cast<size_t>(needed) + 1);
        std::vsnprintf(message.data(), message.size(), format, copy);
        message.resize(static_cast<size_t>(needed));
    }
    va_end(copy);

    timeval now{};
    gettimeofday(&now, nullptr);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char stamp[64];
    std::snprintf(stamp, sizeof(stamp), "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(now.tv_usec / 1000));

    std::string line = std::string(stamp) + " kite[" + std::to_string(getpid()) + "] " + message;
    if (line.empty() || line.back() != '\n')
    {
        line.push_back('\n');
    }
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}
} // namespace oskit
