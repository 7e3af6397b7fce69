// The engine's version text.
#pragma once

namespace kite
{
const char* engineVersion();
} // namespace kite
