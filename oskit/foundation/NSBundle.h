// The main bundle: the game's read-only resources folder.
#pragma once

#include "oskit/foundation/NSObject.h"

#include <optional>
#include <string>

namespace oskit
{
class NSBundle
{
public:
    // The bundle of the running program. Its folder is, in order: the one given to setMainBundlePath,
    // the KITE_RESOURCES_DIR environment variable, or the resources folder of the source tree.
    static NSBundle& mainBundle();
    // Points the main bundle at another folder (the app's command line, tests).
    static void setMainBundlePath(const std::string& path);

    // Always absolute (a relative folder is taken from the working folder), so full paths of bundle
    // resources are never mistaken for names to search for.
    std::string resourcePath() const;
    std::string bundleIdentifier() const { return "org.kite.game"; }

    // The bundle's Info.plist (read each time: it is small and asked rarely); empty when the file is
    // missing or is not a dictionary.
    NSDictionary infoDictionary() const;
    // One entry of it; none when absent.
    std::optional<NSObject> objectForInfoDictionaryKey(const std::string& key) const;

    // Full path of the resource `name` (with `type` appended as an extension when not empty) inside the
    // bundle's sub-folder `directory`; empty when there is none. Names that would climb out of the bundle
    // ("..") are refused: bundle lookups take names from data files.
    std::string pathForResource(const std::string& name, const std::string& type,
                                const std::string& directory) const;
    // The same question for a folder of the bundle.
    std::string pathForDirectory(const std::string& directory) const;

private:
    NSBundle() = default;
};
} // namespace oskit
