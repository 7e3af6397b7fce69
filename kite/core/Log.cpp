// The engine's printf-style log: standard output, and the debug console of an existing director.
#include "kite/core/Log.h"

#include "kite/core/Console.h"
#include "kite/core/Director.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace kite
{
namespace
{
constexpr size_t kInitialBufferSize = 16384;
// vsnprintf reports an encoding error the same way at every size, so doubling cannot fix it for
// ever: a few attempts cover a C library that signals "too small" with -1, then the line is dropped.
constexpr int kMaxErrorRetries = 3;
} // namespace

void log(const char* format, ...)
{
    std::string buffer;
    size_t size = kInitialBufferSize;
    int errorRetries = 0;
    int length = 0;
    for (;;)
    {
        buffer.resize(size);
        va_list args;
        va_start(args, format);
        length = std::vsnprintf(buffer.data(), buffer.size(), format, args);
        va_end(args);
        if (length < 0)
        {
            if (++errorRetries > kMaxErrorRetries)
            {
                buffer = "(log line dropped: formatting failed)";
                length = static_cast<int>(buffer.size());
                break;
            }
            size *= 2;
            continue;
        }
        // Room for the message, its newline and the terminating zero.
        if (static_cast<size_t>(length) + 2 > buffer.size())
        {
            size = static_cast<size_t>(length) + 2;
            continue;
        }
        break;
    }
    buffer.resize(static_cast<size_t>(length));
    buffer.push_back('\n');

    std::fwrite(buffer.data(), 1, buffer.size(), stdout);
    std::fflush(stdout);

    // Never create the director from here: log may run on any thread, before or after the engine.
    if (Director* director = Director::getInstanceIfExists())
    {
        if (Console* console = director->getConsole())
        {
            console->log(buffer.c_str());
        }
    }
}
} // namespace kite
