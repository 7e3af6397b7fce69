// The fuzz entry point shared by the libFuzzer target and the corpus test: the property-list readers
// (XML and binary), the XML writer on whatever they accept, and the settings loader on the same bytes.
#pragma once

#include "oskit/foundation/FileSystem.h"
#include "oskit/foundation/NSFileManager.h"
#include "oskit/foundation/NSPropertyListSerialization.h"
#include "oskit/foundation/NSUserDefaults.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace kite::test
{
inline int plistFuzzOneInput(const uint8_t* data, size_t size)
{
    using oskit::NSPropertyListSerialization;
    auto parsed = NSPropertyListSerialization::propertyListWithData(data, size);
    if (parsed)
    {
        // Whatever was accepted must serialise (or refuse cleanly) and read back.
        auto text = NSPropertyListSerialization::dataWithPropertyList(*parsed);
        if (text)
        {
            auto again = NSPropertyListSerialization::propertyListWithData(text->data(), text->size());
            if (!again)
            {
                std::abort();
            }
        }
    }

    // The settings loader reads the same bytes as its settings file (the caller points the data folder
    // at a scratch folder first).
    std::string settingsPath;
    {
        oskit::NSUserDefaults::resetStandardUserDefaults();
        settingsPath = oskit::NSUserDefaults::standardUserDefaults().filePath();
    }
    oskit::fs::writeFileAtomically(settingsPath, data, size);
    oskit::NSUserDefaults::resetStandardUserDefaults();
    oskit::NSUserDefaults& defaults = oskit::NSUserDefaults::standardUserDefaults();
    for (const auto& entry : defaults.dictionaryRepresentation())
    {
        (void)defaults.boolForKey(entry.first);
        (void)defaults.integerForKey(entry.first);
        (void)defaults.doubleForKey(entry.first);
        (void)defaults.stringForKey(entry.first);
    }
    oskit::NSUserDefaults::resetStandardUserDefaults();
    return 0;
}
} // namespace kite::test
