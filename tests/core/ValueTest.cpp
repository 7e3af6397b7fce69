// kite::Value: conversions between kinds, deep copies and moves, container access and descriptions.
#include "kite/core/base/Value.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

namespace
{
using kite::Value;
using kite::ValueMap;
using kite::ValueMapIntKey;
using kite::ValueVector;
using Type = kite::Value::Type;

struct StringCase
{
    Value value;
    std::string expected;
};

TEST(ValueTest, AsStringFollowsTheKind)
{
    // The kind decides the format: the same 1.5 prints seven fraction digits as a float and
    // sixteen as a double. The byte 65 reads as the character 'A', not as "65", and 4000000000u
    // must be printed unsigned, since its 32 bits taken as signed would give -294967296.
    const StringCase cases[] = {
        {Value(1.5f), "1.5000000"},
        {Value(1.5), "1.5000000000000000"},
        {Value(true), "true"},
        {Value(false), "false"},
        {Value(static_cast<unsigned char>(65)), "A"},
        {Value(-42), "-42"},
        {Value(4000000000u), "4000000000"},
        {Value("text"), "text"},
        {Value(ValueVector{Value(1)}), ""},
        {Value(ValueMap{{"a", Value(1)}}), ""},
        {Value(), ""},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.value.asString(), c.expected) << c.value.getDescription();
    }
}

TEST(ValueTest, TextIsFalseOnlyWhenItIsZeroOrFalse)
{
    // Text is compared, not parsed: "00" would be zero as a number, yet it counts as true, and so
    // do the empty string and "False" with its capital.
    const std::pair<const char*, bool> cases[] = {
        {"0", false}, {"false", false}, {"", true}, {"False", true}, {"00", true}, {"yes", true}, {"1", true},
    };
    for (const auto& [text, expected] : cases)
    {
        EXPECT_EQ(Value(text).asBool(), expected) << '"' << text << '"';
    }
    EXPECT_FALSE(Value().asBool());
    // Numbers are tested against zero in their own kind: 0.5f is true, although cutting it to an
    // int first would give 0.
    EXPECT_TRUE(Value(0.5f).asBool());
    EXPECT_FALSE(Value(0u).asBool());
}

TEST(ValueTest, NumericConversions)
{
    EXPECT_EQ(Value("12abc").asInt(), 12);
    EXPECT_EQ(Value("abc").asInt(), 0);
    EXPECT_EQ(Value(-2.7f).asInt(), -2);
    EXPECT_EQ(Value(2.9).asInt(), 2);
    // Bytes keep the low 8 bits: 300 is 256 + 44, so 44 remains, and text goes the same way after
    // parsing.
    EXPECT_EQ(Value(300).asByte(), 44);
    EXPECT_EQ(Value(-1.5).asByte(), 255); // truncated to -1, then the low 8 bits
    EXPECT_EQ(Value("300").asByte(), 44);
    // Between signed and unsigned the 32 bits are kept as they are, so the largest unsigned value
    // and -1 turn into one another instead of being clamped.
    EXPECT_EQ(Value(0xFFFFFFFFu).asInt(), -1);
    EXPECT_EQ(Value(-1).asUnsignedInt(), 0xFFFFFFFFu);
    EXPECT_EQ(Value("4294967295").asUnsignedInt(), 0xFFFFFFFFu);
    EXPECT_EQ(Value(true).asInt(), 1);
    EXPECT_FLOAT_EQ(Value(static_cast<unsigned char>(7)).asFloat(), 7.0f);
    EXPECT_DOUBLE_EQ(Value(1.25f).asDouble(), 1.25);
    EXPECT_EQ(Value(ValueVector{}).asInt(), 0);
    EXPECT_EQ(Value(ValueMap{}).asDouble(), 0.0);
}

TEST(ValueTest, TextToFloatKeepsAtMostSevenFractionDigits)
{
    // The digits past the seventh are cut, not rounded: rounding would give 0.1234568. The double
    // is compared exactly, so it can't be a float widened afterwards.
    EXPECT_EQ(Value("0.123456789").asFloat(), 0.1234567f);
    EXPECT_EQ(Value("0.123456789").asDouble(), 0.1234567);
    EXPECT_EQ(Value("-3.5").asFloat(), -3.5f);
}

TEST(ValueTest, OutOfRangeFloatsSaturateWhenTruncated)
{
    // A plain cast of a float outside the target's range is undefined in C++, so the conversion
    // has to clamp: 1e20 goes to INT_MAX, -1e20 to INT_MIN. NaN belongs to neither end and becomes
    // 0.
    EXPECT_EQ(Value(1e20f).asInt(), INT_MAX);
    EXPECT_EQ(Value(-1e20).asInt(), INT_MIN);
    EXPECT_EQ(Value(std::numeric_limits<float>::quiet_NaN()).asInt(), 0);
    EXPECT_EQ(Value(-1.5f).asUnsignedInt(), 0u);
    EXPECT_EQ(Value(1e10).asUnsignedInt(), UINT_MAX);
}

TEST(ValueTest, CopiesAreDeep)
{
    Value original(ValueMap{{"list", Value(ValueVector{Value(1), Value("two")})}});
    Value copy(original);
    // This writes into the copy's inner vector. If the copy shared that storage, the original's
    // list would show 3 elements below instead of 2.
    copy.asValueMap()["list"].asValueVector().push_back(Value(3));
    copy.asValueMap()["extra"] = Value(true);

    EXPECT_EQ(original.asValueMap().size(), 1u);
    EXPECT_EQ(original.asValueMap().at("list").asValueVector().size(), 2u);
    EXPECT_EQ(copy.asValueMap().at("list").asValueVector().size(), 3u);

    Value assigned;
    assigned = original;
    EXPECT_EQ(assigned, original);
}

TEST(ValueTest, CopyAssignmentSwitchesKinds)
{
    Value number(7);
    number = Value("seven");
    EXPECT_EQ(number.getType(), Type::STRING);
    EXPECT_EQ(number.asString(), "seven");

    Value text("eight");
    text = Value(8);
    EXPECT_EQ(text.getType(), Type::INTEGER);
    EXPECT_EQ(text.asInt(), 8);

    Value self(ValueVector{Value(1)});
    const Value& alias = self;
    // The reference makes this a self-assignment. Emptying the target before reading the source
    // would lose the one element.
    self = alias;
    EXPECT_EQ(self.asValueVector().size(), 1u);
}

TEST(ValueTest, AssigningAnElementOfItsOwnContainerIsSafe)
{
    Value outer(ValueVector{Value(ValueVector{Value(1), Value(2)}), Value("x")});
    outer = outer.asValueVector()[0]; // same kind: the inner vector replaces the outer one
    ASSERT_EQ(outer.getType(), Type::VECTOR);
    EXPECT_EQ(outer.asValueVector().size(), 2u);

    Value holder(ValueMap{{"k", Value("text")}});
    holder = holder.asValueMap()["k"]; // other kind: the map is freed only after the copy
    EXPECT_EQ(holder.asString(), "text");

    Value mover(ValueVector{Value("moved"), Value(2)});
    mover = std::move(mover.asValueVector()[0]); // the element leaves before the vector is freed
    EXPECT_EQ(mover.asString(), "moved");
}

TEST(ValueTest, MovedFromValueIsNone)
{
    Value source(ValueMap{{"a", Value(1)}});
    Value target(std::move(source));
    EXPECT_EQ(source.getType(), Type::NONE);
    EXPECT_EQ(source.asInt(), 0);
    EXPECT_EQ(source.asString(), "");
    EXPECT_EQ(target.asValueMap().size(), 1u);

    Value other("x");
    other = std::move(target);
    EXPECT_TRUE(target.isNull());
    EXPECT_EQ(other.getType(), Type::MAP);
    Value& alias = other;
    // A move that leaves its source as None would wipe the value when source and target are one
    // object, so the map has to survive.
    other = std::move(alias);
    EXPECT_EQ(other.getType(), Type::MAP);
}

TEST(ValueTest, ResetKeepsContentOfTheSameKindOnly)
{
    Value v(ValueVector{Value(1)});
    v.reset(Type::VECTOR);
    EXPECT_EQ(v.asValueVector().size(), 1u);
    v.reset(Type::MAP);
    EXPECT_EQ(v.getType(), Type::MAP);
    EXPECT_TRUE(v.asValueMap().empty());
    v.clear();
    EXPECT_TRUE(v.isNull());

    // A std::string can't be built from a null pointer, so null is turned into empty text, which
    // is still a STRING and not None.
    Value fromNull = Value::fromCString(nullptr);
    EXPECT_EQ(fromNull.getType(), Type::STRING);
    EXPECT_EQ(fromNull.asString(), "");
}

TEST(ValueTest, ContainerOfTheWrongKindReadsAsEmpty)
{
    Value text("{not a map}");
    EXPECT_TRUE(text.asValueMap().empty());
    EXPECT_TRUE(text.asValueVector().empty());
    EXPECT_TRUE(text.asIntKeyMap().empty());
    text.asValueMap()["a"] = Value(1); // dropped, and must not touch the string
    EXPECT_TRUE(text.asValueMap().empty());
    EXPECT_EQ(text.asString(), "{not a map}");

    const Value number(3);
    EXPECT_TRUE(number.asValueMap().empty());
    EXPECT_TRUE(number.asValueVector().empty());
    EXPECT_TRUE(Value::Null.asValueMap().empty());
}

TEST(ValueTest, DescriptionIndentsNestedContainers)
{
    EXPECT_EQ(Value(5).getDescription(), "\n5\n");
    EXPECT_EQ(Value(ValueVector{}).getDescription(), "\n[\n]\n");
    // The nested vector opens on its own line one tab in, below its key, and its element sits two
    // tabs in, labelled with its index 0.
    EXPECT_EQ(Value(ValueMap{{"v", Value(ValueVector{Value(1)})}}).getDescription(),
              "\n{\n\tv: \n\t[\n\t\t0: 1\n\t]\n}\n");
    EXPECT_EQ(Value(ValueMapIntKey{{3, Value("x")}}).getDescription(), "\n{\n\t3: x\n}\n");
    EXPECT_EQ(Value(ValueVector{Value(ValueMap{})}).getDescription(), "\n[\n\t0: \n\t{\n\t}\n]\n");
}
} // namespace
