// The engine's printf-style log.
#pragma once

namespace kite
{
// Formats like printf, appends a newline, writes the line to standard output and hands it to
// the debug console of the director (when a director exists).
void log(const char* format, ...) __attribute__((format(printf, 1, 2)));
} // namespace kite
