// kite::Value: construction, deep copies, conversions between kinds and the text description.
#include "kite/core/Value.h"

#include "kite/core/MathBase.h"
#include "kite/core/Utils.h"

#include <cstdio>
#include <cstdlib>
#include <type_traits>

namespace kite
{
// Holds one value whose kind can change: a scalar kept in the object, or a string, vector or map
// on the heap that the object alone owns. _type tells which member of _field is live, and clear,
// reset and copyFrom keep the two in step: clear frees the payload and returns to NONE, reset
// switches to a kind with an empty payload, and copyFrom fills it with a deep copy. The scalar and
// string readers convert without changing the value, and give zero, false or empty text for kinds
// they cannot convert. The description walks nested containers recursively.
const Value Value::Null;

namespace
{
std::string fixedPoint(double v, int digits)
{
    // The widest result, -DBL_MAX with 16 digits after the point, takes 327 characters.
    char buffer[400];
    // snprintf returns the length the full text needs, even when it had to cut it, so n is a valid
    // length only while the text fits. Callers pass 7 or 16 digits; a larger count needs a larger
    // buffer.
    const int n = std::snprintf(buffer, sizeof(buffer), "%.*f", digits, v);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// Declared ahead because describeMap and describe call each other.
void describe(const Value& v, int depth, std::string& out);

// Serves both map kinds, which differ only in how the key is printed. Entries come out in the
// map's own iteration order.
template <class Map> void describeMap(const Map& map, int depth, std::string& out)
{
    // When nested, the current line already holds the parent's "key: ", so the brace has to start
    // a new line.
    if (depth > 0)
    {
        out += '\n';
    }
    out.append(static_cast<size_t>(depth), '\t');
    out += "{\n";
    for (const auto& entry : map)
    {
        out.append(static_cast<size_t>(depth + 1), '\t');
        if constexpr (std::is_same_v<typename Map::key_type, std::string>)
        {
            out += entry.first;
        }
        else
        {
            out += std::to_string(entry.first);
        }
        out += ": ";
        // No newline is added here: describe ends every kind of value with one.
        describe(entry.second, depth + 1, out);
    }
    out.append(static_cast<size_t>(depth), '\t');
    out += "}\n";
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
        // NONE gives empty text, so such an entry shows as its key and colon alone.
        out += v.asString();
        out += '\n';
        break;
    case Value::Type::VECTOR:
    {
        if (depth > 0)
        {
            out += '\n';
        }
        out.append(static_cast<size_t>(depth), '\t');
        out += "[\n";
        int index = 0;
        // A top-level vector of the integers 5 and 6 gives "[", then "0: 5" and "1: 6" each behind
        // one tab, then "]", each on its own line. An element that is itself a container is
        // indented one tab more.
        for (const Value& element : v.asValueVector())
        {
            out.append(static_cast<size_t>(depth + 1), '\t');
            out += std::to_string(index++);
            out += ": ";
            describe(element, depth + 1, out);
        }
        out.append(static_cast<size_t>(depth), '\t');
        out += "]\n";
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

// The other constructors, except the move constructor, delegate here and so start from a valid
// NONE value with its number and pointer members zeroed.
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

Value::Value(const char* v) : Value()
{
    // A null pointer becomes an empty string, not NONE. _type is set only after the allocation: if
    // new throws, the destructor still runs, because the delegated constructor has finished, and
    // it must find NONE and free nothing. The string and container constructors below keep this
    // order.
    _field.strVal = new std::string(v != nullptr ? v : "");
    _type = Type::STRING;
}

Value::Value(const std::string& v) : Value()
{
    _field.strVal = new std::string(v);
    _type = Type::STRING;
}

Value::Value(std::string&& v) : Value()
{
    _field.strVal = new std::string(std::move(v));
    _type = Type::STRING;
}

Value::Value(const ValueVector& v) : Value()
{
    // Copying the container copies each element through Value's copy constructor, so nested
    // containers are duplicated all the way down.
    _field.vectorVal = new ValueVector(v);
    _type = Type::VECTOR;
}

Value::Value(ValueVector&& v) : Value()
{
    _field.vectorVal = new ValueVector(std::move(v));
    _type = Type::VECTOR;
}

Value::Value(const ValueMap& v) : Value()
{
    _field.mapVal = new ValueMap(v);
    _type = Type::MAP;
}

Value::Value(ValueMap&& v) : Value()
{
    _field.mapVal = new ValueMap(std::move(v));
    _type = Type::MAP;
}

Value::Value(const ValueMapIntKey& v) : Value()
{
    _field.intKeyMapVal = new ValueMapIntKey(v);
    _type = Type::INT_KEY_MAP;
}

Value::Value(ValueMapIntKey&& v) : Value()
{
    _field.intKeyMapVal = new ValueMapIntKey(std::move(v));
    _type = Type::INT_KEY_MAP;
}

Value::Value(const Value& other) : Value()
{
    // The delegated constructor has already made this value NONE, so the reset inside has nothing
    // to free.
    copyFrom(other);
}

// Takes over the payload pointer without allocating, which is what allows noexcept.
Value::Value(Value&& other) noexcept : _field(other._field), _type(other._type)
{
    // The source must become NONE, or both destructors would free the same payload.
    other._field.doubleVal = 0.0;
    other._field.strVal = nullptr;
    other._type = Type::NONE;
}

Value::~Value()
{
    clear();
}

Value& Value::operator=(const Value& other)
{
    if (this != &other)
    {
        copyFrom(other);
    }
    return *this;
}

Value& Value::operator=(Value&& other) noexcept
{
    if (this != &other)
    {
        clear();
        _field = other._field;
        _type = other._type;
        // Ownership has passed to this value, so the source is emptied just as in the move
        // constructor.
        other._field.doubleVal = 0.0;
        other._field.strVal = nullptr;
        other._type = Type::NONE;
    }
    return *this;
}

Value& Value::operator=(unsigned char v)
{
    // v is passed by value, so it stays intact when reset frees an old string or container. The
    // other scalar assignments rely on the same thing.
    reset(Type::BYTE);
    _field.byteVal = v;
    return *this;
}

Value& Value::operator=(int v)
{
    reset(Type::INTEGER);
    _field.intVal = v;
    return *this;
}

Value& Value::operator=(unsigned int v)
{
    reset(Type::UNSIGNED);
    _field.unsignedVal = v;
    return *this;
}

Value& Value::operator=(float v)
{
    reset(Type::FLOAT);
    _field.floatVal = v;
    return *this;
}

Value& Value::operator=(double v)
{
    reset(Type::DOUBLE);
    _field.doubleVal = v;
    return *this;
}

Value& Value::operator=(bool v)
{
    reset(Type::BOOLEAN);
    _field.boolVal = v;
    return *this;
}

Value& Value::operator=(const char* v)
{
    // Copied before reset, because v may point into text that this value owns and reset would
    // free.
    std::string text(v != nullptr ? v : "");
    reset(Type::STRING);
    *_field.strVal = std::move(text);
    return *this;
}

Value& Value::operator=(const std::string& v)
{
    // Assigning the value's own string to itself needs no work.
    if (_type == Type::STRING && _field.strVal == &v)
    {
        return *this;
    }
    std::string text(v); // v may live inside this value's own container
    reset(Type::STRING);
    *_field.strVal = std::move(text);
    return *this;
}

Value& Value::operator=(const ValueVector& v)
{
    // The temporary holds a full copy before the move assignment frees the old payload, so v may
    // be this value's own vector or lie inside it.
    return *this = Value(v);
}

Value& Value::operator=(ValueVector&& v)
{
    // The contents move into a temporary first, so what is freed afterwards is the old, already
    // emptied container when v is this value's own.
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

void Value::copyFrom(const Value& other)
{
    if (this == &other)
    {
        return;
    }
    // Assigning a value that lives inside this value's own container: copy it out first, since
    // reset would free it.
    if (_type >= Type::VECTOR && other._type != _type)
    {
        // The test above needs the map kinds to come after VECTOR in Type. The copy starts as
        // NONE, so its own copyFrom does not enter this branch again.
        Value copy(other);
        *this = std::move(copy);
        return;
    }
    // Here the kinds match, or this value is a scalar, string or NONE and cannot contain other.
    // Freeing the old payload therefore leaves other alive.
    reset(other._type);
    switch (other._type)
    {
    case Type::NONE:
        break;
    case Type::BYTE:
        _field.byteVal = other._field.byteVal;
        break;
    case Type::BOOLEAN:
        _field.boolVal = other._field.boolVal;
        break;
    case Type::INTEGER:
        _field.intVal = other._field.intVal;
        break;
    case Type::UNSIGNED:
        _field.unsignedVal = other._field.unsignedVal;
        break;
    case Type::FLOAT:
        _field.floatVal = other._field.floatVal;
        break;
    case Type::DOUBLE:
        _field.doubleVal = other._field.doubleVal;
        break;
    case Type::STRING:
        *_field.strVal = *other._field.strVal;
        break;
    case Type::VECTOR:
        if (_field.vectorVal != other._field.vectorVal)
        {
            // Through a temporary: other may be an element of this very container.
            ValueVector copy(*other._field.vectorVal);
            // The old elements move into the temporary and die at the end of this block, possibly
            // taking other with them, so other must not be read after the swap.
            _field.vectorVal->swap(copy);
        }
        break;
    case Type::MAP:
        if (_field.mapVal != other._field.mapVal)
        {
            // Copied and swapped for the same reason as the vector: other may be stored in this
            // very map.
            ValueMap copy(*other._field.mapVal);
            _field.mapVal->swap(copy);
        }
        break;
    case Type::INT_KEY_MAP:
        if (_field.intKeyMapVal != other._field.intKeyMapVal)
        {
            ValueMapIntKey copy(*other._field.intKeyMapVal);
            _field.intKeyMapVal->swap(copy);
        }
        break;
    }
}

bool Value::operator==(const Value& other) const
{
    // Besides being quick, this makes a value holding NaN equal to itself, though it is unequal to
    // another value holding NaN.
    if (this == &other)
    {
        return true;
    }
    // Kinds are not converted for comparison: an INTEGER 1 differs from an UNSIGNED 1 and from a
    // DOUBLE 1.0.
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
        // Floating-point kinds compare exactly, with no tolerance.
        return _field.floatVal == other._field.floatVal;
    case Type::DOUBLE:
        return _field.doubleVal == other._field.doubleVal;
    case Type::BOOLEAN:
        return _field.boolVal == other._field.boolVal;
    case Type::STRING:
        return *_field.strVal == *other._field.strVal;
    case Type::VECTOR:
        // Compares contents, not pointers, and comes back to this operator for each pair of
        // elements.
        return *_field.vectorVal == *other._field.vectorVal;
    case Type::MAP:
        return *_field.mapVal == *other._field.mapVal;
    case Type::INT_KEY_MAP:
        return *_field.intKeyMapVal == *other._field.intKeyMapVal;
    }
    return false;
}

unsigned char Value::asByte() const
{
    switch (_type)
    {
    case Type::BYTE:
        return _field.byteVal;
    case Type::INTEGER:
        // Keeps the low 8 bits without clamping: 300 gives 44 and -1 gives 255.
        return static_cast<unsigned char>(_field.intVal);
    case Type::UNSIGNED:
        return static_cast<unsigned char>(_field.unsignedVal);
    case Type::FLOAT:
        // Goes through int first, so the narrowing to a byte then wraps as it does for an INTEGER.
        return static_cast<unsigned char>(truncateSaturating<int>(_field.floatVal));
    case Type::DOUBLE:
        return static_cast<unsigned char>(truncateSaturating<int>(_field.doubleVal));
    case Type::BOOLEAN:
        return _field.boolVal ? 1 : 0;
    case Type::STRING:
        // Reads decimal text, not a character: "65" gives 65 and "A" gives 0. This is not the
        // reverse of asString, which writes a BYTE as a character.
        return static_cast<unsigned char>(std::atoi(_field.strVal->c_str()));
    default:
        return 0;
    }
}

int Value::asInt() const
{
    switch (_type)
    {
    case Type::BYTE:
        return _field.byteVal;
    case Type::INTEGER:
        return _field.intVal;
    case Type::UNSIGNED:
        // Values above the int range wrap: 4294967295 comes back as -1.
        return static_cast<int>(_field.unsignedVal);
    case Type::FLOAT:
        return truncateSaturating<int>(_field.floatVal);
    case Type::DOUBLE:
        return truncateSaturating<int>(_field.doubleVal);
    case Type::BOOLEAN:
        return _field.boolVal ? 1 : 0;
    case Type::STRING:
        // Reads the leading number and ignores the rest: "12px" gives 12, and text without a
        // number gives 0.
        return std::atoi(_field.strVal->c_str());
    default:
        return 0;
    }
}

unsigned int Value::asUnsignedInt() const
{
    switch (_type)
    {
    case Type::BYTE:
        return _field.byteVal;
    case Type::INTEGER:
        // Negative numbers wrap around: -1 gives 4294967295.
        return static_cast<unsigned int>(_field.intVal);
    case Type::UNSIGNED:
        return _field.unsignedVal;
    case Type::FLOAT:
        return truncateSaturating<unsigned int>(_field.floatVal);
    case Type::DOUBLE:
        return truncateSaturating<unsigned int>(_field.doubleVal);
    case Type::BOOLEAN:
        return _field.boolVal ? 1u : 0u;
    case Type::STRING:
        // strtoul covers the upper half of the unsigned range, which atoi cannot represent. It
        // accepts a minus sign, so "-1" gives 4294967295.
        return static_cast<unsigned int>(std::strtoul(_field.strVal->c_str(), nullptr, 10));
    default:
        return 0;
    }
}

float Value::asFloat() const
{
    switch (_type)
    {
    case Type::BYTE:
        return _field.byteVal;
    case Type::INTEGER:
        // A float has 24 significant bits, so large integers are rounded: 16777217 becomes
        // 16777216.
        return static_cast<float>(_field.intVal);
    case Type::UNSIGNED:
        return static_cast<float>(_field.unsignedVal);
    case Type::FLOAT:
        return _field.floatVal;
    case Type::DOUBLE:
        return static_cast<float>(_field.doubleVal);
    case Type::BOOLEAN:
        return _field.boolVal ? 1.0f : 0.0f;
    case Type::STRING:
        // The qualified name selects the engine's own atof over the C library's.
        return static_cast<float>(kite::atof(_field.strVal->c_str()));
    default:
        return 0.0f;
    }
}

double Value::asDouble() const
{
    switch (_type)
    {
    case Type::BYTE:
        return _field.byteVal;
    case Type::INTEGER:
        return _field.intVal;
    case Type::UNSIGNED:
        return _field.unsignedVal;
    case Type::FLOAT:
        // Widening is exact but does not restore lost digits: a FLOAT made from 0.1f is not equal
        // to the double 0.1.
        return _field.floatVal;
    case Type::DOUBLE:
        return _field.doubleVal;
    case Type::BOOLEAN:
        return _field.boolVal ? 1.0 : 0.0;
    case Type::STRING:
        return kite::atof(_field.strVal->c_str());
    default:
        return 0.0;
    }
}

bool Value::asBool() const
{
    switch (_type)
    {
    case Type::BYTE:
        return _field.byteVal != 0;
    case Type::INTEGER:
        return _field.intVal != 0;
    case Type::UNSIGNED:
        return _field.unsignedVal != 0;
    case Type::FLOAT:
        return _field.floatVal != 0.0f;
    case Type::DOUBLE:
        return _field.doubleVal != 0.0;
    case Type::BOOLEAN:
        return _field.boolVal;
    case Type::STRING:
        // Only the exact texts "0" and "false" are false. "False", "0.0" and the empty string are
        // all true.
        return !(*_field.strVal == "0" || *_field.strVal == "false");
    default:
        return false;
    }
}

std::string Value::asString() const
{
    switch (_type)
    {
    case Type::BYTE:
        // A byte becomes one character, not digits: 65 gives "A", and 0 gives a string of length
        // one holding a zero character.
        return std::string(1, static_cast<char>(_field.byteVal));
    case Type::INTEGER:
        return std::to_string(_field.intVal);
    case Type::UNSIGNED:
        return std::to_string(_field.unsignedVal);
    case Type::FLOAT:
        // Always seven digits after the point: 0.5 gives "0.5000000", and a magnitude as small as
        // 0.00000001 prints as zero.
        return fixedPoint(_field.floatVal, 7);
    case Type::DOUBLE:
        return fixedPoint(_field.doubleVal, 16);
    case Type::BOOLEAN:
        return _field.boolVal ? "true" : "false";
    case Type::STRING:
        return *_field.strVal;
    // NONE and the containers have no text form here; getDescription prints container contents.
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
    // There is one container per type and thread. Two mismatched calls on a thread return the same
    // object, and the second empties what was written through the first.
    thread_local Container container;
    container.clear();
    return container;
}

template <class Container> const Container& emptyContainer()
{
    // Shared by all threads without clearing, since it is const and nobody can write to it through
    // this reference.
    static const Container container;
    return container;
}
} // namespace

ValueVector& Value::asValueVector()
{
    // A mismatch does not turn this value into a vector: writes go to the scratch container and
    // never reach the value. Assign a ValueVector first to change the kind.
    return _type == Type::VECTOR ? *_field.vectorVal : scratch<ValueVector>();
}

const ValueVector& Value::asValueVector() const
{
    // The reference points into this value, so it dies when the value is destroyed or takes on
    // another kind.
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
    // The leading newline puts the text on a line of its own, since describe adds none at depth 0.
    std::string out = "\n";
    describe(*this, 0, out);
    return out;
}

void Value::clear()
{
    // The payload is a raw pointer, so it has to be deleted as the type that _type names. Deleting
    // a container runs the destructors of its elements, which frees nested payloads too.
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
    // Leaves the value valid and empty, so a second clear, such as the one in the destructor,
    // frees nothing.
    _field.doubleVal = 0.0;
    _field.strVal = nullptr;
    _type = Type::NONE;
}

void Value::reset(Type type)
{
    // When the kind stays the same, the old payload is kept, not emptied: resetting a STRING to
    // STRING leaves its text. Callers must therefore overwrite the content afterwards.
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
    // Set last, so that if an allocation above throws, the value remains NONE after clear and does
    // not claim a payload it lacks.
    _type = type;
}
} // namespace kite
