// The file manager and the standard directories of the user's domain (documents, caches, library).
#pragma once

#include <string>
#include <vector>

namespace oskit
{
class NSFileManager
{
public:
    static NSFileManager& defaultManager();

    // True when something exists at the path (a directory counts); `isDirectory` tells which.
    bool fileExistsAtPath(const std::string& path, bool* isDirectory = nullptr) const;
    // Creates the directory (and, when asked, every missing parent). An existing directory is a success
    // only with intermediate directories, as on the device. False, with `error` set, on failure.
    bool createDirectoryAtPath(const std::string& path, bool withIntermediateDirectories,
                               std::string* error = nullptr) const;
    // Removes a file, or a directory with everything in it.
    bool removeItemAtPath(const std::string& path, std::string* error = nullptr) const;
    // Writes the file atomically; false (the old file untouched) on failure.
    bool createFileAtPath(const std::string& path, const void* bytes, size_t size) const;
    // Names in the directory, without "." and ".."; empty when it cannot be read.
    std::vector<std::string> contentsOfDirectoryAtPath(const std::string& path) const;

private:
    NSFileManager() = default;
};

enum class NSSearchPathDirectory
{
    NSDocumentDirectory,
    NSCachesDirectory,
    NSLibraryDirectory,
    NSApplicationSupportDirectory,
};

enum NSSearchPathDomainMask : unsigned
{
    NSUserDomainMask = 1,
};

// The standard directories of the user's domain, created on first use as the device's sandbox always has
// them. The data folder is, in order: the one given to setDataDirectory, KITE_DATA_DIR, $XDG_DATA_HOME/kite,
// ~/.local/share/kite; caches sit in <data>/Caches when the data folder was pointed somewhere, else in
// $XDG_CACHE_HOME/kite or ~/.cache/kite. Paths are absolute (a relative data folder is taken from the
// working folder) and carry no trailing "/".
std::vector<std::string> NSSearchPathForDirectoriesInDomains(NSSearchPathDirectory directory,
                                                             unsigned domainMask, bool expandTilde);

// Points the data folder elsewhere (the app's --data-dir flag, tests). Empty restores the default.
void setDataDirectory(const std::string& path);
// The data folder itself (created when missing).
std::string dataDirectory();
} // namespace oskit
