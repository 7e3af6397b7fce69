// The audio code's printed lines ("E/AudioCache (344): ..."): printf to standard output, one line each.
#pragma once

namespace kite::experimental
{
// Formats like printf and writes the text with a line end (added when the text has none), flushed, so
// lines from the decode and streaming threads never run together.
void audioPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
} // namespace kite::experimental
