// kite::KSUtilities: sound paths resolved against the main bundle.
#include "kite/audio/KSUtilities.h"

#include "oskit/foundation/NSBundle.h"

namespace kite
{
// Finds a sound file: "sfx/hit.caf" is split at its last slash into the folder "sfx" and the name
// "hit.caf", which the main bundle looks up, and the given path is the answer when that fails.
std::string KSUtilities::fullPathFromRelativePath(const std::string& relPath)
{
    if (!relPath.empty() && relPath[0] == '/')
    {
        return relPath;
    }
    const size_t slash = relPath.rfind('/');
    const std::string name = slash == std::string::npos ? relPath : relPath.substr(slash + 1);
    const std::string directory = slash == std::string::npos ? std::string() : relPath.substr(0, slash);
    const std::string found = oskit::NSBundle::mainBundle().pathForResource(name, "", directory);
    return found.empty() ? relPath : found;
}
} // namespace kite
