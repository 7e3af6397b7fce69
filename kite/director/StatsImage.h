// The statistics overlay's glyph strip, built into the program: a 999 x 54 RGBA PNG with the
// characters "." to "~" in 12 x 32 cells along its top (made by tools/stats/MakeStatsImage).
#pragma once

namespace kite
{
extern const unsigned char kStatsImagePng[];
extern const unsigned long kStatsImagePngSize;
} // namespace kite
