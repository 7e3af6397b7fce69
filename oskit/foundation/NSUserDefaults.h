// User defaults: the per-application settings dictionary, kept in a property-list file in the data
// folder. As on the device, changes persist without an explicit synchronize: the store writes itself
// when the app goes to the background, at exit, and when the app shell's periodic hook finds it due.
#pragma once

#include "oskit/foundation/NSObject.h"

#include <mutex>
#include <optional>
#include <string>

namespace oskit
{
class NSUserDefaults
{
public:
    // The shared store, loaded from <data folder>/Library/Preferences/<bundle id>.plist on first use.
    static NSUserDefaults& standardUserDefaults();
    // Forgets the shared store without saving, so the next standardUserDefaults() reads the file again:
    // what a fresh process would see. Tests use it to simulate a restart (and after changing the data
    // folder); unsaved changes are lost, as when a process is killed.
    static void resetStandardUserDefaults();

    // Reads. A key the app never set falls back to the device's global domain ("AppleLanguages",
    // "AppleLocale", from the device profile). The typed reads convert across types as Foundation does:
    // numbers and numeric strings read as numbers, "YES"/"true" (any case) and non-zero numbers read as true;
    // anything else reads as 0/false.
    std::optional<NSObject> objectForKey(const std::string& key) const;
    std::optional<std::string> stringForKey(const std::string& key) const; // strings, and numbers as text
    std::optional<NSData> dataForKey(const std::string& key) const;
    bool boolForKey(const std::string& key) const;
    long long integerForKey(const std::string& key) const;
    float floatForKey(const std::string& key) const;
    double doubleForKey(const std::string& key) const;
    NSDictionary dictionaryRepresentation() const;

    // Writes are visible at once and reach the file at the next flush. Setting the null object removes
    // the key.
    void setObject(const NSObject& value, const std::string& key);
    void setBool(bool value, const std::string& key);
    void setInteger(long long value, const std::string& key);
    void setFloat(float value, const std::string& key);
    void setDouble(double value, const std::string& key);
    void removeObjectForKey(const std::string& key);

    // Writes the file now when something changed (atomically: a crash keeps the old file whole).
    // False when the write failed; the changes stay pending and the next flush tries again.
    bool synchronize();

    // Flush hooks for the app shell.
    void applicationDidEnterBackground() { synchronize(); }
    void applicationWillTerminate() { synchronize(); }
    // Call from the main loop with a monotonic clock in seconds; flushes once changes have waited
    // longer than the auto-save interval.
    void periodicFlush(double nowSeconds);
    void setAutoSaveInterval(double seconds);

    bool hasUnsavedChanges() const;
    std::string filePath() const { return _path; }

private:
    explicit NSUserDefaults(std::string path);
    static std::optional<NSObject> globalDomainObject(const std::string& key);
    void load();
    void markDirty();

    mutable std::mutex _lock;
    std::string _path;
    NSDictionary _values;
    bool _dirty = false;
    bool _dirtyTimeKnown = false;
    double _dirtySince = 0;
    double _autoSaveInterval = 5.0;
};
} // namespace oskit
