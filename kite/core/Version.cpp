// The engine's version text.
#include "kite/core/Version.h"

namespace kite
{
const char* engineVersion()
{
    return "kite-1.0.0";
}
} // namespace kite
