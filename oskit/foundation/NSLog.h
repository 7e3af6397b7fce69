// Foundation's log: one formatted line on standard error with a time stamp and the process id.
#pragma once

namespace oskit
{
// Formats like printf and writes the line, newline added, to standard error.
void NSLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
} // namespace oskit
