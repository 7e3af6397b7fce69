// The property-list object model.
#include "oskit/foundation/NSObject.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace oskit
{
namespace
{
// Foundation saturates where C++ would be undefined; keep conversions defined for every input.
template <typename Int> Int saturate(double value)
{
    // NaN fails both range tests below, so without this check it would reach the final cast, which
    // is undefined for it.
    if (std::isnan(value))
    {
        return 0;
    }
    if (value <= static_cast<double>(std::numeric_limits<Int>::min()))
    {
        return std::numeric_limits<Int>::min();
    }
    // The largest 64-bit values have no exact double: 2^63 - 1 becomes 2^63 when converted.
    // Testing with >= catches that value here, so the cast below only sees numbers that fit. As an
    // int, 3e9 gives 2147483647.
    if (value >= static_cast<double>(std::numeric_limits<Int>::max()))
    {
        return std::numeric_limits<Int>::max();
    }
    return static_cast<Int>(value);
}

// Writes the fewest digits that still read back as the same T, independent of the locale. The
// width of T matters: 0.1 held as a float gives "0.1", but the same value passed as a double would
// give "0.10000000149011612". That is why stringValue() narrows a float again before calling this.
template <typename T> std::string shortest(T value)
{
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    return std::string(buffer, result.ptr);
}
} // namespace

NSNumber NSNumber::numberWithBool(bool value)
{
    NSNumber n;
    n._type = Type::Bool;
    n._v.i = value ? 1 : 0;
    return n;
}

NSNumber NSNumber::numberWithLongLong(long long value)
{
    NSNumber n;
    n._type = Type::Integer;
    n._v.i = value;
    return n;
}

NSNumber NSNumber::numberWithUnsignedLongLong(unsigned long long value)
{
    NSNumber n;
    n._type = Type::Unsigned;
    n._v.u = value;
    return n;
}

NSNumber NSNumber::numberWithFloat(float value)
{
    NSNumber n;
    n._type = Type::Float;
    // Widening a float to double is exact, so narrowing it later returns the same float.
    n._v.d = static_cast<double>(value);
    return n;
}

NSNumber NSNumber::numberWithDouble(double value)
{
    NSNumber n;
    n._type = Type::Double;
    n._v.d = value;
    return n;
}

const char* NSNumber::objCType() const
{
    switch (_type)
    {
    case Type::Bool:
        return "c";
    case Type::Integer:
        return "q";
    case Type::Unsigned:
        return "Q";
    case Type::Float:
        return "f";
    case Type::Double:
        return "d";
    }
    return "q";
}

long long NSNumber::longLongValue() const
{
    switch (_type)
    {
    case Type::Bool:
    case Type::Integer:
        return _v.i;
    case Type::Unsigned:
        return static_cast<long long>(_v.u);
    case Type::Float:
    case Type::Double:
        return saturate<long long>(_v.d);
    }
    return 0;
}

unsigned long long NSNumber::unsignedLongLongValue() const
{
    switch (_type)
    {
    case Type::Bool:
    case Type::Integer:
        return static_cast<unsigned long long>(_v.i);
    case Type::Unsigned:
        return _v.u;
    case Type::Float:
    case Type::Double:
        // A negative value goes through the signed conversion, so -1.0 gives 2^64 - 1, just as the
        // integer -1 does, and not the 0 that saturating straight to unsigned would give. NaN is
        // not below zero and ends as 0.
        return _v.d < 0 ? static_cast<unsigned long long>(saturate<long long>(_v.d))
                        : saturate<unsigned long long>(_v.d);
    }
    return 0;
}

// The 32-bit reads keep the low bits, as a C cast of the 64-bit value does.
int NSNumber::intValue() const
{
    if (_type == Type::Float || _type == Type::Double)
    {
        // Reals clamp to the int range instead of keeping low bits: 3e9 gives 2147483647, while
        // the integer 3000000000 gives -1294967296.
        return saturate<int>(_v.d);
    }
    return static_cast<int>(static_cast<unsigned>(unsignedLongLongValue()));
}

unsigned NSNumber::unsignedIntValue() const
{
    return static_cast<unsigned>(unsignedLongLongValue());
}

bool NSNumber::boolValue() const
{
    switch (_type)
    {
    case Type::Bool:
    case Type::Integer:
        return _v.i != 0;
    case Type::Unsigned:
        return _v.u != 0;
    case Type::Float:
    case Type::Double:
        // NaN compares unequal to zero, so it counts as true.
        return _v.d != 0.0;
    }
    return false;
}

double NSNumber::doubleValue() const
{
    switch (_type)
    {
    case Type::Bool:
    case Type::Integer:
        return static_cast<double>(_v.i);
    case Type::Unsigned:
        return static_cast<double>(_v.u);
    case Type::Float:
    case Type::Double:
        return _v.d;
    }
    return 0.0;
}

float NSNumber::floatValue() const
{
    return static_cast<float>(doubleValue());
}

std::string NSNumber::stringValue() const
{
    switch (_type)
    {
    case Type::Bool:
    case Type::Integer:
        return std::to_string(_v.i);
    case Type::Unsigned:
        return std::to_string(_v.u);
    case Type::Float:
        return shortest(static_cast<float>(_v.d));
    case Type::Double:
        return shortest(_v.d);
    }
    return std::string();
}

// Numbers of different types are unequal even when their values agree: the integer 1 equals
// neither the boolean true nor the double 1.0.
bool NSNumber::operator==(const NSNumber& other) const
{
    if (_type != other._type)
    {
        return false;
    }
    switch (_type)
    {
    case Type::Bool:
    case Type::Integer:
        return _v.i == other._v.i;
    case Type::Unsigned:
        return _v.u == other._v.u;
    case Type::Float:
    case Type::Double:
        // NaN matches NaN here, so a copy of an object that holds one still equals its source.
        return _v.d == other._v.d || (std::isnan(_v.d) && std::isnan(other._v.d));
    }
    return false;
}

NSObject::NSObject(NSData data) : _kind(Kind::Data), _data(std::make_unique<NSData>(std::move(data))) {}

NSObject::NSObject(NSArray array) : _kind(Kind::Array), _array(std::make_unique<NSArray>(std::move(array))) {}

NSObject::NSObject(NSDictionary dictionary)
    : _kind(Kind::Dictionary), _dictionary(std::make_unique<NSDictionary>(std::move(dictionary)))
{
}

NSObject NSObject::date(double secondsSinceReferenceDate)
{
    NSObject o;
    o._kind = Kind::Date;
    o._number = NSNumber::numberWithDouble(secondsSinceReferenceDate);
    return o;
}

// The containers sit behind unique_ptr, so each has to be cloned. Cloning an array or dictionary
// comes back to this constructor for its elements, so the cost grows with the whole tree.
NSObject::NSObject(const NSObject& other) : _kind(other._kind), _string(other._string), _number(other._number)
{
    if (other._data)
    {
        _data = std::make_unique<NSData>(*other._data);
    }
    if (other._array)
    {
        _array = std::make_unique<NSArray>(*other._array);
    }
    if (other._dictionary)
    {
        _dictionary = std::make_unique<NSDictionary>(*other._dictionary);
    }
}

NSObject& NSObject::operator=(const NSObject& other)
{
    if (this != &other)
    {
        // The copy is complete before anything here is replaced. So other may be an element inside
        // this object's own container, and this object keeps its value if copying throws.
        NSObject copy(other);
        *this = std::move(copy);
    }
    return *this;
}

const std::string& NSObject::string() const
{
    // The result is a reference, so the empty value must outlive the call.
    static const std::string empty;
    return _kind == Kind::String ? _string : empty;
}

const NSData& NSObject::data() const
{
    static const NSData empty;
    // The defaulted move empties the pointer but leaves _kind as it was, so a moved-from object
    // can still say Data while holding nothing. The pointer test covers that state, here and in
    // the accessors below.
    return _kind == Kind::Data && _data ? *_data : empty;
}

const NSArray& NSObject::array() const
{
    static const NSArray empty;
    return _kind == Kind::Array && _array ? *_array : empty;
}

const NSDictionary& NSObject::dictionary() const
{
    static const NSDictionary empty;
    return _kind == Kind::Dictionary && _dictionary ? *_dictionary : empty;
}

NSArray& NSObject::mutableArray()
{
    // An object of another kind, or one that was moved from, first becomes an empty array and
    // loses its old value. Use array() for reads that must not change the object.
    if (_kind != Kind::Array || !_array)
    {
        *this = NSObject(NSArray());
    }
    return *_array;
}

NSDictionary& NSObject::mutableDictionary()
{
    if (_kind != Kind::Dictionary || !_dictionary)
    {
        *this = NSObject(NSDictionary());
    }
    return *_dictionary;
}

const NSObject* NSObject::objectForKey(const std::string& key) const
{
    if (_kind != Kind::Dictionary || !_dictionary)
    {
        return nullptr;
    }
    auto it = _dictionary->find(key);
    // The pointer leads into this object's own map. Inserting other keys leaves it valid; erasing
    // the entry or replacing the dictionary does not.
    return it == _dictionary->end() ? nullptr : &it->second;
}

bool NSObject::operator==(const NSObject& other) const
{
    if (_kind != other._kind)
    {
        return false;
    }
    switch (_kind)
    {
    case Kind::Null:
        return true;
    case Kind::String:
        return _string == other._string;
    case Kind::Number:
    case Kind::Date:
        // A date keeps its seconds in _number as a Double, so one comparison serves both kinds.
        return _number == other._number;
    case Kind::Data:
        return data() == other.data();
    case Kind::Array:
        return array() == other.array();
    case Kind::Dictionary:
        return dictionary() == other.dictionary();
    }
    return false;
}
} // namespace oskit
