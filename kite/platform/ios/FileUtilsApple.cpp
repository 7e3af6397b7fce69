// kite::FileUtilsApple over oskit's Foundation: bundle and file-manager lookups, property lists for
// value maps and vectors, and the process-wide FileUtils object.
#include "kite/platform/ios/FileUtilsApple.h"

#include "kite/core/Log.h"
#include "oskit/foundation/FileSystem.h"
#include "oskit/foundation/NSBundle.h"
#include "oskit/foundation/NSFileManager.h"
#include "oskit/foundation/NSPropertyListSerialization.h"

#include <ftw.h>
#include <new>

namespace kite
{
// Answers the engine's file requests from the main bundle, the file manager and property lists.
// Paths that start with a slash are tested on disk, while relative ones are looked up in the
// bundle held here. Reading converts a parsed property list into engine values recursively, and
// writing converts them back; the map writer first prunes null entries from a copy. The map reader
// fetches its bytes through the shared object that getInstance creates on first use.
struct FileUtilsApple::Private
{
    // Borrowed from the process, so nothing here deletes it.
    oskit::NSBundle* bundle = &oskit::NSBundle::mainBundle();
};

namespace
{
oskit::NSFileManager& fileManager()
{
    // Fetched once and shared by every existence test and directory creation.
    static oskit::NSFileManager& manager = oskit::NSFileManager::defaultManager();
    return manager;
}

// Declared ahead because the two collectors below and this function call each other.
Value valueFromNSObject(const oskit::NSObject& object);

void addNSObjectToValueMap(const std::string& key, const oskit::NSObject& object, ValueMap& map)
{
    map[key] = valueFromNSObject(object);
}

void addNSObjectToValueVector(const oskit::NSObject& object, ValueVector& vector)
{
    vector.push_back(valueFromNSObject(object));
}

// Follows nested containers to their full depth. A kind without a case becomes a default Value, so
// its key or position is kept.
Value valueFromNSObject(const oskit::NSObject& object)
{
    switch (object.kind())
    {
    case oskit::NSObject::Kind::String:
        return Value(object.string());
    case oskit::NSObject::Kind::Number:
    {
        const oskit::NSNumber& number = object.number();
        // Foundation's numbers also carry booleans, so this is asked first; the type switch would
        // turn true into the integer 1.
        if (number.isBoolean())
        {
            return Value(number.boolValue());
        }
        switch (number.type())
        {
        case oskit::NSNumber::Type::Float:
            return Value(number.floatValue());
        case oskit::NSNumber::Type::Double:
            return Value(number.doubleValue());
        default:
            // The remaining number types all become an int Value, so unsigned does not come back
            // as a kind of its own.
            return Value(number.intValue());
        }
    }
    case oskit::NSObject::Kind::Dictionary:
    {
        ValueMap map;
        for (const auto& [key, value] : object.dictionary())
        {
            addNSObjectToValueMap(key, value, map);
        }
        return Value(std::move(map));
    }
    case oskit::NSObject::Kind::Array:
    {
        ValueVector vector;
        vector.reserve(object.array().size());
        for (const auto& element : object.array())
        {
            addNSObjectToValueVector(element, vector);
        }
        return Value(std::move(vector));
    }
    default:
        return Value();
    }
}

// The write path's counterpart of valueFromNSObject, recursing in the same way; a type without a
// case becomes a default NSObject.
oskit::NSObject nsObjectFromValue(const Value& value)
{
    switch (value.getType())
    {
    // Bytes are stored as ints, so a property list read back gives integers in their place.
    case Value::Type::BYTE:
    case Value::Type::INTEGER:
        return oskit::NSNumber::numberWithInt(value.asInt());
    case Value::Type::UNSIGNED:
        return oskit::NSNumber::numberWithUnsignedInt(value.asUnsignedInt());
    case Value::Type::FLOAT:
        return oskit::NSNumber::numberWithFloat(value.asFloat());
    case Value::Type::DOUBLE:
        return oskit::NSNumber::numberWithDouble(value.asDouble());
    case Value::Type::BOOLEAN:
        return oskit::NSNumber::numberWithBool(value.asBool());
    case Value::Type::STRING:
        return oskit::NSObject(value.asString());
    case Value::Type::VECTOR:
    {
        oskit::NSArray array;
        array.reserve(value.asValueVector().size());
        for (const auto& element : value.asValueVector())
        {
            array.push_back(nsObjectFromValue(element));
        }
        return oskit::NSObject(std::move(array));
    }
    case Value::Type::MAP:
    {
        oskit::NSDictionary dictionary;
        for (const auto& [key, element] : value.asValueMap())
        {
            dictionary[key] = nsObjectFromValue(element);
        }
        return oskit::NSObject(std::move(dictionary));
    }
    default:
        return oskit::NSObject();
    }
}

bool writePropertyList(const oskit::NSObject& root, const std::string& path)
{
    std::string error;
    if (!oskit::NSPropertyListSerialization::writePropertyListToFile(root, path, &error))
    {
        log("cannot write the property list %s: %s", path.c_str(), error.c_str());
        return false;
    }
    return true;
}

// Called by nftw for each entry. A non-zero return ends the walk, so the first entry that cannot
// be removed stops the rest and makes removeDirectory return false; entries already removed stay
// removed.
int removeEntryReportingToLog(const char* path, const struct stat*, int, struct FTW*)
{
    if (oskit::fs::remove(path) != 0)
    {
        log("Fail to remove: %s ", path);
        return -1;
    }
    return 0;
}
} // namespace

// When init fails the object is deleted and the pointer cleared, so the caller gets null and the
// next call tries again.
FileUtils* FileUtils::getInstance()
{
    if (!s_sharedFileUtils)
    {
        FileUtilsApple* created = new (std::nothrow) FileUtilsApple();
        // Set before init runs, so a call to getInstance from within init would find this object
        // instead of making a second one.
        s_sharedFileUtils = created;
        if (created && !created->init())
        {
            delete created;
            s_sharedFileUtils = nullptr;
        }
    }
    return s_sharedFileUtils;
}

bool FileUtils::writeValueMapToFile(const ValueMap& dict, const std::string& fullPath)
{
    // Work on a copy: the caller's map keeps its null entries.
    ValueMap compacted = dict;
    // Property lists have no null, so such entries have to go before the conversion.
    compactValueMap(compacted);
    oskit::NSDictionary dictionary;
    for (const auto& [key, value] : compacted)
    {
        dictionary[key] = nsObjectFromValue(value);
    }
    return writePropertyList(oskit::NSObject(std::move(dictionary)), getSuitableFOpen(fullPath));
}

// The root of the file is an array, the form getValueVectorFromFile reads back.
bool FileUtils::writeValueVectorToFile(const ValueVector& vecData, const std::string& fullPath)
{
    oskit::NSArray array;
    array.reserve(vecData.size());
    for (const auto& value : vecData)
    {
        array.push_back(nsObjectFromValue(value));
    }
    return writePropertyList(oskit::NSObject(std::move(array)), getSuitableFOpen(fullPath));
}

FileUtilsApple::FileUtilsApple() : _private(std::make_unique<Private>()) {}

FileUtilsApple::~FileUtilsApple() = default;

// A path already set on the object wins over the user's Documents folder. The folder gets a
// closing slash, so callers can append a name directly; when the system reports no folder the
// result is empty. The mutex is recursive, so a thread that already holds it may call this.
std::string FileUtilsApple::getWritablePath() const
{
    std::lock_guard<std::recursive_mutex> guard(_mutex);
    if (!_writablePath.empty())
    {
        return _writablePath;
    }
    auto paths = oskit::NSSearchPathForDirectoriesInDomains(oskit::NSSearchPathDirectory::NSDocumentDirectory,
                                                            oskit::NSUserDomainMask, true);
    return paths.empty() ? std::string() : paths.front() + "/";
}

bool FileUtilsApple::isFileExistInternal(const std::string& filePath) const
{
    if (filePath.empty())
    {
        return false;
    }
    if (filePath[0] == '/')
    {
        return fileManager().fileExistsAtPath(filePath);
    }
    // "data/ui/a.png" is split into the folder "data/ui/" and the file "a.png", extension
    // included; a name without a slash leaves the folder empty.
    std::string directory;
    std::string file = filePath;
    size_t slash = filePath.find_last_of('/');
    if (slash != std::string::npos)
    {
        directory = filePath.substr(0, slash + 1);
        file = filePath.substr(slash + 1);
    }
    return !_private->bundle->pathForResource(file, "", directory).empty();
}

bool FileUtilsApple::isDirectoryExistInternal(const std::string& dirPath) const
{
    if (dirPath.empty())
    {
        return false;
    }
    if (dirPath[0] == '/')
    {
        // Qualified to reach the base's test; a plain call would come back to this override.
        return FileUtils::isDirectoryExistInternal(dirPath);
    }
    return !_private->bundle->pathForDirectory(dirPath).empty();
}

// Joins the two without adding a separator, so an absolute directory must end in a slash: "/a/"
// and "b.png" give "/a/b.png". A file that is not there gives an empty string.
std::string FileUtilsApple::fullPathInDirectory(const std::string& directory,
                                                const std::string& filename) const
{
    if (!directory.empty() && directory[0] == '/')
    {
        std::string path = directory + filename;
        return fileManager().fileExistsAtPath(path) ? path : std::string();
    }
    return _private->bundle->pathForResource(filename, "", directory);
}

std::string FileUtilsApple::fullPathForDirectory(const std::string& dir) const
{
    std::string path = FileUtils::fullPathForDirectory(dir);
    // Empty means not found and an absolute path is already complete, so both go back unchanged.
    if (path.empty() || path[0] == '/')
    {
        return path;
    }
    // Joined, not looked up again: a cached folder is answered without a new test, as the base does.
    std::string root = _private->bundle->resourcePath();
    // "/App" and "res/" give "/App/res/"; the slash is added only where the root lacks one. With
    // an empty root the path stays relative.
    return root.empty() || root.back() == '/' ? root + path : root + "/" + path;
}

// A file that yields no data gives an empty map, the same answer as a file holding an empty
// dictionary, so callers cannot tell the two apart.
ValueMap FileUtilsApple::getValueMapFromFile(const std::string& filename)
{
    Data data = getInstance()->getDataFromFile(filename);
    if (data.isNull())
    {
        return ValueMap();
    }
    return getValueMapFromData(reinterpret_cast<const char*>(data.getBytes()),
                               static_cast<int>(data.getSize()));
}

ValueMap FileUtilsApple::getValueMapFromData(const char* filedata, int filesize)
{
    ValueMap map;
    // Tested before the cast to size_t below, where a size of -1 would become a huge length.
    if (!filedata || filesize <= 0)
    {
        return map;
    }
    std::string error;
    auto root = oskit::NSPropertyListSerialization::propertyListWithData(
        filedata, static_cast<size_t>(filesize), nullptr, &error);
    if (!root)
    {
        log("getValueMapFromData: not a property list (%s)", error.c_str());
        return map;
    }
    for (const auto& [key, value] : root->dictionary())
    {
        addNSObjectToValueMap(key, value, map);
    }
    return map;
}

bool FileUtilsApple::writeToFile(const ValueMap& dict, const std::string& fullPath)
{
    return writeValueMapToFile(dict, fullPath);
}

// Unlike the map reader, this resolves the name itself and lets the serializer open the file. An
// unresolved name returns an empty vector silently, while a failed read is logged as well.
ValueVector FileUtilsApple::getValueVectorFromFile(const std::string& filename)
{
    ValueVector vector;
    std::string path = fullPathForFilename(filename);
    if (path.empty())
    {
        return vector;
    }
    std::string error;
    auto root = oskit::NSPropertyListSerialization::propertyListWithContentsOfFile(path, &error);
    if (!root)
    {
        log("getValueVectorFromFile: cannot read %s (%s)", path.c_str(), error.c_str());
        return vector;
    }
    for (const auto& element : root->array())
    {
        addNSObjectToValueVector(element, vector);
    }
    return vector;
}

bool FileUtilsApple::createDirectory(const std::string& path)
{
    // A folder that already exists counts as success, so repeated calls do no harm.
    if (isDirectoryExist(path))
    {
        return true;
    }
    std::string error;
    // The flag asks for missing parent folders to be made too.
    if (!fileManager().createDirectoryAtPath(path, true, &error))
    {
        log("createDirectory: %s", error.c_str());
        return false;
    }
    return true;
}

bool FileUtilsApple::removeDirectory(const std::string& path)
{
    if (path.empty())
    {
        return false;
    }
    // FTW_DEPTH visits a folder's contents before the folder, which can only be removed once
    // empty. FTW_PHYS does not follow symbolic links, so a link is removed and its target stays.
    // 64 limits how many directories the walk keeps open at once.
    return ::nftw(path.c_str(), removeEntryReportingToLog, 64, FTW_DEPTH | FTW_PHYS) == 0;
}

// Works in place and at every depth, taking turns with compactValueVector. Containers emptied on
// the way are kept: {a: null, b: {c: null}} becomes {b: {}}.
void FileUtilsApple::compactValueMap(ValueMap& dict) const
{
    for (auto it = dict.begin(); it != dict.end();)
    {
        Value::Type type = it->second.getType();
        if (type == Value::Type::NONE)
        {
            // erase returns the next entry, so the increment below must be skipped or one entry
            // would go untested.
            it = dict.erase(it);
            continue;
        }
        if (type == Value::Type::MAP)
        {
            compactValueMap(it->second.asValueMap());
        }
        else if (type == Value::Type::VECTOR)
        {
            compactValueVector(it->second.asValueVector());
        }
        ++it;
    }
}

// Later elements move up when one is erased: [1, null, 3] becomes [1, 3], so positions are not
// stable across this call.
void FileUtilsApple::compactValueVector(ValueVector& vec) const
{
    for (auto it = vec.begin(); it != vec.end();)
    {
        Value::Type type = it->getType();
        if (type == Value::Type::NONE)
        {
            it = vec.erase(it);
            continue;
        }
        if (type == Value::Type::MAP)
        {
            compactValueMap(it->asValueMap());
        }
        else if (type == Value::Type::VECTOR)
        {
            compactValueVector(it->asValueVector());
        }
        ++it;
    }
}
} // namespace kite
