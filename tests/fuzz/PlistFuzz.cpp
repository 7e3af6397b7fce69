// libFuzzer target over the property-list readers, the settings loaders and the value conversions
// (built and run by scripts/fuzz-plist.sh).
#include "tests/fuzz/PlistFuzzTarget.h"

#include <cstdlib>
#include <string>

// The settings file goes to a scratch data folder, never the user's own: KITE_DATA_DIR when set (the
// script points it into its build folder), else a new folder under /tmp.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* given = std::getenv("KITE_DATA_DIR");
    if (given && *given)
    {
        return 0;
    }
    char pattern[] = "/tmp/kite-plist-fuzz-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (!made)
    {
        std::abort();
    }
    oskit::setDataDirectory(made);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return kite::test::plistFuzzOneInput(data, size);
}
