// The scratch folder a fuzz target writes its files to: KITE_DATA_DIR when set (scripts/fuzz.sh and
// fuzz_replay make one), else a new folder under /tmp made from `pattern` (ending in XXXXXX).
#pragma once

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace kite::test
{
inline std::string fuzzScratchFolder(std::string pattern)
{
    const char* given = std::getenv("KITE_DATA_DIR");
    if (given != nullptr && *given != '\0')
    {
        return given;
    }
    const char* made = ::mkdtemp(pattern.data());
    if (made == nullptr)
    {
        std::abort();
    }
    return made;
}
} // namespace kite::test
