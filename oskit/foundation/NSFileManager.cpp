// The file manager over POSIX calls (mutations go through the fault-injection seam) and the user's folders.
#include "oskit/foundation/NSFileManager.h"

#include "oskit/foundation/FileSystem.h"
#include "oskit/foundation/NSLog.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <ftw.h>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace oskit
{
namespace
{
// Wraps POSIX file calls and works out where the user's documents, library and caches live. Folder
// lookups let configuredData choose a root, add a sub-folder where one applies, and pass the
// result through ensured, which creates it by way of the file manager. The manager has no state;
// the data folder override is a static string shared under dataLock. Failures reach setError
// through errno, so it has to run right after the failing call, before anything else can change
// errno.
void setError(std::string* error, const std::string& path)
{
    if (error)
    {
        *error = path + ": " + std::strerror(errno);
    }
}

std::mutex& dataLock()
{
    static std::mutex lock;
    return lock;
}

std::string& dataOverride()
{
    static std::string path;
    return path;
}

std::string homeDirectory()
{
    // An unset or empty HOME falls back to the password database, and to /tmp when that has no
    // home folder for the user.
    const char* home = std::getenv("HOME");
    if (home && *home)
    {
        return home;
    }
    passwd* entry = getpwuid(getuid());
    return entry && entry->pw_dir ? entry->pw_dir : "/tmp";
}

std::string withoutTrailingSlash(std::string path)
{
    // "/data//" becomes "/data", while the size test keeps the root "/" from shrinking to nothing.
    while (path.size() > 1 && path.back() == '/')
    {
        path.pop_back();
    }
    return path;
}

// A failure is logged but the path is still returned, so callers meet the problem only when they
// use the folder.
std::string ensured(const std::string& path)
{
    std::string error;
    if (!NSFileManager::defaultManager().createDirectoryAtPath(path, true, &error))
    {
        NSLog("cannot create the folder %s", error.c_str());
    }
    return path;
}

// The configured data folder and whether it was pointed somewhere explicitly.
std::string configuredData(bool& pointed)
{
    // Stays true only for the override and KITE_DATA_DIR; NSSearchPathForDirectoriesInDomains uses
    // it to decide where the caches go.
    pointed = true;
    {
        std::lock_guard<std::mutex> guard(dataLock());
        if (!dataOverride().empty())
        {
            return withoutTrailingSlash(fs::absolutePath(dataOverride()));
        }
    }
    const char* env = std::getenv("KITE_DATA_DIR");
    if (env && *env)
    {
        return withoutTrailingSlash(fs::absolutePath(env));
    }
    pointed = false;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative value is ignored, as the XDG base directory specification asks.
    if (xdg && *xdg == '/')
    {
        return withoutTrailingSlash(xdg) + "/kite";
    }
    return homeDirectory() + "/.local/share/kite";
}

// Callback for nftw: a result other than 0 stops the walk at the first entry that cannot be
// removed.
int removeEntry(const char* path, const struct stat*, int, struct FTW*)
{
    return fs::remove(path) == 0 ? 0 : -1;
}
} // namespace

NSFileManager& NSFileManager::defaultManager()
{
    static NSFileManager manager;
    return manager;
}

bool NSFileManager::fileExistsAtPath(const std::string& path, bool* isDirectory) const
{
    struct stat info
    {
    };
    // stat follows symbolic links, so a dangling link counts as absent. On failure `isDirectory`
    // is left unwritten.
    if (path.empty() || ::stat(path.c_str(), &info) != 0)
    {
        return false;
    }
    if (isDirectory)
    {
        *isDirectory = S_ISDIR(info.st_mode);
    }
    return true;
}

bool NSFileManager::createDirectoryAtPath(const std::string& path, bool withIntermediateDirectories,
                                          std::string* error) const
{
    if (path.empty())
    {
        // No system call has failed at this point, so errno is filled in by hand for setError.
        errno = ENOENT;
        setError(error, path);
        return false;
    }
    if (!withIntermediateDirectories)
    {
        // mkdir fails with EEXIST on an existing directory, which is what makes that case an error
        // in this mode.
        if (fs::mkdir(path, 0777) != 0)
        {
            setError(error, path);
            return false;
        }
        return true;
    }
    std::string target = withoutTrailingSlash(path);
    size_t pos = 0;
    while (pos != std::string::npos)
    {
        // Searching from pos + 1 skips a leading "/". For "/a/b" the prefixes are "/a" and then,
        // with pos at npos, the whole path, after which the loop ends.
        pos = target.find('/', pos + 1);
        std::string prefix = target.substr(0, pos);
        struct stat info
        {
        };
        if (::stat(prefix.c_str(), &info) == 0)
        {
            if (!S_ISDIR(info.st_mode))
            {
                errno = ENOTDIR;
                setError(error, prefix);
                return false;
            }
            continue;
        }
        // EEXIST is let through because another thread or process may have created the folder
        // between stat and mkdir.
        if (fs::mkdir(prefix, 0777) != 0 && errno != EEXIST)
        {
            setError(error, prefix);
            return false;
        }
    }
    return true;
}

bool NSFileManager::removeItemAtPath(const std::string& path, std::string* error) const
{
    struct stat info
    {
    };
    // lstat looks at the entry itself, so a link to a directory is removed as a link and its
    // target stays.
    if (path.empty() || ::lstat(path.c_str(), &info) != 0)
    {
        setError(error, path);
        return false;
    }
    if (S_ISDIR(info.st_mode))
    {
        // FTW_DEPTH visits the contents before their directory, which has to be empty before it
        // can be removed. FTW_PHYS keeps the walk from following links out of the tree. Entries
        // removed before a failure stay removed.
        if (::nftw(path.c_str(), removeEntry, 64, FTW_DEPTH | FTW_PHYS) != 0)
        {
            setError(error, path);
            return false;
        }
        return true;
    }
    if (fs::remove(path) != 0)
    {
        setError(error, path);
        return false;
    }
    return true;
}

bool NSFileManager::createFileAtPath(const std::string& path, const void* bytes, size_t size) const
{
    return fs::writeFileAtomically(path, bytes, size);
}

std::vector<std::string> NSFileManager::contentsOfDirectoryAtPath(const std::string& path) const
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(path.c_str());
    if (!dir)
    {
        return names;
    }
    // Names are collected in the order readdir gives them, which is not sorted.
    while (dirent* entry = ::readdir(dir))
    {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
        {
            names.emplace_back(entry->d_name);
        }
    }
    ::closedir(dir);
    return names;
}

void setDataDirectory(const std::string& path)
{
    std::lock_guard<std::mutex> guard(dataLock());
    // Kept as given and made absolute at each lookup; nothing is created or moved here.
    dataOverride() = path;
}

std::string dataDirectory()
{
    bool pointed = false;
    return ensured(configuredData(pointed));
}

std::vector<std::string> NSSearchPathForDirectoriesInDomains(NSSearchPathDirectory directory,
                                                             unsigned domainMask,
                                                             bool /*expandTilde: paths are always absolute*/)
{
    if ((domainMask & NSUserDomainMask) == 0)
    {
        return {};
    }
    bool pointed = false;
    std::string data = configuredData(pointed);
    switch (directory)
    {
    case NSSearchPathDirectory::NSDocumentDirectory:
        return {ensured(data + "/Documents")};
    case NSSearchPathDirectory::NSLibraryDirectory:
        return {ensured(data + "/Library")};
    case NSSearchPathDirectory::NSApplicationSupportDirectory:
        return {ensured(data + "/Library/Application Support")};
    case NSSearchPathDirectory::NSCachesDirectory:
    {
        // A data folder that was pointed somewhere keeps its caches inside: /tmp/t gives
        // /tmp/t/Caches, whatever XDG_CACHE_HOME says.
        if (pointed)
        {
            return {ensured(data + "/Caches")};
        }
        const char* xdg = std::getenv("XDG_CACHE_HOME");
        if (xdg && *xdg == '/')
        {
            return {ensured(withoutTrailingSlash(xdg) + "/kite")};
        }
        return {ensured(homeDirectory() + "/.cache/kite")};
    }
    }
    return {};
}
} // namespace oskit
