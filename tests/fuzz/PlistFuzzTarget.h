// The fuzz entry point shared by the libFuzzer target and the corpus test: property-list round trips,
// the settings file and legacy settings loaders, and the value conversions, all on one input.
#pragma once

#include "kite/core/base/Value.h"
#include "kite/core/files/FileUtils.h"
#include "kite/core/files/UserDefault.h"
#include "oskit/foundation/FileSystem.h"
#include "oskit/foundation/NSFileManager.h"
#include "oskit/foundation/NSPropertyListSerialization.h"
#include "oskit/foundation/NSUserDefaults.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace kite::test
{
namespace fuzz
{
using oskit::NSNumber;
using oskit::NSObject;

// What XML keeps of a text: a zero character has no XML form and is written as U+FFFD.
inline std::string xmlText(const std::string& text)
{
    std::string out;
    for (char c : text)
    {
        if (c == '\0')
        {
            out += "\xEF\xBF\xBD";
        }
        else
        {
            out.push_back(c);
        }
    }
    return out;
}

// The object as it must read back once written as XML: texts as above (keys too; should two keys meet,
// the later one is written last and wins), dates to the whole second (out of range: the reference date's
// epoch). Numbers are left alone and compared by `sameNumber`.
inline NSObject xmlForm(const NSObject& object)
{
    switch (object.kind())
    {
    case NSObject::Kind::String:
        return NSObject(xmlText(object.string()));
    case NSObject::Kind::Date:
    {
        constexpr double kReference = 978307200.0;
        double unixTime = std::floor(object.dateValue() + kReference);
        if (!std::isfinite(unixTime) || std::fabs(unixTime) > 1e15)
        {
            unixTime = 0;
        }
        return NSObject::date(unixTime - kReference);
    }
    case NSObject::Kind::Array:
    {
        oskit::NSArray array;
        for (const NSObject& element : object.array())
        {
            array.push_back(xmlForm(element));
        }
        return NSObject(std::move(array));
    }
    case NSObject::Kind::Dictionary:
    {
        oskit::NSDictionary dictionary;
        for (const auto& [key, value] : object.dictionary())
        {
            dictionary[xmlText(key)] = xmlForm(value);
        }
        return NSObject(std::move(dictionary));
    }
    default:
        return object;
    }
}

inline bool sameReal(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

// Integers keep their value whether signed or unsigned; a float comes back as the double that reads as
// the same float; booleans stay booleans.
inline bool sameNumber(const NSNumber& expected, const NSNumber& back)
{
    using Type = NSNumber::Type;
    switch (expected.type())
    {
    case Type::Bool:
        return back.type() == Type::Bool && back.boolValue() == expected.boolValue();
    case Type::Integer:
    case Type::Unsigned:
    {
        if (back.type() != Type::Integer && back.type() != Type::Unsigned)
        {
            return false;
        }
        const bool expectedNegative = expected.type() == Type::Integer && expected.longLongValue() < 0;
        const bool backNegative = back.type() == Type::Integer && back.longLongValue() < 0;
        return expectedNegative == backNegative &&
               expected.unsignedLongLongValue() == back.unsignedLongLongValue();
    }
    case Type::Float:
        return back.type() == Type::Double &&
               sameReal(static_cast<float>(back.doubleValue()), expected.floatValue());
    case Type::Double:
        return back.type() == Type::Double && sameReal(back.doubleValue(), expected.doubleValue());
    }
    return false;
}

inline bool sameObject(const NSObject& expected, const NSObject& back)
{
    if (expected.kind() != back.kind())
    {
        return false;
    }
    switch (expected.kind())
    {
    case NSObject::Kind::Number:
        return sameNumber(expected.number(), back.number());
    case NSObject::Kind::Date:
        return sameReal(expected.dateValue(), back.dateValue());
    case NSObject::Kind::Array:
    {
        if (expected.array().size() != back.array().size())
        {
            return false;
        }
        for (size_t i = 0; i < expected.array().size(); ++i)
        {
            if (!sameObject(expected.array()[i], back.array()[i]))
            {
                return false;
            }
        }
        return true;
    }
    case NSObject::Kind::Dictionary:
    {
        if (expected.dictionary().size() != back.dictionary().size())
        {
            return false;
        }
        for (const auto& [key, value] : expected.dictionary())
        {
            const NSObject* other = back.objectForKey(key);
            if (!other || !sameObject(value, *other))
            {
                return false;
            }
        }
        return true;
    }
    default:
        return expected == back;
    }
}

inline void fail(const char* what)
{
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}

// A written list reads back as its XML form.
inline void expectRoundTrip(const NSObject& object)
{
    using oskit::NSPropertyListSerialization;
    auto text = NSPropertyListSerialization::dataWithPropertyList(object);
    if (!text)
    {
        return; // refused cleanly (it holds nothing a list cannot hold, so this is only the depth limit)
    }
    auto again = NSPropertyListSerialization::propertyListWithData(text->data(), text->size());
    if (!again)
    {
        fail("a written list does not read back");
    }
    if (!sameObject(xmlForm(object), *again))
    {
        fail("a written list reads back different");
    }
}

// What the readers make of the bytes, and the bytes themselves as text, key and data.
inline void propertyListRoundTrip(const uint8_t* data, size_t size)
{
    if (auto parsed = oskit::NSPropertyListSerialization::propertyListWithData(data, size))
    {
        expectRoundTrip(*parsed);
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    expectRoundTrip(NSObject(oskit::NSDictionary{
        {text, NSObject(oskit::NSArray{NSObject(text), NSObject(oskit::NSData(data, data + size))})}}));
}

// Every value through the engine's conversions, nested ones included.
inline void convertEverything(const Value& value, int depth = 0)
{
    (void)value.asByte();
    (void)value.asInt();
    (void)value.asUnsignedInt();
    (void)value.asFloat();
    (void)value.asDouble();
    (void)value.asBool();
    (void)value.asString();
    if (depth > 8)
    {
        return;
    }
    for (const Value& element : value.asValueVector())
    {
        convertEverything(element, depth + 1);
    }
    for (const auto& entry : value.asValueMap())
    {
        convertEverything(entry.second, depth + 1);
    }
}

// The bytes read as the settings file, every key read as every kind in both stores.
inline void settingsFile(const uint8_t* data, size_t size)
{
    kite::UserDefault::destroyInstance();
    oskit::NSUserDefaults::resetStandardUserDefaults();
    const std::string path = oskit::NSUserDefaults::standardUserDefaults().filePath();
    oskit::fs::writeFileAtomically(path, data, size);
    oskit::NSUserDefaults::resetStandardUserDefaults();
    oskit::NSUserDefaults& defaults = oskit::NSUserDefaults::standardUserDefaults();
    kite::UserDefault* store = kite::UserDefault::getInstance();
    for (const auto& entry : defaults.dictionaryRepresentation())
    {
        const char* key = entry.first.c_str();
        (void)defaults.boolForKey(entry.first);
        (void)defaults.integerForKey(entry.first);
        (void)defaults.floatForKey(entry.first);
        (void)defaults.doubleForKey(entry.first);
        (void)defaults.stringForKey(entry.first);
        (void)defaults.dataForKey(entry.first);
        (void)store->getBoolForKey(key);
        (void)store->getIntegerForKey(key);
        (void)store->getFloatForKey(key);
        (void)store->getDoubleForKey(key);
        (void)store->getStringForKey(key);
        (void)store->getDataForKey(key);
    }
    kite::UserDefault::destroyInstance();
    oskit::NSUserDefaults::resetStandardUserDefaults();
    std::remove(path.c_str());
}

// One read of a key as one kind, as text so that every kind compares alike (NaN reads as "nan").
inline std::string readAs(int kind, const char* key)
{
    kite::UserDefault* store = kite::UserDefault::getInstance();
    switch (kind)
    {
    case 0:
        return store->getBoolForKey(key, true) ? "true" : "false";
    case 1:
        return std::to_string(store->getIntegerForKey(key, -7));
    case 2:
    case 3:
    {
        const double d = kind == 2 ? store->getFloatForKey(key, -7.5f) : store->getDoubleForKey(key, -7.5);
        char text[64];
        std::snprintf(text, sizeof(text), "%a", d);
        return std::isnan(d) ? "nan" : text;
    }
    case 4:
        return "s:" + store->getStringForKey(key, "default");
    default:
    {
        kite::Data fallback;
        fallback.copyBytes(reinterpret_cast<const unsigned char*>("default"), 7);
        const kite::Data bytes = store->getDataForKey(key, fallback);
        return bytes.isNull() ? std::string("null")
                              : std::string(reinterpret_cast<const char*>(bytes.getBytes()),
                                            static_cast<size_t>(bytes.getSize()));
    }
    }
}

// The bytes as the legacy file. Each entry whose name appears once is read as one kind (chosen by the
// input); after a restart the same read must give the same value, moved or not.
inline void legacySettings(const uint8_t* data, size_t size)
{
    kite::UserDefault::destroyInstance();
    oskit::NSUserDefaults::resetStandardUserDefaults();
    const std::string settingsPath = oskit::NSUserDefaults::standardUserDefaults().filePath();
    std::remove(settingsPath.c_str());
    oskit::NSUserDefaults::resetStandardUserDefaults();
    const std::string legacyPath = kite::UserDefault::getXMLFilePath();
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(legacyPath).parent_path(), ignored);
    if (!oskit::fs::writeFileAtomically(legacyPath, data, size))
    {
        return;
    }

    std::vector<std::string> keys;
    {
        tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
        document.Parse(reinterpret_cast<const char*>(data), size);
        const tinyxml2::XMLElement* root = document.FirstChildElement();
        std::vector<std::string> names;
        for (const tinyxml2::XMLElement* child = root ? root->FirstChildElement() : nullptr; child;
             child = child->NextSiblingElement())
        {
            names.push_back(child->Name());
        }
        for (const std::string& name : names)
        {
            if (keys.size() < 16 && std::count(names.begin(), names.end(), name) == 1)
            {
                keys.push_back(name);
            }
        }
    }
    const int firstKind = size > 0 ? data[0] : 0;
    std::vector<std::string> first;
    for (size_t i = 0; i < keys.size(); ++i)
    {
        first.push_back(readAs(static_cast<int>((firstKind + i) % 6), keys[i].c_str()));
    }
    kite::UserDefault::destroyInstance();
    oskit::NSUserDefaults::resetStandardUserDefaults();
    for (size_t i = 0; i < keys.size(); ++i)
    {
        if (readAs(static_cast<int>((firstKind + i) % 6), keys[i].c_str()) != first[i])
        {
            fail("a legacy setting reads differently after a restart");
        }
    }
    kite::UserDefault::destroyInstance();
    oskit::NSUserDefaults::resetStandardUserDefaults();
    std::remove(legacyPath.c_str());
    std::remove(settingsPath.c_str());
}

// The bytes through the engine's value conversions: as a property list turned into values, and as text
// and raw numbers.
inline void valueConversions(const uint8_t* data, size_t size)
{
    ValueMap map = FileUtils::getInstance()->getValueMapFromData(reinterpret_cast<const char*>(data),
                                                                 static_cast<int>(size));
    convertEverything(Value(std::move(map)));
    convertEverything(Value(std::string(reinterpret_cast<const char*>(data), size)));
    if (size >= 8)
    {
        double d;
        float f;
        int i;
        std::memcpy(&d, data, 8);
        std::memcpy(&f, data, 4);
        std::memcpy(&i, data + 4, 4);
        convertEverything(Value(d));
        convertEverything(Value(f));
        convertEverything(Value(i));
        convertEverything(Value(static_cast<unsigned int>(i)));
        convertEverything(Value(static_cast<unsigned char>(data[0])));
    }
}
} // namespace fuzz

// The caller points the data folder at a scratch folder first.
inline int plistFuzzOneInput(const uint8_t* data, size_t size)
{
    fuzz::propertyListRoundTrip(data, size);
    fuzz::settingsFile(data, size);
    fuzz::legacySettings(data, size);
    fuzz::valueConversions(data, size);
    return 0;
}
} // namespace kite::test
