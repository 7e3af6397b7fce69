// The engine's printf-style log (console forwarding is added with the director).
#include "kite/core/Log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace kite
{
void log(const char* format, ...)
{
    char stackBuffer[1024];
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    int needed = std::vsnprintf(stackBuffer, sizeof(stackBuffer), format, args);
    va_end(args);
    std::string line;
    if (needed < 0)
    {
        line = "(log formatting failed)";
    }
    else if (static_cast<size_t>(needed) < sizeof(stackBuffer))
    {
        line.assign(stackBuffer, static_cast<size_t>(needed));
    }
    else
    {
        line.resize(static_cast<size_t>(needed) + 1);
        std::vsnprintf(line.data(), line.size(), format, copy);
        line.resize(static_cast<size_t>(needed));
    }
    va_end(copy);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}
} // namespace kite
