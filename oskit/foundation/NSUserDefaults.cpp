// User defaults over a property-list file, with Foundation's cross-type reads and atomic saves.
#include "oskit/foundation/NSUserDefaults.h"

#include "oskit/foundation/DeviceProfile.h"
#include "oskit/foundation/FileSystem.h"
#include "oskit/foundation/NSBundle.h"
#include "oskit/foundation/NSFileManager.h"
#include "oskit/foundation/NSLog.h"
#include "oskit/foundation/NSPropertyListSerialization.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace oskit
{
namespace
{
std::mutex& sharedLock()
{
    static std::mutex lock;
    return lock;
}

NSUserDefaults*& sharedInstance()
{
    static NSUserDefaults* instance = nullptr;
    return instance;
}

// Exit-time save: the device keeps settings even when the app never synchronises.
void flushAtExit()
{
    std::lock_guard<std::mutex> guard(sharedLock());
    if (sharedInstance())
    {
        sharedInstance()->applicationWillTerminate();
    }
}

double stringAsDouble(const std::string& text)
{
    return std::strtod(text.c_str(), nullptr);
}

// Foundation's string-to-integer read: leading space, sign and digits; 0 when there are none.
long long stringAsInteger(const std::string& text)
{
    errno = 0;
    long long v = std::strtoll(text.c_str(), nullptr, 10);
    return errno == ERANGE ? (v < 0 ? LLONG_MIN : LLONG_MAX) : v;
}

// Foundation's boolean read of a string: the whole text "YES" or "true" in any case, else a non-zero
// leading number ("yesterday" is false).
bool stringAsBool(const std::string& text)
{
    if (strcasecmp(text.c_str(), "yes") == 0 || strcasecmp(text.c_str(), "true") == 0)
    {
        return true;
    }
    return stringAsInteger(text) != 0;
}

// Damaged settings files kept beside the store, each of which may hold the only copy of what a player
// saved: the first as <name>.damaged, later ones as <name>.damaged.2 and on, up to this many in all.
constexpr int kDamagedCopies = 8;

std::string damagedCopyPath(const std::string& path, int number)
{
    return number == 1 ? path + ".damaged" : path + ".damaged." + std::to_string(number);
}

// The name a newly damaged file is kept under: the first that is free, so no copy is overwritten. Once
// every name is taken, the oldest of the later copies goes and the others move down a number: the first
// copy (saved before anything went wrong) and the newest ones stay.
std::string nameForDamagedCopy(const std::string& path)
{
    NSFileManager& files = NSFileManager::defaultManager();
    for (int number = 1; number <= kDamagedCopies; ++number)
    {
        if (!files.fileExistsAtPath(damagedCopyPath(path, number)))
        {
            return damagedCopyPath(path, number);
        }
    }
    for (int number = 3; number <= kDamagedCopies; ++number)
    {
        if (fs::rename(damagedCopyPath(path, number), damagedCopyPath(path, number - 1)) != 0)
        {
            NSLog("user defaults: cannot renumber %s: %s", damagedCopyPath(path, number).c_str(),
                  std::strerror(errno));
        }
    }
    return damagedCopyPath(path, kDamagedCopies);
}

long long saturatedInteger(double value)
{
    if (std::isnan(value))
    {
        return 0;
    }
    if (value >= 9.2233720368547758e18)
    {
        return LLONG_MAX;
    }
    if (value <= -9.2233720368547758e18)
    {
        return LLONG_MIN;
    }
    return static_cast<long long>(value);
}
} // namespace

NSUserDefaults& NSUserDefaults::standardUserDefaults()
{
    std::lock_guard<std::mutex> guard(sharedLock());
    static bool exitHookInstalled = false;
    if (!exitHookInstalled)
    {
        std::atexit(flushAtExit);
        exitHookInstalled = true;
    }
    if (!sharedInstance())
    {
        std::string folder = NSSearchPathForDirectoriesInDomains(NSSearchPathDirectory::NSLibraryDirectory,
                                                                 NSUserDomainMask, true)
                                 .front() +
                             "/Preferences";
        NSFileManager::defaultManager().createDirectoryAtPath(folder, true);
        sharedInstance() =
            new NSUserDefaults(folder + "/" + NSBundle::mainBundle().bundleIdentifier() + ".plist");
    }
    return *sharedInstance();
}

void NSUserDefaults::resetStandardUserDefaults()
{
    std::lock_guard<std::mutex> guard(sharedLock());
    delete sharedInstance();
    sharedInstance() = nullptr;
}

NSUserDefaults::NSUserDefaults(std::string path) : _path(std::move(path))
{
    load();
}

void NSUserDefaults::load()
{
    if (!NSFileManager::defaultManager().fileExistsAtPath(_path))
    {
        return;
    }
    std::string error;
    auto root = NSPropertyListSerialization::propertyListWithContentsOfFile(_path, &error);
    if (root && root->isDictionary())
    {
        _values = root->dictionary();
        return;
    }
    // Keep the damaged file for recovery instead of overwriting it with the next save.
    std::string aside = nameForDamagedCopy(_path);
    if (!root)
    {
        NSLog("user defaults: damaged settings file %s (%s); starting empty, the file is kept as %s",
              _path.c_str(), error.c_str(), aside.c_str());
    }
    else
    {
        NSLog("user defaults: settings file %s does not hold a dictionary; starting empty, the file is kept "
              "as %s",
              _path.c_str(), aside.c_str());
    }
    if (fs::rename(_path, aside) != 0)
    {
        NSLog("user defaults: cannot move %s aside: %s", _path.c_str(), std::strerror(errno));
    }
}

std::optional<NSObject> NSUserDefaults::objectForKey(const std::string& key) const
{
    std::lock_guard<std::mutex> guard(_lock);
    auto it = _values.find(key);
    if (it == _values.end())
    {
        return globalDomainObject(key);
    }
    return it->second;
}

std::optional<NSObject> NSUserDefaults::globalDomainObject(const std::string& key)
{
    // What the device's global domain answers for every app: its language list and locale.
    const DeviceProfile& profile = DeviceProfile::current();
    if (key == "AppleLanguages")
    {
        NSArray languages;
        for (const std::string& language : profile.preferredLanguages)
        {
            languages.emplace_back(language);
        }
        return NSObject(std::move(languages));
    }
    if (key == "AppleLocale")
    {
        return NSObject(profile.localeIdentifier);
    }
    return std::nullopt;
}

std::optional<std::string> NSUserDefaults::stringForKey(const std::string& key) const
{
    auto object = objectForKey(key);
    if (object && object->isString())
    {
        return object->string();
    }
    if (object && object->isNumber())
    {
        return object->number().stringValue();
    }
    return std::nullopt;
}

std::optional<NSData> NSUserDefaults::dataForKey(const std::string& key) const
{
    auto object = objectForKey(key);
    if (object && object->isData())
    {
        return object->data();
    }
    return std::nullopt;
}

bool NSUserDefaults::boolForKey(const std::string& key) const
{
    auto object = objectForKey(key);
    if (object && object->isNumber())
    {
        return object->number().boolValue();
    }
    if (object && object->isString())
    {
        return stringAsBool(object->string());
    }
    return false;
}

long long NSUserDefaults::integerForKey(const std::string& key) const
{
    auto object = objectForKey(key);
    if (object && object->isNumber())
    {
        return object->number().longLongValue();
    }
    if (object && object->isString())
    {
        const std::string& text = object->string();
        // "1.5" reads as 1 and "1e3" as 1000, as Foundation's integer read of a string does.
        return text.find_first_of(".eE") != std::string::npos ? saturatedInteger(stringAsDouble(text))
                                                              : stringAsInteger(text);
    }
    return 0;
}

double NSUserDefaults::doubleForKey(const std::string& key) const
{
    auto object = objectForKey(key);
    if (object && object->isNumber())
    {
        return object->number().doubleValue();
    }
    if (object && object->isString())
    {
        return stringAsDouble(object->string());
    }
    return 0.0;
}

float NSUserDefaults::floatForKey(const std::string& key) const
{
    return static_cast<float>(doubleForKey(key));
}

NSDictionary NSUserDefaults::dictionaryRepresentation() const
{
    std::lock_guard<std::mutex> guard(_lock);
    return _values;
}

void NSUserDefaults::markDirty()
{
    if (!_dirty)
    {
        _dirty = true;
        _dirtyTimeKnown = false;
    }
}

void NSUserDefaults::setObject(const NSObject& value, const std::string& key)
{
    if (value.isNull())
    {
        removeObjectForKey(key);
        return;
    }
    std::lock_guard<std::mutex> guard(_lock);
    _values[key] = value;
    markDirty();
}

void NSUserDefaults::setBool(bool value, const std::string& key)
{
    setObject(NSNumber::numberWithBool(value), key);
}

void NSUserDefaults::setInteger(long long value, const std::string& key)
{
    setObject(NSNumber::numberWithLongLong(value), key);
}

void NSUserDefaults::setFloat(float value, const std::string& key)
{
    setObject(NSNumber::numberWithFloat(value), key);
}

void NSUserDefaults::setDouble(double value, const std::string& key)
{
    setObject(NSNumber::numberWithDouble(value), key);
}

void NSUserDefaults::removeObjectForKey(const std::string& key)
{
    std::lock_guard<std::mutex> guard(_lock);
    if (_values.erase(key) > 0)
    {
        markDirty();
    }
}

bool NSUserDefaults::synchronize()
{
    std::lock_guard<std::mutex> guard(_lock);
    if (!_dirty)
    {
        return true;
    }
    std::string error;
    if (!NSPropertyListSerialization::writePropertyListToFile(NSObject(_values), _path, &error))
    {
        NSLog("user defaults: cannot save %s: %s", _path.c_str(), error.c_str());
        return false;
    }
    _dirty = false;
    return true;
}

void NSUserDefaults::periodicFlush(double nowSeconds)
{
    {
        std::lock_guard<std::mutex> guard(_lock);
        if (!_dirty)
        {
            return;
        }
        if (!_dirtyTimeKnown)
        {
            _dirtyTimeKnown = true;
            _dirtySince = nowSeconds;
        }
        if (nowSeconds - _dirtySince < _autoSaveInterval)
        {
            return;
        }
        // A failed save waits another interval before it is tried again.
        _dirtySince = nowSeconds;
    }
    synchronize();
}

void NSUserDefaults::setAutoSaveInterval(double seconds)
{
    std::lock_guard<std::mutex> guard(_lock);
    _autoSaveInterval = seconds;
}

bool NSUserDefaults::hasUnsavedChanges() const
{
    std::lock_guard<std::mutex> guard(_lock);
    return _dirty;
}
} // namespace oskit
