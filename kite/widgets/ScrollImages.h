// The scroll widgets' built-in pictures as base64 PNG text: the scroll bar's round end and its body,
// and the page indicator's dot. Made by tools/widgets/MakeScrollImages.cpp.
#pragma once

namespace kite::ui
{
// 12 x 6: the upper half of a white disc, flat side down.
extern const char* const kScrollBarHalfCircleImage;
// 12 x 1: one row of opaque white.
extern const char* const kScrollBarBodyImage;
// 32 x 32: a white disc.
extern const char* const kPageIndicatorDotImage;
} // namespace kite::ui
