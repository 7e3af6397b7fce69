// kite::Value: construction, deep copies, conversions between kinds and the text description.
#include "kite/core/base/Value.h"

#include "kite/core/math/MathBase.h"
#include "kite/core/base/Utils.h"

#include <cstdio>
#include <cstdlib>
#include <type_traits>
#include <utility>

namespace kite
{
const Value Value::Null;

namespace
{
std::string fixedPoint(double v, int digits)
{
    // The widest result, -DBL_MAX with 16 digits after the point, takes 327 characters.
    char buffer[400];
    // snprintf returns the length the full result needs, not the length it wrote. The string below
    // is built from that number, so the buffer has to hold the widest result or the read would run
    // past its end.
    const int n = std::snprintf(buffer, sizeof(buffer), "%.*f", digits, v);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// Declared ahead because describeContainer calls it for each element and it calls
// describeContainer for nested containers.
void describe(const Value& v, int depth, std::string& out);

// A container opens on its own line (a nested one after a line break), one indented entry per line;
// `entryOf` gives an element's key text and value.
template <class Container, class EntryOf>
void describeContainer(const Container& container, const char* brackets, int depth, std::string& out,
                       EntryOf entryOf)
{
    // At depth 0 getDescription has already written the line break; a nested container follows
    // "key: " on the same line and needs its own. A map holding a = 1 comes out as "\n{\n\ta:
    // 1\n}\n".
    if (depth > 0)
    {
        out += '\n';
    }
    out.append(static_cast<size_t>(depth), '\t');
    out += brackets[0];
    out += '\n';
    for (const auto& element : container)
    {
        // entryOf gives the value as a pointer, so a nested container is not copied deeply just to
        // be printed.
        const auto [key, value] = entryOf(element);
        out.append(static_cast<size_t>(depth + 1), '\t');
        out += key;
        out += ": ";
        describe(*value, depth + 1, out);
    }
    out.append(static_cast<size_t>(depth), '\t');
    out += brackets[1];
    out += '\n';
}

// Entries follow the hash order of the unordered map, so two equal maps may print differently;
// compare values, not descriptions.
template <class Map> void describeMap(const Map& map, int depth, std::string& out)
{
    describeContainer(map, "{}", depth, out,
                      [](const typename Map::value_type& entry)
                      {
                          if constexpr (std::is_same_v<typename Map::key_type, std::string>)
                          {
                              return std::make_pair(entry.first, &entry.second);
                          }
                          else
                          {
                              return std::make_pair(std::to_string(entry.first), &entry.second);
                          }
                      });
}

void describe(const Value& v, int depth, std::string& out)
{
    switch (v.getType())
    {
    case Value::Type::NONE:
    case Value::Type::BYTE:
    case Value::Type::INTEGER:
    case Value::Type::UNSIGNED:
    case Value::Type::FLOAT:
    case Value::Type::DOUBLE:
    case Value::Type::BOOLEAN:
    case Value::Type::STRING:
        // Kind none has an empty text here, so its entry is just the key and a line break.
        out += v.asString();
        out += '\n';
        break;
    case Value::Type::VECTOR:
    {
        int index = 0;
        describeContainer(v.asValueVector(), "[]", depth, out,
                          [&index](const Value& element)
                          { return std::make_pair(std::to_string(index++), &element); });
        break;
    }
    case Value::Type::MAP:
        describeMap(v.asValueMap(), depth, out);
        break;
    case Value::Type::INT_KEY_MAP:
        describeMap(v.asIntKeyMap(), depth, out);
        break;
    }
}
} // namespace

// The other constructors, apart from the copy constructor, delegate here directly or through one
// another. Each therefore starts as kind none with a null pointer, a state the destructor can
// handle if a later step throws.
Value::Value() : _type(Type::NONE)
{
    _field.doubleVal = 0.0;
    _field.strVal = nullptr;
}

Value::Value(unsigned char v) : Value()
{
    _type = Type::BYTE;
    _field.byteVal = v;
}

Value::Value(int v) : Value()
{
    _type = Type::INTEGER;
    _field.intVal = v;
}

Value::Value(unsigned int v) : Value()
{
    _type = Type::UNSIGNED;
    _field.unsignedVal = v;
}

Value::Value(float v) : Value()
{
    _type = Type::FLOAT;
    _field.floatVal = v;
}

Value::Value(double v) : Value()
{
    _type = Type::DOUBLE;
    _field.doubleVal = v;
}

Value::Value(bool v) : Value()
{
    _type = Type::BOOLEAN;
    _field.boolVal = v;
}

// A null pointer becomes an empty text, not kind none, so isNull is false for the result.
Value::Value(const char* v) : Value(std::string(v != nullptr ? v : "")) {}

Value::Value(const std::string& v) : Value(std::string(v)) {}

Value::Value(std::string&& v) : Value()
{
    // The kind follows the allocation. If new throws, the delegated constructor has already
    // completed, so the destructor runs, finds kind none and frees nothing.
    _field.strVal = new std::string(std::move(v));
    _type = Type::STRING;
}

Value::Value(const ValueVector& v) : Value(ValueVector(v)) {}

Value::Value(ValueVector&& v) : Value()
{
    _field.vectorVal = new ValueVector(std::move(v));
    _type = Type::VECTOR;
}

Value::Value(const ValueMap& v) : Value(ValueMap(v)) {}

Value::Value(ValueMap&& v) : Value()
{
    _field.mapVal = new ValueMap(std::move(v));
    _type = Type::MAP;
}

Value::Value(const ValueMapIntKey& v) : Value(ValueMapIntKey(v)) {}

Value::Value(ValueMapIntKey&& v) : Value()
{
    _field.intKeyMapVal = new ValueMapIntKey(std::move(v));
    _type = Type::INT_KEY_MAP;
}

// The union is copied whole first, so for texts and containers this value briefly holds the
// other's pointer. That is harmless if new throws: this constructor does not delegate, so the
// destructor does not run and the other's object is not deleted.
Value::Value(const Value& other) : _field(other._field), _type(other._type)
{
    // Scalars came with the union; texts and containers are copied deeply.
    switch (_type)
    {
    case Type::STRING:
        _field.strVal = new std::string(*other._field.strVal);
        break;
    case Type::VECTOR:
        _field.vectorVal = new ValueVector(*other._field.vectorVal);
        break;
    case Type::MAP:
        _field.mapVal = new ValueMap(*other._field.mapVal);
        break;
    case Type::INT_KEY_MAP:
        _field.intKeyMapVal = new ValueMapIntKey(*other._field.intKeyMapVal);
        break;
    default:
        break;
    }
}

// Starts as kind none so that the move assignment has nothing to free. Being noexcept lets a
// growing ValueVector move its elements instead of copying them deeply.
Value::Value(Value&& other) noexcept : Value()
{
    *this = std::move(other);
}

Value::~Value()
{
    clear();
}

Value& Value::operator=(const Value& other)
{
    if (this != &other)
    {
        // Copied before anything is freed: other may live inside this value's own container.
        *this = Value(other);
    }
    return *this;
}

Value& Value::operator=(Value&& other) noexcept
{
    if (this != &other)
    {
        // Other is emptied before this value frees anything, since it may live inside this value's
        // own container.
        const auto field = other._field;
        const Type type = other._type;
        other._field.doubleVal = 0.0;
        other._field.strVal = nullptr;
        other._type = Type::NONE;
        // With v = std::move(v.asValueVector()[0]), this call deletes the vector and the element
        // that other refers to. The element is already kind none and its contents are in the two
        // locals, so nothing is freed twice or lost.
        clear();
        _field = field;
        _type = type;
    }
    return *this;
}

// Every other assignment builds the value first, which also makes assigning from this value's own
// contents safe.
Value& Value::operator=(unsigned char v)
{
    return *this = Value(v);
}

Value& Value::operator=(int v)
{
    return *this = Value(v);
}

Value& Value::operator=(unsigned int v)
{
    return *this = Value(v);
}

Value& Value::operator=(float v)
{
    return *this = Value(v);
}

Value& Value::operator=(double v)
{
    return *this = Value(v);
}

Value& Value::operator=(bool v)
{
    return *this = Value(v);
}

Value& Value::operator=(const char* v)
{
    return *this = Value(v);
}

Value& Value::operator=(const std::string& v)
{
    return *this = Value(v);
}

Value& Value::operator=(const ValueVector& v)
{
    return *this = Value(v);
}

Value& Value::operator=(ValueVector&& v)
{
    return *this = Value(std::move(v));
}

Value& Value::operator=(const ValueMap& v)
{
    return *this = Value(v);
}

Value& Value::operator=(ValueMap&& v)
{
    return *this = Value(std::move(v));
}

Value& Value::operator=(const ValueMapIntKey& v)
{
    return *this = Value(v);
}

Value& Value::operator=(ValueMapIntKey&& v)
{
    return *this = Value(std::move(v));
}

// Kinds must match before contents are compared: the integer 1 and the double 1.0 are unequal.
// Containers compare element by element through this operator. Floating values compare exactly, so
// a NaN equals only itself as the same object.
bool Value::operator==(const Value& other) const
{
    if (this == &other)
    {
        return true;
    }
    if (_type != other._type)
    {
        return false;
    }
    switch (_type)
    {
    case Type::NONE:
        return true;
    case Type::BYTE:
        return _field.byteVal == other._field.byteVal;
    case Type::INTEGER:
        return _field.intVal == other._field.intVal;
    case Type::UNSIGNED:
        return _field.unsignedVal == other._field.unsignedVal;
    case Type::FLOAT:
        return _field.floatVal == other._field.floatVal;
    case Type::DOUBLE:
        return _field.doubleVal == other._field.doubleVal;
    case Type::BOOLEAN:
        return _field.boolVal == other._field.boolVal;
    case Type::STRING:
        return *_field.strVal == *other._field.strVal;
    case Type::VECTOR:
        return *_field.vectorVal == *other._field.vectorVal;
    case Type::MAP:
        return *_field.mapVal == *other._field.mapVal;
    case Type::INT_KEY_MAP:
        return *_field.intKeyMapVal == *other._field.intKeyMapVal;
    }
    return false;
}

// One set of rules for every numeric reading: fractions truncate (saturating for whole-number
// targets), text is parsed, true is 1.
template <class T> T Value::numberAs() const
{
    switch (_type)
    {
    case Type::BYTE:
        return static_cast<T>(_field.byteVal);
    case Type::INTEGER:
        return static_cast<T>(_field.intVal);
    case Type::UNSIGNED:
        return static_cast<T>(_field.unsignedVal);
    case Type::FLOAT:
    case Type::DOUBLE:
    {
        const double number = _type == Type::FLOAT ? _field.floatVal : _field.doubleVal;
        if constexpr (std::is_floating_point_v<T>)
        {
            return static_cast<T>(number);
        }
        else
        {
            // A byte truncates through int, so out-of-range fractions wrap the way whole numbers do.
            using Truncated = std::conditional_t<std::is_same_v<T, unsigned int>, unsigned int, int>;
            // 300.7 read as a byte becomes the int 300 and then wraps to 44, the same result the
            // integer 300 gives.
            return static_cast<T>(truncateSaturating<Truncated>(number));
        }
    }
    case Type::BOOLEAN:
        return static_cast<T>(_field.boolVal ? 1 : 0);
    case Type::STRING:
        if constexpr (std::is_floating_point_v<T>)
        {
            // This parser cuts the fraction after seven digits, so "0.123456789" reads as
            // 0.1234567.
            return static_cast<T>(kite::atof(_field.strVal->c_str()));
        }
        else if constexpr (std::is_same_v<T, unsigned int>)
        {
            // Read with strtoul because the upper half of the unsigned range does not fit an int:
            // "4000000000" has to give 4000000000.
            return static_cast<T>(std::strtoul(_field.strVal->c_str(), nullptr, 10));
        }
        else
        {
            // Byte readings come through here as well, so "300" gives 44. Text that does not start
            // with a number gives 0.
            return static_cast<T>(std::atoi(_field.strVal->c_str()));
        }
    default:
        return static_cast<T>(0);
    }
}

unsigned char Value::asByte() const
{
    return numberAs<unsigned char>();
}

int Value::asInt() const
{
    return numberAs<int>();
}

unsigned int Value::asUnsignedInt() const
{
    return numberAs<unsigned int>();
}

float Value::asFloat() const
{
    return numberAs<float>();
}

double Value::asDouble() const
{
    return numberAs<double>();
}

bool Value::asBool() const
{
    // Text is compared, not parsed: just these two spellings are false, so "0.0" and "no" both
    // read as true.
    if (_type == Type::STRING)
    {
        return !(*_field.strVal == "0" || *_field.strVal == "false");
    }
    // Every number converts to double exactly, so this is the kind's own test against zero.
    return numberAs<double>() != 0.0;
}

std::string Value::asString() const
{
    switch (_type)
    {
    case Type::BYTE:
        // A byte is written as the character it encodes, not as digits: 65 gives "A", which asInt
        // would then read back as 0.
        return std::string(1, static_cast<char>(_field.byteVal));
    case Type::INTEGER:
        return std::to_string(_field.intVal);
    case Type::UNSIGNED:
        return std::to_string(_field.unsignedVal);
    case Type::FLOAT:
        return fixedPoint(_field.floatVal, 7);
    case Type::DOUBLE:
        // Sixteen decimals are written, but asDouble on the resulting text keeps no more than
        // seven of them.
        return fixedPoint(_field.doubleVal, 16);
    case Type::BOOLEAN:
        return _field.boolVal ? "true" : "false";
    case Type::STRING:
        return *_field.strVal;
    default:
        return std::string();
    }
}

namespace
{
// What a value of the wrong kind hands out. The mutable ones are emptied on every hand-out so
// writes through one never leak into the next reader.
template <class Container> Container& scratch()
{
    // One container per type and thread. Two wrong-kind hand-outs of the same type on one thread
    // refer to the same object, and the second empties what was written through the first.
    thread_local Container container;
    container.clear();
    return container;
}

template <class Container> const Container& emptyContainer()
{
    // Shared by all threads and never cleared, which works because callers get it as const.
    static const Container container;
    return container;
}
} // namespace

// The reference points into this value's heap object, so it dies with the next clear, change of
// kind or assignment to this value.
ValueVector& Value::asValueVector()
{
    return _type == Type::VECTOR ? *_field.vectorVal : scratch<ValueVector>();
}

const ValueVector& Value::asValueVector() const
{
    return _type == Type::VECTOR ? *_field.vectorVal : emptyContainer<ValueVector>();
}

ValueMap& Value::asValueMap()
{
    return _type == Type::MAP ? *_field.mapVal : scratch<ValueMap>();
}

const ValueMap& Value::asValueMap() const
{
    return _type == Type::MAP ? *_field.mapVal : emptyContainer<ValueMap>();
}

ValueMapIntKey& Value::asIntKeyMap()
{
    return _type == Type::INT_KEY_MAP ? *_field.intKeyMapVal : scratch<ValueMapIntKey>();
}

const ValueMapIntKey& Value::asIntKeyMap() const
{
    return _type == Type::INT_KEY_MAP ? *_field.intKeyMapVal : emptyContainer<ValueMapIntKey>();
}

std::string Value::getDescription() const
{
    std::string out = "\n";
    describe(*this, 0, out);
    return out;
}

void Value::clear()
{
    switch (_type)
    {
    case Type::STRING:
        delete _field.strVal;
        break;
    case Type::VECTOR:
        delete _field.vectorVal;
        break;
    case Type::MAP:
        delete _field.mapVal;
        break;
    case Type::INT_KEY_MAP:
        delete _field.intKeyMapVal;
        break;
    default:
        break;
    }
    // Leaves no deleted pointer behind and gives reset a zeroed union, so a value switched to a
    // scalar kind reads as 0 or false.
    _field.doubleVal = 0.0;
    _field.strVal = nullptr;
    _type = Type::NONE;
}

void Value::reset(Type type)
{
    // An equal kind keeps its contents: reset(Type::VECTOR) on a filled vector does not empty it.
    // Call clear first when an empty one is needed.
    if (_type == type)
    {
        return;
    }
    clear();
    switch (type)
    {
    case Type::STRING:
        _field.strVal = new std::string();
        break;
    case Type::VECTOR:
        _field.vectorVal = new ValueVector();
        break;
    case Type::MAP:
        _field.mapVal = new ValueMap();
        break;
    case Type::INT_KEY_MAP:
        _field.intKeyMapVal = new ValueMapIntKey();
        break;
    default:
        break;
    }
    // Set after the allocation, so if new throws the value stays kind none.
    _type = type;
}
} // namespace kite
