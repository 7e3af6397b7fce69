// The audio code's printed lines.
#include "kite/audio/AudioLog.h"

#include "kite/core/base/Utils.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace kite::experimental
{
void audioPrint(const char* format, ...)
{
    std::string line;
    va_list args;
    va_start(args, format);
    const bool formatted = formatStringV(line, format, args);
    va_end(args);
    if (!formatted)
    {
        line = "(audio line dropped: formatting failed)";
    }
    if (line.empty() || line.back() != '\n')
    {
        line.push_back('\n');
    }
    // One write per line keeps lines of different threads apart.
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}
} // namespace kite::experimental
