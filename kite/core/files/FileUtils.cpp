// kite::FileUtils: name resolution over search paths, whole-file and zip-member reads, atomic writes,
// directory operations and the asynchronous forms that run on the file worker.
#include "kite/core/files/FileUtils.h"

#include "kite/core/Log.h"
#include "kite/core/files/WorkerPool.h"
#include "oskit/foundation/FileSystem.h"

#include <minizip/unzip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace kite
{
namespace
{
// A zip member claiming more than this is refused rather than trusted with an allocation.
constexpr uint64_t kMaxZipMemberSize = 256ull * 1024 * 1024;
// Longest path the walk accepts, terminator included: a folder path of 4095 characters passes, one
// of 4096 is refused.
constexpr size_t kMaxWalkPath = 4096;
// Names must be shorter than this, so 255 characters is the longest accepted.
constexpr size_t kMaxEntryName = 256;

bool endsWithSlash(const std::string& text)
{
    return !text.empty() && text.back() == '/';
}

// Empty text stays empty, since "/" would turn "no subfolder" into the root folder. "hd" becomes
// "hd/", and "hd/" is left alone.
std::string withSlash(const std::string& text)
{
    return (text.empty() || endsWithSlash(text)) ? text : text + "/";
}

// The directory walk shared by both listings: entries in the operating system's order, with their full
// paths and whether each is a directory (symbolic links followed).
class DirectoryWalk
{
public:
    // A failure leaves _dir null with the reason in errno. next() then returns false at once, so
    // the listings see an empty folder rather than an error.
    explicit DirectoryWalk(const std::string& path)
    {
        if (path.empty())
        {
            errno = EINVAL;
            return;
        }
        if (path.size() >= kMaxWalkPath)
        {
            errno = ENAMETOOLONG;
            return;
        }
        _base = path;
        // Trailing separators are dropped so that next() can join with its own slash:
        // "/data/img//" becomes "/data/img". The size test keeps a lone "/".
        while (_base.size() > 1 && (_base.back() == '/' || _base.back() == '\\'))
        {
            _base.pop_back();
        }
        _dir = ::opendir(_base.c_str());
    }
    ~DirectoryWalk()
    {
        if (_dir)
        {
            ::closedir(_dir);
        }
    }
    // A copy would close the same DIR a second time.
    DirectoryWalk(const DirectoryWalk&) = delete;
    DirectoryWalk& operator=(const DirectoryWalk&) = delete;

    // Fetches the next entry; false at the end or at the first entry that cannot be read.
    bool next(std::string& name, std::string& path, bool& isDirectory)
    {
        if (!_dir)
        {
            return false;
        }
        // readdir returns null both at the end and on failure and sets errno only on failure, so
        // clearing it first keeps the two apart.
        errno = 0;
        dirent* entry = ::readdir(_dir);
        if (!entry)
        {
            return false;
        }
        name = entry->d_name;
        // The sum counts the joining slash and the terminator: a base of 4000 characters leaves
        // room for a name of 94, as 4000 + 1 + 94 + 1 = 4096.
        if (name.size() >= kMaxEntryName || _base.size() + 1 + name.size() + 1 > kMaxWalkPath)
        {
            errno = ENAMETOOLONG;
            return false;
        }
        path = _base + "/" + name;
        struct stat info
        {
        };
        if (::stat(path.c_str(), &info) != 0)
        {
            return false;
        }
        isDirectory = (info.st_mode & 0xF000) == 0x4000;
        _identity = {info.st_dev, info.st_ino};
        return true;
    }

    // Device and inode of the entry last read (of its target, for a link).
    std::pair<dev_t, ino_t> identity() const { return _identity; }

private:
    std::string _base;
    DIR* _dir = nullptr;
    std::pair<dev_t, ino_t> _identity{};
};

// The folders the recursive listing on this thread is inside, outermost first. A link back to one of
// them would lead round the cycle for ever, so the listing does not descend into it; a folder reached by
// another path is listed again, once per path. One per thread: the file worker lists too.
thread_local std::vector<std::pair<dev_t, ino_t>> t_listingPath;

// Pushes a folder for the length of a scope and pops it on the way out, so t_listingPath matches
// the depth of the recursion. The pop takes whatever is last, so steps must end in reverse order
// of creation, as local variables do.
class ListingPathStep
{
public:
    explicit ListingPathStep(const struct stat& folder)
    {
        t_listingPath.emplace_back(folder.st_dev, folder.st_ino);
    }
    ~ListingPathStep() { t_listingPath.pop_back(); }
    ListingPathStep(const ListingPathStep&) = delete;
    ListingPathStep& operator=(const ListingPathStep&) = delete;

    // Device and inode are compared together, because inode numbers repeat across file systems.
    static bool contains(const std::pair<dev_t, ino_t>& folder)
    {
        return std::find(t_listingPath.begin(), t_listingPath.end(), folder) != t_listingPath.end();
    }
};

// Callback for nftw: a nonzero return stops the walk and becomes its result. removeDirectory
// therefore gives up at the first entry it cannot remove, and what was removed before that stays
// gone.
int removeEntryReportingToStderr(const char* path, const struct stat*, int, struct FTW*)
{
    if (oskit::fs::remove(path) != 0)
    {
        std::perror(path);
        return -1;
    }
    return 0;
}
} // namespace

// The shared instance. destroyInstance deletes it and resets this to null, so a second call does
// nothing; pointers taken earlier are invalid afterwards.
FileUtils* FileUtils::s_sharedFileUtils = nullptr;

// Process-wide, not guarded, as before: nothing in the engine acts on it.
static bool s_popupNotify = true;

// Keeps the bytes up to the smaller of the old and new size. readContents relies on this twice: to
// reserve room for the whole file, and to trim the buffer after a short read.
void ResizableBufferAdapter<Data>::resize(size_t size)
{
    if (static_cast<ssize_t>(size) == _data->getSize())
    {
        return;
    }
    // realloc with size 0 may free the block and return null, which would look like a failure, so
    // at least one byte is requested. The recorded size is still 0.
    void* grown = std::realloc(_data->getBytes(), size == 0 ? 1 : size);
    if (!grown)
    {
        // realloc kept the old block: drop it so the reader sees no buffer instead of a short one.
        _data->clear();
        return;
    }
    // realloc has already taken over the old block, so _data must let go of its pointer before it
    // adopts the new one. The returned pointer is ignored because it may no longer be valid.
    _data->takeBuffer();
    _data->adoptBytes(static_cast<unsigned char*>(grown), static_cast<ssize_t>(size));
}

void FileUtils::destroyInstance()
{
    delete s_sharedFileUtils;
    s_sharedFileUtils = nullptr;
}

FileUtils::FileUtils() = default;

FileUtils::~FileUtils() = default;

// Starts with the default root as the one search path and an empty resolution folder, so names are
// looked up directly below the root. A second call would append both entries again.
bool FileUtils::init()
{
    std::lock_guard<std::recursive_mutex> guard(_mutex);
    _searchPathArray.push_back(_defaultResRootPath);
    _searchResolutionsOrderArray.push_back("");
    return true;
}

// fullPathForFilename and fullPathForDirectory return a cached path without looking at the disk,
// so this is what makes them search again after files were moved or removed.
void FileUtils::purgeSearchCache()
{
    std::lock_guard<std::recursive_mutex> guard(_mutex);
    _fullPathCache.clear();
    _fullPathCacheDir.clear();
}

// Returns a copy, so the caller can read it after the lock is gone.
std::unordered_map<std::string, std::string> FileUtils::getFullPathCache() const
{
    std::lock_guard<std::recursive_mutex> guard(_mutex);
    return _fullPathCache;
}

// ---- resolution ------------------------------------------------------------------------------------

std::string FileUtils::fullPathForFilename(const std::string& filename) const
{
    // The mutex has to be recursive: lookupFilename below locks it again on the same thread.
    std::lock_guard<std::recursive_mutex> guard(_mutex);
    if (filename.empty())
    {
        return std::string();
    }
    // Absolute names bypass aliases, search and cache and come back whether or not the file
    // exists; only relative names are tested.
    if (isAbsolutePath(filename))
    {
        return filename;
    }
    auto cached = _fullPathCache.find(filename);
    if (cached != _fullPathCache.end())
    {
        return cached->second;
    }
    const std::string newFilename = lookupFilename(filename);
    // The first hit wins, and search paths outrank resolution folders. With paths A/ and B/ and
    // folders "hd/" and "", the file "x" is tried as A/hd/x, A/x, B/hd/x, B/x.
    for (const auto& searchPath : _searchPathArray)
    {
        for (const auto& resolution : _searchResolutionsOrderArray)
        {
            std::string fullPath = getPathForFilename(newFilename, resolution, searchPath);
            if (!fullPath.empty())
            {
                // Stored under the name that was asked for, not its alias, since the cache is
                // consulted before the alias lookup.
                _fullPathCache.emplace(filename, fullPath);
                return fullPath;
            }
        }
    }
    // A miss is not cached, so a file created later is found by the next call.
    return std::string();
}

std::string FileUtils::fullPathForDirectory(const std::string& dir) const
{
    std::lock_guard<std::recursive_mutex> guard(_mutex);
    if (dir.empty())
    {
        return std::string();
    }
    if (isAbsolutePath(dir))
    {
        return dir;
    }
    auto cached = _fullPathCacheDir.find(dir);
    if (cached != _fullPathCacheDir.end())
    {
        return cached->second;
    }
    const std::string name = withSlash(dir);
    for (const auto& searchPath : _searchPathArray)
    {
        for (const auto& resolution : _searchResolutionsOrderArray)
        {
            // For directories the resolution folder follows the whole name: "ui" with search path
            // "/res/" and folder "hd/" is tested as "/res/ui/hd/".
            std::string candidate = searchPath + name + resolution;
            if (!candidate.empty() && isDirectoryExistInternal(candidate))
            {
                _fullPathCacheDir.emplace(dir, candidate);
                return candidate;
            }
        }
    }
    return std::string();
}

// Puts the resolution folder between the folder part of the name and the file itself: "img/a.png"
// with "hd/" below "/res/" is tested as "/res/img/hd/a.png". The result is empty when that file
// does not exist.
std::string FileUtils::getPathForFilename(const std::string& filename, const std::string& resolutionDirectory,
                                          const std::string& searchPath) const
{
    std::string file = filename;
    std::string filePath;
    size_t slash = filename.find_last_of('/');
    if (slash != std::string::npos)
    {
        filePath = filename.substr(0, slash + 1);
        file = filename.substr(slash + 1);
    }
    std::string directory = searchPath + filePath + resolutionDirectory;
    return fullPathInDirectory(directory, file);
}

std::string FileUtils::fullPathInDirectory(const std::string& directory, const std::string& filename) const
{
    std::string path = directory;
    // An empty directory gets no slash, so the name stays relative instead of moving to the root
    // folder.
    if (!path.empty() && path.back() != '/')
    {
        path += '/';
    }
    path += filename;
    return isFileExistInternal(path) ? path : std::string();
}

// A name without an alias comes back unchanged, and an alias found is not looked up a second time.
std::string FileUtils::lookupFilename(const std::string& filename) const
{
    std::lock_guard<std::recursive_mutex> guard(_mutex);
    auto it = _filenameLookupDict.find(filename);
    return it == _filenameLookupDict.end() ? filename : it->second.asString();
}

// Joins the folder of relativeFile with the looked-up name: "b.png" relative to "ui/a.json" gives
// "ui/b.png". Whether the file exists is not tested.
std::string FileUtils::fullPathFromRelativeFile(const std::string& filename, const std::string& relativeFile)
{
    size_t slash = relativeFile.find_last_of('/');
    std::string prefix = slash == std::string::npos ? std::string() : relativeFile.substr(0, slash + 1);
    return prefix + lookupFilename(filename);
}

void FileUtils::setFilenameLookup(const ValueMap& filenameLookupDict)
{
    std::lock_guard<std::recursive_mutex> guard(_mutex);
    // Cached paths were found through the old aliases, so both caches are dropped together with
    // them.
    _fullPathCache.clear();
    _fullPathCacheDir.clear();
    _filenameLookupDict = filenameLookupDict;
}

// Replaces the aliases only when the file holds a metadata map with version 1 and a filenames map;
// otherwise the current ones stay. A file that is not found, an empty map and a missing or
// different version return without a log line from here.
void FileUtils::loadFilenameLookupFile(const std::string& filename)
{
    std::string fullPath = fullPathForFilename(filename);
    if (fullPath.empty())
    {
        return;
    }
    ValueMap dict = getInstance()->getValueMapFromFile(fullPath);
    if (dict.empty())
    {
        return;
    }
    auto metadata = dict.find("metadata");
    if (metadata == dict.end() || metadata->second.getType() != Value::Type::MAP)
    {
        log("loadFilenameLookupFile: %s has no metadata dictionary; ignored", fullPath.c_str());
        return;
    }
    const ValueMap& meta = metadata->second.asValueMap();
    auto version = meta.find("version");
    if (version == meta.end() || version->second.asInt() != 1)
    {
        return;
    }
    auto filenames = dict.find("filenames");
    if (filenames == dict.end() || filenames->second.getType() != Value::Type::MAP)
    {
        log("loadFilenameLookupFile: %s has no filenames dictionary; ignored", fullPath.c_str());
        return;
    }
    setFilenameLookup(filenames->second.asValueMap());
}

void FileUtils::setSearchPaths(const std::vector<std::string>& searchPaths)
{
    std::lock_guard<std::recursive_mutex> guard(_mutex);
    bool rootPresent = false;
    // Kept exactly as given for getOriginalSearchPaths; the loop below builds the completed form
    // that the search uses.
    _originalSearchPaths = searchPaths;
    _fullPathCache.clear();
    _fullPathCacheDir.clear();
    _searchPathArray.clear();
    for (const auto& given : _originalSearchPaths)
    {
        // Relative entries hang below the default root: with root "/res/", "img" becomes
        // "/res/img/". An empty entry yields the root itself, without an added slash.
        std::string entry = isAbsolutePath(given) ? given : _defaultResRootPath + given;
        if (!given.empty() && !endsWithSlash(given))
        {
            entry += "/";
        }
        if (given == _defaultResRootPath)
        {
            rootPresent = true;
        }
        _searchPathArray.push_back(entry);
    }
    // Unless the caller listed it, the default root is appended and so searched after the given
    // paths.
    if (!rootPresent)
    {
        _searchPathArray.push_back(_defaultResRootPath);
    }
}

std::vector<std::string> FileUtils::getSearchPaths() const
{
    std::lock_guard<std::recursive_mutex> guard(_mutex);
    return _searchPathArray;
}

std::vector<std::string> FileUtils::getOriginalSearchPaths() const
{
    std::lock_guard<std::recursive_mutex> guard(_mutex);
    return _originalSearchPaths;
}

void FileUtils::setResolutionOrder(const std::vector<std::string>& searchResolutionsOrder)
{
    std::lock_guard<std::recursive_mutex> guard(_mutex);
    // Compared with the stored form, which has slashes added: passing back the result of
    // getResolutionOrder keeps the caches, while {"hd"} against a stored {"hd/", ""} clears them
    // and builds the same list again.
    if (searchResolutionsOrder == _searchResolutionsOrderArray)
    {
        return;
    }
    bool defaultPresent = false;
    _fullPathCache.clear();
    _fullPathCacheDir.clear();
    _searchResolutionsOrderArray.clear();
    for (const auto& given : searchResolutionsOrder)
    {
        if (given.empty())
        {
            defaultPresent = true;
        }
        _searchResolutionsOrderArray.push_back(withSlash(given));
    }
    // The empty folder is tried last when the caller did not list it, so a file without a variant
    // for any resolution is still found.
    if (!defaultPresent)
    {
        _searchResolutionsOrderArray.push_back("");
    }
}

void FileUtils::addResolutionOrder(const std::string& order, bool front)
{
    std::lock_guard<std::recursive_mutex> guard(_mutex);
    std::string entry = withSlash(order);
    if (front)
    {
        _searchResolutionsOrderArray.insert(_searchResolutionsOrderArray.begin(), entry);
    }
    else
    {
        _searchResolutionsOrderArray.push_back(entry);
    }
}

std::vector<std::string> FileUtils::getResolutionOrder() const
{
    std::lock_guard<std::recursive_mutex> guard(_mutex);
    return _searchResolutionsOrderArray;
}

void FileUtils::setWritablePath(const std::string& writablePath)
{
    std::lock_guard<std::recursive_mutex> guard(_mutex);
    _writablePath = writablePath;
}

void FileUtils::setPopupNotify(bool notify)
{
    s_popupNotify = notify;
}

bool FileUtils::isPopupNotify() const
{
    return s_popupNotify;
}

bool FileUtils::isAbsolutePath(const std::string& path) const
{
    return !path.empty() && path[0] == '/';
}

bool FileUtils::isFileExist(const std::string& filename) const
{
    if (isAbsolutePath(filename))
    {
        return isFileExistInternal(filename);
    }
    // This takes the word of the search, so a path already in the cache counts as existing without
    // a new look at the disk.
    return !fullPathForFilename(filename).empty();
}

bool FileUtils::isDirectoryExistInternal(const std::string& dirPath) const
{
    struct stat info
    {
    };
    return ::stat(dirPath.c_str(), &info) == 0 && (info.st_mode & 0xF000) == 0x4000;
}

bool FileUtils::isDirectoryExist(const std::string& dirPath) const
{
    std::lock_guard<std::recursive_mutex> guard(_mutex);
    if (isAbsolutePath(dirPath))
    {
        return isDirectoryExistInternal(dirPath);
    }
    // A cached answer is tested again, unlike in fullPathForDirectory.
    auto cached = _fullPathCacheDir.find(dirPath);
    if (cached != _fullPathCacheDir.end())
    {
        return isDirectoryExistInternal(cached->second);
    }
    // The search itself is fullPathForDirectory's, which tests each search-path combination once (as it
    // stands, not sent through the search paths again) and caches the first that exists.
    return !FileUtils::fullPathForDirectory(dirPath).empty();
}

// ---- reading ---------------------------------------------------------------------------------------

FileUtils::ReadStatus FileUtils::readContents(const std::string& filename, ResizableBuffer& buffer)
{
    // Resolves the name, sizes the buffer from stat and fills it with one read. The buffer is not
    // touched until the file is open, so NoFile, NotRegularFile and CannotOpen leave it as it was.
    if (filename.empty())
    {
        return ReadStatus::NoFile;
    }
    FileUtils* self = getInstance();
    std::string fullPath = self->fullPathForFilename(filename);
    if (fullPath.empty())
    {
        return ReadStatus::NoFile;
    }
    std::string path = self->getSuitableFOpen(fullPath);
    struct stat info
    {
    };
    if (::stat(path.c_str(), &info) != 0)
    {
        return ReadStatus::ReadError;
    }
    // Tested before fopen, because opening a FIFO for reading can block until a writer appears,
    // and the size of a folder or device says nothing about readable bytes.
    if (!S_ISREG(info.st_mode))
    {
        return ReadStatus::NotRegularFile;
    }
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
    {
        return ReadStatus::CannotOpen;
    }
    size_t size = static_cast<size_t>(info.st_size);
    buffer.resize(size);
    // resize returns nothing, so a missing buffer is the only sign of a failed allocation. Size 0
    // is left out because an empty file needs no buffer.
    if (size > 0 && buffer.buffer() == nullptr)
    {
        std::fclose(file);
        log("readContents: out of memory reading %s (%zu bytes)", path.c_str(), size);
        return ReadStatus::ReadError;
    }
    // At most the size that stat reported is read, so bytes appended to the file after that are
    // not included.
    size_t readCount = size > 0 ? std::fread(buffer.buffer(), 1, size, file) : 0;
    std::fclose(file);
    // The file shrank or the read failed. The buffer is trimmed to the bytes that did arrive, and
    // the caller still gets ReadError.
    if (readCount < size)
    {
        buffer.resize(readCount);
        return ReadStatus::ReadError;
    }
    return ReadStatus::Ok;
}

std::string FileUtils::getStringFromFile(const std::string& filename)
{
    std::string text;
    // The status is dropped here, so an empty string can mean an empty file or one that was not
    // found.
    getContents(filename, &text);
    return text;
}

Data FileUtils::getDataFromFile(const std::string& filename)
{
    Data data;
    getContents(filename, &data);
    return data;
}

unsigned char* FileUtils::getFileData(const std::string& filename, const char* /*mode*/, ssize_t* size)
{
    Data data;
    if (getContents(filename, &data) != ReadStatus::Ok)
    {
        if (size)
        {
            *size = 0;
        }
        return nullptr;
    }
    // Ownership passes to the caller, who frees the block with std::free, since the adapter
    // obtained it from realloc.
    return data.takeBuffer(size);
}

unsigned char* FileUtils::getFileDataFromZip(const std::string& zipFilePath, const std::string& filename,
                                             ssize_t* size)
{
    // Cleared first, so each failure path below leaves size 0 beside the null result.
    if (size)
    {
        *size = 0;
    }
    if (zipFilePath.empty())
    {
        return nullptr;
    }
    unzFile zip = unzOpen(getSuitableFOpen(zipFilePath).c_str());
    if (!zip)
    {
        log("getFileDataFromZip: cannot open the archive %s", zipFilePath.c_str());
        return nullptr;
    }
    unsigned char* buffer = nullptr;
    // The body runs once; it is a loop so that each break lands on the unzClose below.
    do
    {
        // The 1 asks minizip for a case-sensitive match of the member name.
        if (unzLocateFile(zip, filename.c_str(), 1) != UNZ_OK)
        {
            break;
        }
        char nameBuffer[260];
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(zip, &info, nameBuffer, sizeof(nameBuffer), nullptr, 0, nullptr, 0) !=
            UNZ_OK)
        {
            break;
        }
        // The size is the archive's own claim, so it is tested before malloc uses it. A member of
        // exactly 256 MiB still passes.
        if (info.uncompressed_size > kMaxZipMemberSize)
        {
            log("getFileDataFromZip: %s in %s claims %llu bytes; refused", filename.c_str(),
                zipFilePath.c_str(), static_cast<unsigned long long>(info.uncompressed_size));
            break;
        }
        if (unzOpenCurrentFile(zip) != UNZ_OK)
        {
            break;
        }
        size_t expected = static_cast<size_t>(info.uncompressed_size);
        // An empty member still gets one byte, so a null result means failure and not an empty
        // file.
        buffer = static_cast<unsigned char*>(std::malloc(expected > 0 ? expected : 1));
        size_t total = 0;
        bool failed = buffer == nullptr;
        while (!failed && total < expected)
        {
            // Keeps a request within the positive range of the int that minizip returns. The
            // member limit of 256 MiB is below this 1 GiB cap, so a request can cover all that
            // remains.
            unsigned chunk = static_cast<unsigned>(std::min<size_t>(expected - total, 1u << 30));
            int n = unzReadCurrentFile(zip, buffer + total, chunk);
            // Zero means the data ended before the claimed size and a negative value is an error;
            // in both cases the member is incomplete.
            if (n <= 0)
            {
                failed = true;
                break;
            }
            total += static_cast<size_t>(n);
        }
        // Closing after a full read is what checks the checksum.
        int closeResult = unzCloseCurrentFile(zip);
        if (failed || total != expected || closeResult != UNZ_OK)
        {
            log("getFileDataFromZip: %s in %s is damaged (%zu of %zu bytes read%s)", filename.c_str(),
                zipFilePath.c_str(), total, expected,
                closeResult == UNZ_CRCERROR ? ", checksum mismatch" : "");
            std::free(buffer);
            buffer = nullptr;
            break;
        }
        if (size)
        {
            *size = static_cast<ssize_t>(expected);
        }
    } while (false);
    unzClose(zip);
    return buffer;
}

std::string FileUtils::getSuitableFOpen(const std::string& filenameUtf8) const
{
    return filenameUtf8;
}

ValueMap FileUtils::getValueMapFromFile(const std::string& /*filename*/)
{
    return ValueMap();
}

ValueMap FileUtils::getValueMapFromData(const char* /*filedata*/, int /*filesize*/)
{
    return ValueMap();
}

ValueVector FileUtils::getValueVectorFromFile(const std::string& /*filename*/)
{
    return ValueVector();
}

bool FileUtils::writeToFile(const ValueMap& /*dict*/, const std::string& /*fullPath*/)
{
    return false;
}

void FileUtils::compactValueMap(ValueMap& /*dict*/) const {}

void FileUtils::compactValueVector(ValueVector& /*vec*/) const {}

// ---- writing ---------------------------------------------------------------------------------------

bool FileUtils::writeStringToFile(const std::string& dataStr, const std::string& fullPath)
{
    Data data;
    // For an empty string nothing is copied, and writeDataToFile writes null data with length 0
    // instead of refusing it.
    if (!dataStr.empty())
    {
        data.copyBytes(reinterpret_cast<const unsigned char*>(dataStr.data()),
                       static_cast<ssize_t>(dataStr.size()));
    }
    return writeDataToFile(data, fullPath);
}

bool FileUtils::writeDataToFile(const Data& data, const std::string& fullPath)
{
    std::string path = getSuitableFOpen(fullPath);
    size_t size = data.isNull() ? 0 : static_cast<size_t>(data.getSize());
    if (!oskit::fs::writeFileAtomically(path, data.getBytes(), size))
    {
        log("writeDataToFile: cannot write %s: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

// ---- files and directories -------------------------------------------------------------------------

std::string FileUtils::getFileExtension(const std::string& filePath) const
{
    size_t dot = filePath.find_last_of('.');
    if (dot == std::string::npos)
    {
        return std::string();
    }
    // The dot stays in the result, and the loop lowers only ASCII letters, whatever the locale:
    // "A.PNG" gives ".png".
    std::string extension = filePath.substr(dot);
    for (char& c : extension)
    {
        if (c >= 'A' && c <= 'Z')
        {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return extension;
}

// A relative name that the search does not find gives 0, while a path that stat cannot read gives
// -1.
int64_t FileUtils::getFileSize(const std::string& filepath)
{
    std::string path = filepath;
    if (!isAbsolutePath(path))
    {
        path = fullPathForFilename(path);
        if (path.empty())
        {
            return 0;
        }
    }
    struct stat info
    {
    };
    if (::stat(path.c_str(), &info) != 0)
    {
        return -1;
    }
    return static_cast<int64_t>(info.st_size);
}

bool FileUtils::createDirectory(const std::string& dirPath)
{
    if (isDirectoryExist(dirPath))
    {
        return true;
    }
    std::vector<std::string> segments;
    size_t start = 0;
    for (size_t i = 0; i < dirPath.size(); ++i)
    {
        if (dirPath[i] == '/' || dirPath[i] == '\\')
        {
            // Each segment keeps its separator, so adding them up names every parent in turn:
            // "/a/b/c" splits into "/", "a/", "b/" and "c", and path grows through "/", "/a/" and
            // "/a/b/" to "/a/b/c".
            segments.push_back(dirPath.substr(start, i - start + 1));
            start = i + 1;
        }
    }
    if (start < dirPath.size())
    {
        segments.push_back(dirPath.substr(start));
    }
    std::string path;
    for (const auto& segment : segments)
    {
        path += segment;
        DIR* dir = ::opendir(path.c_str());
        if (dir)
        {
            ::closedir(dir);
            continue;
        }
        // EEXIST is tolerated because the folder may have appeared since opendir, or may exist
        // without being readable. The stat at the end decides whether the full path really is a
        // directory.
        if (oskit::fs::mkdir(path, 0777) != 0 && errno != EEXIST)
        {
            log("createDirectory: cannot create %s: %s", path.c_str(), std::strerror(errno));
            return false;
        }
    }
    // A lone name without separator is one segment too; a path that is left as a plain file fails.
    struct stat info
    {
    };
    return !segments.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool FileUtils::removeDirectory(const std::string& dirPath)
{
    if (dirPath.empty())
    {
        return false;
    }
    // FTW_DEPTH visits a folder after its contents, since only an empty folder can be removed.
    // FTW_PHYS does not follow symbolic links, so a link is removed and its target stays. The 64
    // limits how many descriptors the walk keeps open, not how deep it may go.
    return ::nftw(dirPath.c_str(), removeEntryReportingToStderr, 64, FTW_DEPTH | FTW_PHYS) == 0;
}

bool FileUtils::removeFile(const std::string& filepath)
{
    return oskit::fs::remove(filepath) == 0;
}

bool FileUtils::renameFile(const std::string& oldfullpath, const std::string& newfullpath)
{
    if (oskit::fs::rename(oldfullpath, newfullpath) != 0)
    {
        log("renameFile: cannot rename %s to %s: %s", oldfullpath.c_str(), newfullpath.c_str(),
            std::strerror(errno));
        return false;
    }
    return true;
}

bool FileUtils::renameFile(const std::string& path, const std::string& oldname, const std::string& name)
{
    // Plain concatenation, so path has to end with its separator: "/save/" and "a.txt" give
    // "/save/a.txt".
    return renameFile(path + oldname, path + name);
}

std::vector<std::string> FileUtils::listFiles(const std::string& dirPath) const
{
    std::vector<std::string> files;
    std::string fullPath = fullPathForDirectory(dirPath);
    if (fullPath.empty() || !isDirectoryExist(fullPath))
    {
        return files;
    }
    DirectoryWalk walk(fullPath);
    std::string name, path;
    bool isDirectory = false;
    while (walk.next(name, path, isDirectory))
    {
        // The trailing slash is the caller's only mark that an entry is a folder.
        files.push_back(isDirectory ? path + "/" : path);
    }
    return files;
}

// Appends to the list without clearing it and calls itself for each subfolder, so a folder appears
// before its contents. A folder that cannot be resolved adds nothing.
void FileUtils::listFilesRecursively(const std::string& dirPath, std::vector<std::string>* files) const
{
    if (!files)
    {
        return;
    }
    std::string fullPath = fullPathForDirectory(dirPath);
    struct stat folder
    {
    };
    if (fullPath.empty() || !isDirectoryExist(fullPath) || ::stat(fullPath.c_str(), &folder) != 0)
    {
        return;
    }
    // Pushed before the walk starts, so a link that points at this very folder is recognised too.
    // It is popped when the call returns.
    ListingPathStep step(folder);
    DirectoryWalk walk(fullPath);
    std::string name, path;
    bool isDirectory = false;
    while (walk.next(name, path, isDirectory))
    {
        // Without this test ".." would lead out of the folder that was asked for, and both names
        // would show up as entries.
        if (name == "." || name == "..")
        {
            continue;
        }
        if (isDirectory)
        {
            files->push_back(path + "/");
            // A folder we are already inside is listed but not entered: within "/a/b", a link back
            // to "/a" adds the single entry "/a/b/link/" and the descent stops there.
            if (!ListingPathStep::contains(walk.identity()))
            {
                listFilesRecursively(path + "/", files);
            }
        }
        else
        {
            files->push_back(path);
        }
    }
}

// ---- asynchronous forms ----------------------------------------------------------------------------

void FileUtils::runOnFileWorker(std::function<void()> task)
{
    // Without a pool the task is destroyed unrun, so nothing it would have done happens, a
    // callback included.
    WorkerPool* pool = WorkerPool::getInstance();
    if (!pool)
    {
        log("FileUtils: no worker pool (out of memory); asynchronous file operation dropped");
        return;
    }
    pool->enqueue(WorkerPool::TaskType::Io, nullptr, nullptr, std::move(task));
}

void FileUtils::postToEngineThread(std::function<void()> function)
{
    WorkerPool::postToEngineThread(std::move(function));
}

void FileUtils::getStringFromFile(const std::string& filename, std::function<void(std::string)> callback)
{
    // Resolved on the calling thread, so the worker reads the path that was valid at the time of
    // the call. A name that is not found travels on as an empty path, for which the read returns
    // an empty string.
    std::string fullPath = fullPathForFilename(filename);
    // The lambda keeps the path and asks getInstance() when it runs, so it holds no pointer to
    // this object. The call with one argument selects the synchronous overload.
    performOperationOffthread([path = std::move(fullPath)]()
                              { return getInstance()->getStringFromFile(path); },
                              std::move(callback));
}

void FileUtils::getDataFromFile(const std::string& filename, std::function<void(Data)> callback)
{
    std::string fullPath = fullPathForFilename(filename);
    performOperationOffthread([path = std::move(fullPath)]() { return getInstance()->getDataFromFile(path); },
                              std::move(callback));
}

void FileUtils::writeStringToFile(std::string dataStr, const std::string& fullPath,
                                  std::function<void(bool)> callback)
{
    // The path is copied because the caller's string may be gone when the worker runs. The text is
    // moved along as a separate argument, and the lambda reads it by reference, so neither step
    // here copies its contents.
    performOperationOffthread([path = fullPath](const std::string& text)
                              { return getInstance()->writeStringToFile(text, path); },
                              std::move(callback), std::move(dataStr));
}

void FileUtils::writeDataToFile(Data data, const std::string& fullPath, std::function<void(bool)> callback)
{
    performOperationOffthread([path = fullPath](const Data& bytes)
                              { return getInstance()->writeDataToFile(bytes, path); },
                              std::move(callback), std::move(data));
}

void FileUtils::writeValueMapToFile(ValueMap dict, const std::string& fullPath,
                                    std::function<void(bool)> callback)
{
    performOperationOffthread([path = fullPath](const ValueMap& map)
                              { return getInstance()->writeValueMapToFile(map, path); },
                              std::move(callback), std::move(dict));
}

void FileUtils::writeValueVectorToFile(ValueVector vecData, const std::string& fullPath,
                                       std::function<void(bool)> callback)
{
    performOperationOffthread([path = fullPath](const ValueVector& vector)
                              { return getInstance()->writeValueVectorToFile(vector, path); },
                              std::move(callback), std::move(vecData));
}

void FileUtils::isFileExist(const std::string& filename, std::function<void(bool)> callback)
{
    // The search runs here. For an absolute result the worker then tests the disk itself, even if
    // the path came from the cache; an empty path from a failed search gives false.
    std::string fullPath = fullPathForFilename(filename);
    performOperationOffthread([path = std::move(fullPath)]() { return getInstance()->isFileExist(path); },
                              std::move(callback));
}

void FileUtils::isDirectoryExist(const std::string& fullPath, std::function<void(bool)> callback)
{
    // Handed over unresolved, since the synchronous form does its own search under the mutex, in
    // this case on the worker.
    performOperationOffthread([path = fullPath]() { return getInstance()->isDirectoryExist(path); },
                              std::move(callback));
}

void FileUtils::createDirectory(const std::string& dirPath, std::function<void(bool)> callback)
{
    performOperationOffthread([path = dirPath]() { return getInstance()->createDirectory(path); },
                              std::move(callback));
}

void FileUtils::removeDirectory(const std::string& dirPath, std::function<void(bool)> callback)
{
    performOperationOffthread([path = dirPath]() { return getInstance()->removeDirectory(path); },
                              std::move(callback));
}

void FileUtils::removeFile(const std::string& filepath, std::function<void(bool)> callback)
{
    // The name goes through the search paths first, unlike in the synchronous removeFile, which
    // takes the path as it stands.
    std::string fullPath = fullPathForFilename(filepath);
    performOperationOffthread([path = std::move(fullPath)]() { return getInstance()->removeFile(path); },
                              std::move(callback));
}

void FileUtils::renameFile(const std::string& path, const std::string& oldname, const std::string& name,
                           std::function<void(bool)> callback)
{
    // All three strings are captured by value, because the references may not outlive this call.
    performOperationOffthread([path, oldname, name]()
                              { return getInstance()->renameFile(path, oldname, name); },
                              std::move(callback));
}

void FileUtils::renameFile(const std::string& oldfullpath, const std::string& newfullpath,
                           std::function<void(bool)> callback)
{
    performOperationOffthread([oldfullpath, newfullpath]()
                              { return getInstance()->renameFile(oldfullpath, newfullpath); },
                              std::move(callback));
}

void FileUtils::getFileSize(const std::string& filepath, std::function<void(int64_t)> callback)
{
    // A name that is not found becomes an empty path, for which the synchronous form returns 0 and
    // not -1.
    std::string fullPath = fullPathForFilename(filepath);
    performOperationOffthread([path = std::move(fullPath)]() { return getInstance()->getFileSize(path); },
                              std::move(callback));
}

void FileUtils::listFilesAsync(const std::string& dirPath,
                               std::function<void(std::vector<std::string>)> callback)
{
    // A folder that is not found becomes an empty path, which listFiles answers with an empty
    // list.
    std::string fullPath = fullPathForDirectory(dirPath);
    performOperationOffthread([path = std::move(fullPath)]() { return getInstance()->listFiles(path); },
                              std::move(callback));
}

void FileUtils::listFilesRecursivelyAsync(const std::string& dirPath,
                                          std::function<void(std::vector<std::string>)> callback)
{
    std::string fullPath = fullPathForDirectory(dirPath);
    performOperationOffthread(
        [path = std::move(fullPath)]()
        {
            // The list is local to the worker while it grows and is handed on by value, so no two
            // threads share it.
            std::vector<std::string> files;
            getInstance()->listFilesRecursively(path, &files);
            return files;
        },
        std::move(callback));
}
} // namespace kite
