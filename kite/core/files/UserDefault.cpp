// kite::UserDefault over the platform's user defaults, with the move of legacy XML settings.
#include "kite/core/files/UserDefault.h"

#include "kite/core/base/Utils.h"
#include "kite/core/files/FileUtils.h"
#include "kite/core/math/MathBase.h"
#include "oskit/foundation/FileSystem.h"
#include "oskit/foundation/NSFileManager.h"
#include "oskit/foundation/NSLog.h"
#include "oskit/foundation/NSUserDefaults.h"

#include <tinyxml2.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <type_traits>

namespace kite
{
UserDefault* UserDefault::s_userDefault = nullptr;
std::string UserDefault::s_filePath;
bool UserDefault::s_isFilePathInitialized = false;

namespace
{
oskit::NSUserDefaults& defaults()
{
    return oskit::NSUserDefaults::standardUserDefaults();
}

// One parsed legacy document and the element found for a key; lives for one getter or setter call.
struct LegacyNode
{
    std::unique_ptr<tinyxml2::XMLDocument> document;
    tinyxml2::XMLElement* node = nullptr;
};

LegacyNode getLegacyXmlNode(const char* key)
{
    LegacyNode result;
    const std::string& path = UserDefault::getXMLFilePath();
    if (!key || !FileUtils::getInstance()->isFileExist(path))
    {
        return result;
    }
    std::string text = FileUtils::getInstance()->getStringFromFile(path);
    if (text.empty())
    {
        oskit::NSLog("can not read xml file");
        return result;
    }
    auto document = std::make_unique<tinyxml2::XMLDocument>(true, tinyxml2::PRESERVE_WHITESPACE);
    document->Parse(text.data(), text.size());
    tinyxml2::XMLElement* root = document->FirstChildElement();
    if (!root)
    {
        oskit::NSLog("read root node error");
        return result;
    }
    tinyxml2::XMLElement* child = root->FirstChildElement();
    if (!child)
    {
        // Every entry has moved over: the legacy file has done its job.
        FileUtils::getInstance()->removeFile(path);
        return result;
    }
    for (; child; child = child->NextSiblingElement())
    {
        if (std::strcmp(child->Name(), key) == 0)
        {
            result.node = child;
            break;
        }
    }
    result.document = std::move(document);
    return result;
}

// Removes the element and rewrites the legacy file (atomically, so a crash cannot tear it).
void deleteLegacyXmlNode(LegacyNode& legacy)
{
    if (!legacy.document || !legacy.node)
    {
        return;
    }
    legacy.document->DeleteNode(legacy.node);
    legacy.node = nullptr;
    tinyxml2::XMLPrinter printer;
    legacy.document->Print(&printer);
    const std::string& path = UserDefault::getXMLFilePath();
    if (!oskit::fs::writeFileAtomically(path, printer.CStr(), static_cast<size_t>(printer.CStrSize() - 1)))
    {
        oskit::NSLog("UserDefault: cannot rewrite %s: %s", path.c_str(), std::strerror(errno));
    }
}

const char* legacyText(const LegacyNode& legacy)
{
    if (!legacy.node || !legacy.node->FirstChild())
    {
        return nullptr;
    }
    return legacy.node->FirstChild()->Value();
}

// A legacy number must start like one of its kind; anything else stays in the file instead of becoming 0.
template <typename T> std::optional<T> legacyNumber(const char* key, const char* text)
{
    char* end = nullptr;
    if constexpr (std::is_integral_v<T>)
    {
        std::strtol(text, &end, 10);
    }
    else
    {
        std::strtod(text, &end);
    }
    if (end == text)
    {
        oskit::NSLog("UserDefault: legacy value \"%s\" of key %s is not a number; it stays in %s", text, key,
                     UserDefault::getXMLFilePath().c_str());
        return std::nullopt;
    }
    if constexpr (std::is_integral_v<T>)
    {
        return std::atoi(text);
    }
    else
    {
        return static_cast<T>(std::strtod(text, nullptr));
    }
}

// Set while a getter moves a legacy value over: the setter it calls then leaves the entry in the file,
// which the getter drops itself once the value is saved.
bool s_keepLegacyEntry = false;

// The legacy step that starts every getter. An entry whose text `parse` accepts is handed to `save` (one
// of the setters) and flushed; once the flush has saved it, the entry is dropped from the file. The value
// is returned either way. An empty element is dropped; an entry `parse` refuses stays in the file.
// Nothing is returned when the user defaults are to answer.
template <typename T, typename Parse, typename Store>
std::optional<T> takeLegacyValue(UserDefault& self, const char* key, Parse parse, Store save)
{
    LegacyNode legacy = getLegacyXmlNode(key);
    if (!legacy.node)
    {
        return std::nullopt;
    }
    const char* text = legacyText(legacy);
    if (!text)
    {
        deleteLegacyXmlNode(legacy);
        return std::nullopt;
    }
    std::optional<T> value = parse(text);
    if (value)
    {
        s_keepLegacyEntry = true;
        save(*value);
        s_keepLegacyEntry = false;
        self.flush();
        if (defaults().hasUnsavedChanges())
        {
            // The save failed: the file still holds the only copy that survives a restart.
            oskit::NSLog(
                "UserDefault: the legacy value of key %s stays in %s until the settings can be saved", key,
                UserDefault::getXMLFilePath().c_str());
        }
        else
        {
            deleteLegacyXmlNode(legacy);
        }
    }
    return value;
}

// Every getter: a null key gives the default, a legacy entry is moved over and returned, and otherwise
// `stored` answers from the user defaults (nothing when the key is absent, which gives the default).
template <typename T, typename Parse, typename Store, typename Stored>
T readSetting(UserDefault& self, const char* key, const T& defaultValue, Parse parse, Store save,
              Stored stored)
{
    if (!key)
    {
        oskit::NSLog("UserDefault: a null key was passed; the default value is used");
        return defaultValue;
    }
    std::optional<T> value = takeLegacyValue<T>(self, key, parse, save);
    if (!value)
    {
        value = stored();
    }
    return value ? std::move(*value) : defaultValue;
}

// The stored number under the key, read by `read`, when the key holds anything.
template <typename T, typename Read> std::optional<T> storedNumber(const char* key, Read read)
{
    return defaults().objectForKey(key) ? std::optional<T>(static_cast<T>(read(key))) : std::nullopt;
}

// The stored value as an int. Out-of-range values saturate, as the device's conversion does: keeping
// the low bits of the 64-bit read would turn a stored 1e20 into -1.
int storedInteger(const char* key)
{
    auto object = defaults().objectForKey(key);
    if (object && object->isNumber() &&
        (object->number().type() == oskit::NSNumber::Type::Float ||
         object->number().type() == oskit::NSNumber::Type::Double))
    {
        return truncateSaturating<int>(object->number().doubleValue());
    }
    return truncateSaturating<int>(static_cast<double>(defaults().integerForKey(key)));
}

// Every setter first drops the key's legacy entry, so an old value cannot come back over the new one.
void store(const char* key, oskit::NSObject value)
{
    if (!key)
    {
        oskit::NSLog("UserDefault: a null key was passed; nothing is stored");
        return;
    }
    if (!s_keepLegacyEntry)
    {
        LegacyNode legacy = getLegacyXmlNode(key);
        deleteLegacyXmlNode(legacy);
    }
    defaults().setObject(value, key);
}
} // namespace

UserDefault* UserDefault::getInstance()
{
    if (!s_userDefault)
    {
        initXmlFilePath();
        s_userDefault = new UserDefault();
    }
    return s_userDefault;
}

void UserDefault::destroyInstance()
{
    delete s_userDefault;
    s_userDefault = nullptr;
}

void UserDefault::initXmlFilePath()
{
    if (s_isFilePathInitialized)
    {
        return;
    }
    auto caches = oskit::NSSearchPathForDirectoriesInDomains(oskit::NSSearchPathDirectory::NSCachesDirectory,
                                                             oskit::NSUserDomainMask, true);
    s_filePath = (caches.empty() ? std::string(".") : caches.front()) + "/UserDefault.xml";
    s_isFilePathInitialized = true;
}

const std::string& UserDefault::getXMLFilePath()
{
    initXmlFilePath();
    return s_filePath;
}

// ---- getters ---------------------------------------------------------------------------------------

bool UserDefault::getBoolForKey(const char* key, bool defaultValue)
{
    return readSetting(
        *this, key, defaultValue,
        [](const char* text) { return std::optional<bool>(std::strcmp(text, "true") == 0); },
        [&](bool value) { setBoolForKey(key, value); },
        [key] { return storedNumber<bool>(key, [](const char* k) { return defaults().boolForKey(k); }); });
}

int UserDefault::getIntegerForKey(const char* key, int defaultValue)
{
    return readSetting(
        *this, key, defaultValue, [key](const char* text) { return legacyNumber<int>(key, text); },
        [&](int value) { setIntegerForKey(key, value); },
        [key] { return storedNumber<int>(key, storedInteger); });
}

float UserDefault::getFloatForKey(const char* key, float defaultValue)
{
    return readSetting(
        *this, key, defaultValue, [key](const char* text) { return legacyNumber<float>(key, text); },
        [&](float value) { setFloatForKey(key, value); },
        [key] { return storedNumber<float>(key, [](const char* k) { return defaults().floatForKey(k); }); });
}

double UserDefault::getDoubleForKey(const char* key, double defaultValue)
{
    return readSetting(
        *this, key, defaultValue, [key](const char* text) { return legacyNumber<double>(key, text); },
        [&](double value) { setDoubleForKey(key, value); },
        [key]
        { return storedNumber<double>(key, [](const char* k) { return defaults().doubleForKey(k); }); });
}

std::string UserDefault::getStringForKey(const char* key, const std::string& defaultValue)
{
    return readSetting(
        *this, key, defaultValue, [](const char* text) { return std::optional<std::string>(text); },
        [&](const std::string& value) { setStringForKey(key, value); },
        [key] { return defaults().stringForKey(key); });
}

Data UserDefault::getDataForKey(const char* key, const Data& defaultValue)
{
    // Text that does not decode stays in the file.
    auto decode = [](const char* text)
    {
        unsigned char* decoded = nullptr;
        int length = base64Decode(reinterpret_cast<const unsigned char*>(text),
                                  static_cast<unsigned int>(std::strlen(text)), &decoded);
        std::optional<Data> value;
        if (decoded)
        {
            value.emplace();
            value->adoptBytes(decoded, length);
        }
        return value;
    };
    auto stored = [key]
    {
        std::optional<Data> value;
        if (auto bytes = defaults().dataForKey(key))
        {
            value.emplace();
            value->copyBytes(bytes->data(), static_cast<ssize_t>(bytes->size()));
        }
        return value;
    };
    return readSetting(
        *this, key, defaultValue, decode, [&](const Data& value) { setDataForKey(key, value); }, stored);
}

// ---- setters ---------------------------------------------------------------------------------------

void UserDefault::setBoolForKey(const char* key, bool value)
{
    store(key, oskit::NSNumber::numberWithBool(value));
}

void UserDefault::setIntegerForKey(const char* key, int value)
{
    store(key, oskit::NSNumber::numberWithInt(value));
}

void UserDefault::setFloatForKey(const char* key, float value)
{
    store(key, oskit::NSNumber::numberWithFloat(value));
}

void UserDefault::setDoubleForKey(const char* key, double value)
{
    store(key, oskit::NSNumber::numberWithDouble(value));
}

void UserDefault::setStringForKey(const char* key, const std::string& value)
{
    store(key, oskit::NSObject(value));
}

void UserDefault::setDataForKey(const char* key, const Data& value)
{
    oskit::NSData bytes;
    if (!value.isNull())
    {
        bytes.assign(value.getBytes(), value.getBytes() + value.getSize());
    }
    store(key, oskit::NSObject(std::move(bytes)));
}

void UserDefault::flush()
{
    defaults().synchronize();
}

void UserDefault::deleteValueForKey(const char* key)
{
    if (!key)
    {
        return;
    }
    defaults().removeObjectForKey(key);
    flush();
}
} // namespace kite
