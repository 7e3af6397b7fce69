// kite::UserDefault, the engine's persistent settings store over the platform's user defaults. Values
// still held in the legacy "UserDefault.xml" of the caches folder move over as their keys are used.
#pragma once

#include "kite/core/base/Data.h"

#include <string>

namespace kite
{
class UserDefault
{
public:
    static UserDefault* getInstance();
    static void destroyInstance();

    virtual bool getBoolForKey(const char* key, bool defaultValue = false);
    virtual int getIntegerForKey(const char* key, int defaultValue = 0);
    virtual float getFloatForKey(const char* key, float defaultValue = 0.0f);
    virtual double getDoubleForKey(const char* key, double defaultValue = 0.0);
    virtual std::string getStringForKey(const char* key, const std::string& defaultValue = std::string());
    virtual Data getDataForKey(const char* key, const Data& defaultValue = Data());

    virtual void setBoolForKey(const char* key, bool value);
    virtual void setIntegerForKey(const char* key, int value);
    virtual void setFloatForKey(const char* key, float value);
    virtual void setDoubleForKey(const char* key, double value);
    virtual void setStringForKey(const char* key, const std::string& value);
    virtual void setDataForKey(const char* key, const Data& value);

    // Writes pending changes to disk now.
    virtual void flush();
    virtual void deleteValueForKey(const char* key);

    virtual ~UserDefault() = default;

    // The legacy file's path (computed once per process).
    static const std::string& getXMLFilePath();

protected:
    UserDefault() = default;

private:
    static void initXmlFilePath();

    static UserDefault* s_userDefault;
    static std::string s_filePath;
    static bool s_isFilePathInitialized;
};
} // namespace kite
