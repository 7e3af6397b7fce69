// kite::UserDefault over the platform's user defaults, with the move of legacy XML settings.
#include "kite/core/UserDefault.h"

#include "kite/core/FileUtils.h"
#include "kite/core/Utils.h"
#include "oskit/foundation/FileSystem.h"
#include "oskit/foundation/NSFileManager.h"
#include "oskit/foundation/NSLog.h"
#include "oskit/foundation/NSUserDefaults.h"

#include <tinyxml2.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace kite
{
// Reads and writes settings by key in the platform's user defaults, moving entries of an older XML
// file over as they are touched. Each getter looks in the XML file first: a usable entry there
// wins, is stored through the matching setter, flushed and dropped from the file. Setters drop the
// legacy entry of their key too, otherwise the next read would bring the old value back. The file
// is parsed afresh for each lookup, so no document is kept between calls. Once its root has no
// entries left, the next lookup removes the file.
UserDefault* UserDefault::s_userDefault = nullptr;
std::string UserDefault::s_filePath;
bool UserDefault::s_isFilePathInitialized = false;

namespace
{
// One parsed legacy document and the element found for a key; lives for one getter or setter call.
struct LegacyNode
{
    // Owns the memory that node points into, so the element and its text are valid only while this
    // struct lives.
    std::unique_ptr<tinyxml2::XMLDocument> document;
    tinyxml2::XMLElement* node = nullptr;
};

// The result has three states: nothing set (null key, no file, unreadable text, no root or no
// entries), a document without a node (the key is absent), or both set. Only the last one makes
// deleteLegacyXmlNode do anything.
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
    // Entities are decoded and whitespace is preserved, so a string value with leading or trailing
    // spaces moves over unchanged.
    auto document = std::make_unique<tinyxml2::XMLDocument>(true, tinyxml2::PRESERVE_WHITESPACE);
    document->Parse(text.data(), text.size());
    tinyxml2::XMLElement* root = document->FirstChildElement();
    // Text that yields no root element is left on disk, so the message comes back with the next
    // lookup.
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
    // Entries are direct children of the root, named after their key. The first match wins; a
    // duplicate further down surfaces only once this one has been deleted.
    for (; child; child = child->NextSiblingElement())
    {
        if (std::strcmp(child->Name(), key) == 0)
        {
            result.node = child;
            break;
        }
    }
    // Moving the unique_ptr does not move the document itself, so node still points to a live
    // element.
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
    // This frees the element with its text, so a pointer obtained from legacyText dangles
    // afterwards. Callers take their value out first.
    legacy.document->DeleteNode(legacy.node);
    legacy.node = nullptr;
    tinyxml2::XMLPrinter printer;
    legacy.document->Print(&printer);
    const std::string& path = UserDefault::getXMLFilePath();
    // CStrSize counts the terminating zero, which must not end up in the file.
    if (!oskit::fs::writeFileAtomically(path, printer.CStr(), static_cast<size_t>(printer.CStrSize() - 1)))
    {
        oskit::NSLog("UserDefault: cannot rewrite %s: %s", path.c_str(), std::strerror(errno));
    }
}

// Null means there is no element or the element has no content. The returned text belongs to the
// document and is not a copy.
const char* legacyText(const LegacyNode& legacy)
{
    if (!legacy.node || !legacy.node->FirstChild())
    {
        return nullptr;
    }
    return legacy.node->FirstChild()->Value();
}

// A legacy number must start like one; anything else stays in the file instead of becoming 0.
bool looksNumeric(const char* text, bool integer)
{
    // Both parsers leave end at the start of the text when they can read no number. A numeric
    // prefix is enough: "12abc" passes and is later read as 12, while "abc" fails.
    char* end = nullptr;
    errno = 0;
    if (integer)
    {
        std::strtol(text, &end, 10);
    }
    else
    {
        std::strtod(text, &end);
    }
    return end != text;
}

// The numeric getters carry on to the platform store after this call, so the key still gets a
// stored or default value. The message repeats on every such read while the entry remains.
void keepUnparsable(const char* key, const char* text)
{
    oskit::NSLog("UserDefault: legacy value \"%s\" of key %s is not a number; it stays in %s", text, key,
                 UserDefault::getXMLFilePath().c_str());
}

template <typename T> T refuseNullKey(const T& fallback)
{
    oskit::NSLog("UserDefault: a null key was passed; the default value is used");
    return fallback;
}

oskit::NSUserDefaults& defaults()
{
    return oskit::NSUserDefaults::standardUserDefaults();
}
} // namespace

// The object is made on first use and again after destroyInstance. Settings survive that, because
// they live in the platform store and not in the object.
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

// Works the path out once; later calls stop at the flag. If no caches directory is reported, the
// path becomes ./UserDefault.xml.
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

// Works before getInstance has run, since it sets the path itself if needed. The reference is to a
// static string and outlives the instance.
const std::string& UserDefault::getXMLFilePath()
{
    initXmlFilePath();
    return s_filePath;
}

// ---- getters ---------------------------------------------------------------------------------------

bool UserDefault::getBoolForKey(const char* key, bool defaultValue)
{
    if (!key)
    {
        return refuseNullKey(defaultValue);
    }
    LegacyNode legacy = getLegacyXmlNode(key);
    if (legacy.node)
    {
        if (const char* text = legacyText(legacy))
        {
            // Only the exact text "true" counts, so "1" or "TRUE" moves over as false.
            bool value = std::strcmp(text, "true") == 0;
            // The setter parses the file on its own and rewrites it without this entry. The local
            // document is a separate copy, so its node stays valid until the delete below.
            setBoolForKey(key, value);
            flush();
            deleteLegacyXmlNode(legacy);
            return value;
        }
        // An element without text carries no value: it is dropped and the platform store answers
        // instead.
        deleteLegacyXmlNode(legacy);
    }
    // Presence is checked separately so that a key that was never stored gives the caller's
    // default, while a stored false is still returned as false.
    auto object = defaults().objectForKey(key);
    return object ? defaults().boolForKey(key) : defaultValue;
}

int UserDefault::getIntegerForKey(const char* key, int defaultValue)
{
    if (!key)
    {
        return refuseNullKey(defaultValue);
    }
    LegacyNode legacy = getLegacyXmlNode(key);
    if (legacy.node)
    {
        if (const char* text = legacyText(legacy))
        {
            // Checked before converting, because atoi turns unreadable text into 0, which would
            // then be stored as if it were a real setting.
            if (looksNumeric(text, true))
            {
                int value = std::atoi(text);
                setIntegerForKey(key, value);
                flush();
                deleteLegacyXmlNode(legacy);
                return value;
            }
            keepUnparsable(key, text);
        }
        else
        {
            deleteLegacyXmlNode(legacy);
        }
    }
    auto object = defaults().objectForKey(key);
    return object ? static_cast<int>(defaults().integerForKey(key)) : defaultValue;
}

float UserDefault::getFloatForKey(const char* key, float defaultValue)
{
    if (!key)
    {
        return refuseNullKey(defaultValue);
    }
    LegacyNode legacy = getLegacyXmlNode(key);
    if (legacy.node)
    {
        if (const char* text = legacyText(legacy))
        {
            if (looksNumeric(text, false))
            {
                // Parsed as a double and then narrowed, so the float nearest to the text is what
                // gets stored and returned.
                float value = static_cast<float>(std::strtod(text, nullptr));
                setFloatForKey(key, value);
                flush();
                deleteLegacyXmlNode(legacy);
                return value;
            }
            keepUnparsable(key, text);
        }
        else
        {
            // Only an entry without text is deleted here; one with unreadable text was kept by the
            // branch above.
            deleteLegacyXmlNode(legacy);
        }
    }
    auto object = defaults().objectForKey(key);
    return object ? defaults().floatForKey(key) : defaultValue;
}

double UserDefault::getDoubleForKey(const char* key, double defaultValue)
{
    if (!key)
    {
        return refuseNullKey(defaultValue);
    }
    LegacyNode legacy = getLegacyXmlNode(key);
    if (legacy.node)
    {
        if (const char* text = legacyText(legacy))
        {
            if (looksNumeric(text, false))
            {
                double value = std::strtod(text, nullptr);
                setDoubleForKey(key, value);
                flush();
                deleteLegacyXmlNode(legacy);
                return value;
            }
            keepUnparsable(key, text);
        }
        else
        {
            deleteLegacyXmlNode(legacy);
        }
    }
    auto object = defaults().objectForKey(key);
    return object ? defaults().doubleForKey(key) : defaultValue;
}

std::string UserDefault::getStringForKey(const char* key, const std::string& defaultValue)
{
    if (!key)
    {
        return refuseNullKey(defaultValue);
    }
    LegacyNode legacy = getLegacyXmlNode(key);
    if (legacy.node)
    {
        if (const char* text = legacyText(legacy))
        {
            // Copied while the document still holds the element, because the delete below frees
            // the text.
            std::string value = text;
            setStringForKey(key, value);
            flush();
            deleteLegacyXmlNode(legacy);
            return value;
        }
        deleteLegacyXmlNode(legacy);
    }
    auto value = defaults().stringForKey(key);
    // One lookup serves as both presence test and value here, unlike the numeric getters.
    return value ? *value : defaultValue;
}

Data UserDefault::getDataForKey(const char* key, const Data& defaultValue)
{
    if (!key)
    {
        return refuseNullKey(defaultValue);
    }
    LegacyNode legacy = getLegacyXmlNode(key);
    if (legacy.node)
    {
        if (const char* text = legacyText(legacy))
        {
            unsigned char* decoded = nullptr;
            int length = base64Decode(reinterpret_cast<const unsigned char*>(text),
                                      static_cast<unsigned int>(std::strlen(text)), &decoded);
            // A non-null buffer, not the length, is the sign that decoding worked.
            if (decoded)
            {
                Data value;
                value.adoptBytes(decoded, length);
                setDataForKey(key, value);
                flush();
                deleteLegacyXmlNode(legacy);
                return value;
            }
            // Undecodable text stays in the file.
        }
        else
        {
            deleteLegacyXmlNode(legacy);
        }
    }
    auto bytes = defaults().dataForKey(key);
    // Absent data gives the default, while data stored with no bytes gives an empty Data.
    if (!bytes)
    {
        return defaultValue;
    }
    Data value;
    if (!bytes->empty())
    {
        value.copyBytes(bytes->data(), static_cast<ssize_t>(bytes->size()));
    }
    return value;
}

// ---- setters ---------------------------------------------------------------------------------------

void UserDefault::setBoolForKey(const char* key, bool value)
{
    // With a null key the lookup finds nothing, the delete does nothing and the check below skips
    // the store, so the call has no effect. The other setters follow the same steps.
    LegacyNode legacy = getLegacyXmlNode(key);
    deleteLegacyXmlNode(legacy);
    if (key)
    {
        defaults().setBool(value, key);
    }
}

void UserDefault::setIntegerForKey(const char* key, int value)
{
    LegacyNode legacy = getLegacyXmlNode(key);
    deleteLegacyXmlNode(legacy);
    if (key)
    {
        defaults().setObject(oskit::NSNumber::numberWithInt(value), key);
    }
}

void UserDefault::setFloatForKey(const char* key, float value)
{
    LegacyNode legacy = getLegacyXmlNode(key);
    deleteLegacyXmlNode(legacy);
    if (key)
    {
        defaults().setFloat(value, key);
    }
}

void UserDefault::setDoubleForKey(const char* key, double value)
{
    LegacyNode legacy = getLegacyXmlNode(key);
    deleteLegacyXmlNode(legacy);
    if (key)
    {
        defaults().setDouble(value, key);
    }
}

void UserDefault::setStringForKey(const char* key, const std::string& value)
{
    LegacyNode legacy = getLegacyXmlNode(key);
    deleteLegacyXmlNode(legacy);
    if (key)
    {
        defaults().setObject(oskit::NSObject(value), key);
    }
}

void UserDefault::setDataForKey(const char* key, const Data& value)
{
    LegacyNode legacy = getLegacyXmlNode(key);
    deleteLegacyXmlNode(legacy);
    if (key)
    {
        const unsigned char* bytes = value.getBytes();
        oskit::NSData data;
        // A null Data is stored as zero bytes instead of removing the key, so a later read returns
        // an empty Data and not the default.
        if (!value.isNull())
        {
            data.assign(bytes, bytes + value.getSize());
        }
        defaults().setObject(oskit::NSObject(std::move(data)), key);
    }
}

// Setters do not call this themselves, so a caller that wants its writes synchronized at once
// must. Moving a legacy value and deleteValueForKey do it on their own.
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
