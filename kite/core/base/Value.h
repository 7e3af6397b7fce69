// kite::Value, the engine's dynamically typed value (scalars, text, vectors and maps), copied deeply.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace kite
{
class Value;

using ValueVector = std::vector<Value>;
using ValueMap = std::unordered_map<std::string, Value>;
using ValueMapIntKey = std::unordered_map<int, Value>;

class Value
{
public:
    enum class Type : int32_t
    {
        NONE = 0,
        BYTE,
        INTEGER,
        UNSIGNED,
        FLOAT,
        DOUBLE,
        BOOLEAN,
        STRING,
        VECTOR,
        MAP,
        INT_KEY_MAP
    };

    // A value of kind none, for readers that must hand out a reference to an absent value.
    static const Value Null;

    Value();
    Value(unsigned char v);
    Value(int v);
    Value(unsigned int v);
    Value(float v);
    Value(double v);
    Value(bool v);
    Value(const char* v);
    Value(const std::string& v);
    Value(std::string&& v);
    Value(const ValueVector& v);
    Value(ValueVector&& v);
    Value(const ValueMap& v);
    Value(ValueMap&& v);
    Value(const ValueMapIntKey& v);
    Value(ValueMapIntKey&& v);

    static Value fromInt(int v) { return Value(v); }
    static Value fromFloat(float v) { return Value(v); }
    static Value fromDouble(double v) { return Value(v); }
    static Value fromBool(bool v) { return Value(v); }
    static Value fromCString(const char* v) { return Value(v); }
    static Value fromString(const std::string& v) { return Value(v); }
    static Value fromVector(const ValueVector& v) { return Value(v); }
    static Value fromMap(const ValueMap& v) { return Value(v); }

    Value(const Value& other);
    Value(Value&& other) noexcept;
    ~Value();

    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;

    Value& operator=(unsigned char v);
    Value& operator=(int v);
    Value& operator=(unsigned int v);
    Value& operator=(float v);
    Value& operator=(double v);
    Value& operator=(bool v);
    Value& operator=(const char* v);
    Value& operator=(const std::string& v);
    Value& operator=(const ValueVector& v);
    Value& operator=(ValueVector&& v);
    Value& operator=(const ValueMap& v);
    Value& operator=(ValueMap&& v);
    Value& operator=(const ValueMapIntKey& v);
    Value& operator=(ValueMapIntKey&& v);

    bool operator==(const Value& other) const;
    bool operator!=(const Value& other) const { return !(*this == other); }

    // Conversions never fail: a kind without a meaningful conversion gives 0, false or "".
    unsigned char asByte() const;
    int asInt() const;
    unsigned int asUnsignedInt() const;
    float asFloat() const;
    double asDouble() const;
    bool asBool() const;
    std::string asString() const;

    // The held container itself. A value of any other kind gives an empty container instead, so
    // malformed data is never read as the wrong kind; writes into that stand-in reach no value and
    // are discarded at the next such hand-out.
    ValueVector& asValueVector();
    const ValueVector& asValueVector() const;
    ValueMap& asValueMap();
    const ValueMap& asValueMap() const;
    ValueMapIntKey& asIntKeyMap();
    const ValueMapIntKey& asIntKeyMap() const;

    bool isNull() const { return _type == Type::NONE; }
    Type getType() const { return _type; }

    // "\n" followed by a tab-indented, line-per-entry description.
    std::string getDescription() const;

    // Frees the text or container; the value becomes kind none.
    void clear();
    // Switches to the kind (with an empty text or container for kinds that hold one); does
    // nothing when the value is already of that kind.
    void reset(Type type);

private:
    template <class T> T numberAs() const;

    union
    {
        unsigned char byteVal;
        int intVal;
        unsigned int unsignedVal;
        float floatVal;
        double doubleVal;
        bool boolVal;
        std::string* strVal;
        ValueVector* vectorVal;
        ValueMap* mapVal;
        ValueMapIntKey* intKeyMapVal;
    } _field;
    Type _type;
};
} // namespace kite
