// The main bundle over a folder of the file system.
#include "oskit/foundation/NSBundle.h"

#include "oskit/foundation/FileSystem.h"
#include "oskit/foundation/NSPropertyListSerialization.h"

#include <cstdlib>
#include <mutex>
#include <sys/stat.h>
#include <vector>

namespace oskit
{
namespace
{
// Turns resource names into absolute paths and reads Info.plist, all relative to one root that
// resourcePath picks afresh on each call. The bundle object holds no state of its own: the
// override is a function-local static guarded by this mutex, and setMainBundlePath replaces it.
// Path lookups first check that the name stays below the root, then join it on and ask the file
// system whether it exists, giving an empty string on failure.
std::mutex& bundleLock()
{
    static std::mutex lock;
    return lock;
}

std::string& overridePath()
{
    static std::string path;
    return path;
}

// The source tree's resources folder: as the build names it, or found from this file's own path (two levels
// below the root).
std::string sourceTreeResources()
{
#ifdef KITE_SOURCE_RESOURCES
    return KITE_SOURCE_RESOURCES;
#else
    std::string here = __FILE__;
    // Three cuts, not two, because the file name goes first: "/src/oskit/foundation/NSBundle.cpp"
    // ends as "/src". A path with fewer slashes falls back to a relative folder, which
    // resourcePath makes absolute.
    for (int level = 0; level < 3; ++level)
    {
        size_t slash = here.find_last_of('/');
        if (slash == std::string::npos)
        {
            return "resources";
        }
        here.erase(slash);
    }
    return here + "/resources";
#endif
}

// True when the relative path stays inside its root once "." and ".." are applied.
bool staysInside(const std::string& relative)
{
    return fs::relativeDepth(relative) >= 0;
}

// An empty part adds nothing, and a separator goes in only where one is lacking. With an empty
// root the result still starts with "/": ("", "img", "a.png") gives "/img/a.png".
std::string join(const std::string& root, const std::string& directory, const std::string& name)
{
    std::string path = root;
    if (!directory.empty())
    {
        if (path.empty() || path.back() != '/')
        {
            path.push_back('/');
        }
        path += directory;
    }
    if (!name.empty())
    {
        if (path.empty() || path.back() != '/')
        {
            path.push_back('/');
        }
        path += name;
    }
    return path;
}
} // namespace

NSBundle& NSBundle::mainBundle()
{
    static NSBundle bundle;
    return bundle;
}

void NSBundle::setMainBundlePath(const std::string& path)
{
    std::lock_guard<std::mutex> guard(bundleLock());
    overridePath() = path;
}

std::string NSBundle::resourcePath() const
{
    {
        std::lock_guard<std::mutex> guard(bundleLock());
        // An empty override counts as none, so setting "" brings back the environment and source
        // tree choices.
        if (!overridePath().empty())
        {
            return fs::absolutePath(overridePath());
        }
    }
    const char* env = std::getenv("KITE_RESOURCES_DIR");
    if (env && *env)
    {
        return fs::absolutePath(env);
    }
    return fs::absolutePath(sourceTreeResources());
}

std::string NSBundle::pathForResource(const std::string& name, const std::string& type,
                                      const std::string& directory) const
{
    std::string file = name;
    if (!type.empty())
    {
        // The type may come with or without its dot: "png" and ".png" both turn "icon" into
        // "icon.png".
        file += (type[0] == '.' ? "" : ".") + type;
    }
    // The folder is tested alone as well as joined, so one that climbs out is refused even when
    // the name would lead back in.
    if (file.empty() || !staysInside(directory) || !staysInside(join("", directory, file)))
    {
        return std::string();
    }
    std::string path = join(resourcePath(), directory, file);
    struct stat info
    {
    };
    if (::stat(path.c_str(), &info) != 0)
    {
        return std::string();
    }
    return path;
}

std::string NSBundle::pathForDirectory(const std::string& directory) const
{
    if (!staysInside(directory))
    {
        return std::string();
    }
    std::string path = join(resourcePath(), directory, "");
    struct stat info
    {
    };
    // Unlike in pathForResource, an existing entry that is not a folder gives the empty string.
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    {
        return std::string();
    }
    return path;
}
NSDictionary NSBundle::infoDictionary() const
{
    const auto plist =
        NSPropertyListSerialization::propertyListWithContentsOfFile(resourcePath() + "/Info.plist");
    if (!plist || !plist->isDictionary())
    {
        return {};
    }
    return plist->dictionary();
}

std::optional<NSObject> NSBundle::objectForInfoDictionaryKey(const std::string& key) const
{
    const NSDictionary info = infoDictionary();
    const auto it = info.find(key);
    if (it == info.end())
    {
        return std::nullopt;
    }
    // The entry is copied into the result before the local dictionary goes away.
    return it->second;
}
} // namespace oskit
