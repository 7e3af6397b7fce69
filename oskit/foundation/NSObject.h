// The property-list object model: one value type that holds what a property list can hold (strings,
// numbers, data, dates, arrays, dictionaries), plus the null object that only appears in memory.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace oskit
{
class NSObject;

using NSArray = std::vector<NSObject>;
// Keys stay sorted, which also makes written property lists stable.
using NSDictionary = std::map<std::string, NSObject>;
using NSData = std::vector<uint8_t>;

// A number keeps the type it was made with; objCType() answers it in Foundation's type codes
// ("c" boolean, "q" signed, "Q" unsigned, "f" float, "d" double).
class NSNumber
{
public:
    enum class Type
    {
        Bool,
        Integer,
        Unsigned,
        Float,
        Double,
    };

    NSNumber() = default;
    static NSNumber numberWithBool(bool value);
    static NSNumber numberWithInt(int value) { return numberWithLongLong(value); }
    static NSNumber numberWithLongLong(long long value);
    static NSNumber numberWithUnsignedInt(unsigned value) { return numberWithUnsignedLongLong(value); }
    static NSNumber numberWithUnsignedLongLong(unsigned long long value);
    static NSNumber numberWithFloat(float value);
    static NSNumber numberWithDouble(double value);

    Type type() const { return _type; }
    const char* objCType() const;
    // True only for the two boolean constants, not for numbers that happen to be 0 or 1.
    bool isBoolean() const { return _type == Type::Bool; }

    bool boolValue() const;
    int intValue() const;
    long long longLongValue() const;
    unsigned unsignedIntValue() const;
    unsigned long long unsignedLongLongValue() const;
    float floatValue() const;
    double doubleValue() const;
    std::string stringValue() const;

    bool operator==(const NSNumber& other) const;

private:
    Type _type = Type::Integer;
    union
    {
        long long i;
        unsigned long long u;
        double d; // floats are kept widened; the type remembers that they were floats
    } _v{0};
};

class NSObject
{
public:
    enum class Kind
    {
        Null,
        String,
        Number,
        Data,
        Date,
        Array,
        Dictionary,
    };

    NSObject() = default; // the null object
    NSObject(const char* text) : _kind(Kind::String), _string(text ? text : "") {}
    NSObject(std::string text) : _kind(Kind::String), _string(std::move(text)) {}
    NSObject(NSNumber number) : _kind(Kind::Number), _number(number) {}
    NSObject(NSData data);
    NSObject(NSArray array);
    NSObject(NSDictionary dictionary);
    // Seconds since 2001-01-01 00:00:00 UTC, the property lists' reference date.
    static NSObject date(double secondsSinceReferenceDate);

    NSObject(const NSObject& other);
    NSObject& operator=(const NSObject& other);
    NSObject(NSObject&&) noexcept = default;
    NSObject& operator=(NSObject&&) noexcept = default;
    ~NSObject() = default;

    Kind kind() const { return _kind; }
    bool isNull() const { return _kind == Kind::Null; }
    bool isString() const { return _kind == Kind::String; }
    bool isNumber() const { return _kind == Kind::Number; }
    bool isData() const { return _kind == Kind::Data; }
    bool isDate() const { return _kind == Kind::Date; }
    bool isArray() const { return _kind == Kind::Array; }
    bool isDictionary() const { return _kind == Kind::Dictionary; }

    // Each accessor is meaningful only for its own kind; for any other kind it gives an empty value.
    const std::string& string() const;
    const NSNumber& number() const { return _number; }
    double dateValue() const { return _number.doubleValue(); }
    const NSData& data() const;
    const NSArray& array() const;
    const NSDictionary& dictionary() const;
    NSArray& mutableArray();
    NSDictionary& mutableDictionary();

    // Dictionary lookup; null when this is not a dictionary or the key is absent.
    const NSObject* objectForKey(const std::string& key) const;

    bool operator==(const NSObject& other) const;
    bool operator!=(const NSObject& other) const { return !(*this == other); }

private:
    Kind _kind = Kind::Null;
    std::string _string;
    NSNumber _number;
    // Containers live behind a pointer so NSObject can hold its own kind recursively.
    std::unique_ptr<NSData> _data;
    std::unique_ptr<NSArray> _array;
    std::unique_ptr<NSDictionary> _dictionary;
};
} // namespace oskit
