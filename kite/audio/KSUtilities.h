// kite::KSUtilities: where the older audio stack finds a sound file.
#pragma once

#include <string>

namespace kite
{
class KSUtilities
{
public:
    // An absolute path as it is; otherwise the last component looked up in the main bundle, inside the
    // rest of the path as folder; the path as it is when the bundle has no such resource.
    static std::string fullPathFromRelativePath(const std::string& relPath);
};
} // namespace kite
