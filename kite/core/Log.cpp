// The engine's printf-style log: standard output, and the debug console of an existing director.
#include "kite/core/Log.h"

#include "kite/core/Console.h"
#include "kite/director/Director.h"
#include "kite/core/base/Utils.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace kite
{
void log(const char* format, ...)
{
    std::string buffer;
    va_list args;
    va_start(args, format);
    if (!formatStringV(buffer, format, args))
    {
        // The formatter gives up after a bounded number of attempts on an encoding error.
        buffer = "(log line dropped: formatting failed)";
    }
    va_end(args);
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
