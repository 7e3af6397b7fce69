// Property lists: what the XML and binary readers accept, what they refuse, and XML round trips.
#include "oskit/foundation/NSPropertyListSerialization.h"
#include "tests/fuzz/PlistFuzzTarget.h"
#include "tests/support/BinaryPlist.h"
#include "tests/support/TempDirectory.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <filesystem>

using kite::test::BinaryPlist;
using oskit::NSArray;
using oskit::NSDictionary;
using oskit::NSNumber;
using oskit::NSObject;
using oskit::NSPropertyListFormat;
using oskit::NSPropertyListSerialization;

namespace
{
// Gives an empty result when the reader refuses the bytes; `error`, when passed, then receives the
// reason. No format is asked for, so the same helper serves XML and binary input. Tests that check
// which format was recognised call the serializer directly.
std::optional<NSObject> parse(const std::string& bytes, std::string* error = nullptr)
{
    return NSPropertyListSerialization::propertyListWithData(bytes.data(), bytes.size(), nullptr, error);
}

// Reads a fixture from the source tree through `KITE_SOURCE_DIR`, so the tests don't depend on the
// directory they are started from.
std::string seed(const std::string& name)
{
    return kite::test::readFile(std::string(KITE_SOURCE_DIR) + "/tests/data/plist/" + name);
}

// Builds one root holding texts, numbers, booleans, data, a date, nested and empty containers, so
// a single comparison covers them together.
NSObject sampleObject()
{
    NSDictionary inner{{"deep", NSObject(NSArray{NSObject("x"), NSObject(NSDictionary{})})}};
    // The values sit where a careless writer loses something: 18446744073709551615 is 2^64-1 and
    // overflows a signed 64-bit integer, 0.1 needs enough digits to read back as the same double,
    // and XML 1.0 cannot carry the character 0x01 even as a reference. The last literal is split
    // after `\x01` because a hex escape would otherwise take the following `b` as one more digit.
    NSDictionary root{
        {"text", NSObject("a < b & c > d")},
        {"empty text", NSObject("")},
        {"int", NSObject(NSNumber::numberWithLongLong(-123456789012LL))},
        {"unsigned", NSObject(NSNumber::numberWithUnsignedLongLong(18446744073709551615ULL))},
        {"double", NSObject(NSNumber::numberWithDouble(0.1))},
        {"yes", NSObject(NSNumber::numberWithBool(true))},
        {"no", NSObject(NSNumber::numberWithBool(false))},
        {"bytes", NSObject(oskit::NSData{0, 1, 2, 0xFF, 0x80})},
        {"date", NSObject::date(600000000.0)},
        {"list",
         NSObject(NSArray{NSObject(NSNumber::numberWithInt(1)), NSObject(inner), NSObject(NSArray{})})},
        {"unicode", NSObject("h\xC3\xA9llo \xE2\x98\x83")},
        {"control\x01key", NSObject("a\x01"
                                    "b\rc\td\ne\x7F")},
    };
    return NSObject(std::move(root));
}
} // namespace

TEST(PropertyListTest, XmlRoundTripKeepsEveryKindAndValue)
{
    NSObject original = sampleObject();
    auto text = NSPropertyListSerialization::dataWithPropertyList(original);
    ASSERT_TRUE(text);
    // Starts at the wrong answer, so the XML check below passes only if the reader really sets the
    // format.
    NSPropertyListFormat format = NSPropertyListFormat::Binary;
    auto back = NSPropertyListSerialization::propertyListWithData(text->data(), text->size(), &format);
    ASSERT_TRUE(back);
    EXPECT_EQ(format, NSPropertyListFormat::XML);
    EXPECT_EQ(*back, original);
}

// One value of every kind, alone and inside containers; texts also as dictionary keys. (Floats come back
// as doubles: see below.)
TEST(PropertyListTest, XmlRoundTripTableOfEveryKind)
{
    // Each text is one that XML handling tends to change: whitespace alone may be dropped, a raw
    // `\r` or `\r\n` is read as `\n`, `]]>` may not stand unescaped in character data, and a
    // literal `&#x20;` becomes a space unless its ampersand is escaped.
    const std::vector<std::string> texts = {"",         " ",   "  ",    "\n",     "\t",     "\r",
                                            " \t\r\n ", " a ", "\na\n", "a\r\nb", "&#x20;", "<![CDATA[ ]]>",
                                            "]]>"};
    std::vector<NSObject> values;
    for (const std::string& text : texts)
    {
        values.emplace_back(text);
    }
    // The ends of the signed range show that integers don't pass through a double: LLONG_MAX is
    // 2^63-1, which a double would round to 2^63.
    for (long long n : {0LL, -1LL, 1LL << 53, LLONG_MIN, LLONG_MAX})
    {
        values.emplace_back(NSNumber::numberWithLongLong(n));
    }
    values.emplace_back(NSNumber::numberWithUnsignedLongLong(ULLONG_MAX));
    // 1e-310 is below the smallest normal double and 1.7976931348623157e308 is the largest finite
    // one, so both ends of the range have to survive being printed and parsed.
    for (double d : {0.0, -0.5, 1e-310, 1.7976931348623157e308, 123456789.125})
    {
        values.emplace_back(NSNumber::numberWithDouble(d));
    }
    values.emplace_back(NSNumber::numberWithBool(true));
    values.emplace_back(NSNumber::numberWithBool(false));
    values.emplace_back(oskit::NSData{});
    values.emplace_back(oskit::NSData{0x20, 0x0A, 0x00});
    // A negative date lies before the reference date, so the sign must survive too.
    values.emplace_back(NSObject::date(-1e9));
    values.emplace_back(NSArray{});
    values.emplace_back(NSDictionary{});
    values.emplace_back(NSArray{NSObject(" "), NSObject(NSDictionary{{" ", NSObject("\t")}})});

    // Empty when either half fails, the writing or the reading, so the one assertion after each
    // call covers both.
    const auto roundTrip = [](const NSObject& object)
    {
        auto text = NSPropertyListSerialization::dataWithPropertyList(object);
        return text ? parse(*text) : std::nullopt;
    };
    for (size_t i = 0; i < values.size(); ++i)
    {
        const NSObject& value = values[i];
        // The array holds the value twice, which shows that reading one element leaves its
        // neighbour intact, and the dictionary puts it directly under a key and one level deeper.
        for (const NSObject& holder : {value, NSObject(NSArray{value, value}),
                                       NSObject(NSDictionary{{"v", value}, {"w", NSObject(NSArray{value})}})})
        {
            auto back = roundTrip(holder);
            ASSERT_TRUE(back) << "case " << i;
            EXPECT_EQ(*back, holder) << "case " << i;
        }
    }
    // Keys that differ only in whitespace stay apart.
    NSDictionary keyed;
    // Each key carries its own index, so merged keys are noticed. If `\r` came back as `\n`, for
    // instance, the two would collide and the dictionary would have 12 entries instead of 13.
    for (size_t i = 0; i < texts.size(); ++i)
    {
        keyed[texts[i]] = NSObject(NSNumber::numberWithInt(static_cast<int>(i)));
    }
    auto back = roundTrip(NSObject(keyed));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, NSObject(keyed));
}

TEST(PropertyListTest, FloatsComeBackAsTheSameNumberInDoubleForm)
{
    // These values are checked one at a time rather than by comparing the whole list, because the
    // float returns as another number type and NaN is not equal even to itself.
    NSObject original(NSArray{NSObject(NSNumber::numberWithFloat(0.1f)),
                              NSObject(NSNumber::numberWithDouble(std::nan(""))),
                              NSObject(NSNumber::numberWithDouble(-INFINITY))});
    auto text = NSPropertyListSerialization::dataWithPropertyList(original);
    ASSERT_TRUE(text);
    auto back = parse(*text);
    ASSERT_TRUE(back);
    const NSArray& values = back->array();
    ASSERT_EQ(values.size(), 3u);
    // 0.1f widened to a double is about 0.10000000149, not 0.1; narrowing that double again gives
    // exactly the float that was written.
    EXPECT_EQ(values[0].number().floatValue(), 0.1f);
    EXPECT_TRUE(std::isnan(values[1].number().doubleValue()));
    EXPECT_EQ(values[2].number().doubleValue(), -INFINITY);
}

TEST(PropertyListTest, NullObjectCannotBeWritten)
{
    std::string error;
    // The null sits inside an array behind a valid string, so the refusal has to come from the
    // writer's walk through the contents, not from a look at the root alone.
    NSObject withNull(NSArray{NSObject("a"), NSObject()});
    EXPECT_FALSE(NSPropertyListSerialization::dataWithPropertyList(withNull, &error));
    EXPECT_FALSE(error.empty());
}

// Checks the fixture's values one by one, which is what gives the comparison with its binary twin
// in the next test its worth.
TEST(PropertyListTest, XmlFixtureWithDoctypeReadsEveryKind)
{
    auto root = parse(seed("valid.xml"));
    ASSERT_TRUE(root);
    ASSERT_TRUE(root->isDictionary());
    EXPECT_EQ(root->objectForKey("coins")->number().longLongValue(), 42);
    // 2^40 does not fit in 32 bits, so a reader that narrows integers fails here.
    EXPECT_EQ(root->objectForKey("big")->number().longLongValue(), 1LL << 40);
    EXPECT_TRUE(root->objectForKey("on")->number().isBoolean());
    EXPECT_EQ(root->objectForKey("blob")->data(), (oskit::NSData{0, 1, 0xFF, 'd', 'a', 't', 'a'}));
    EXPECT_TRUE(root->objectForKey("when")->isDate());
    // The last character lies outside the basic plane and takes four bytes in UTF-8.
    EXPECT_EQ(root->objectForKey("uni")->string(), "h\xC3\xA9llo \xE2\x98\x83 \xF0\x9F\x98\x80");
}

TEST(PropertyListTest, BinaryFixtureReadsLikeItsXmlTwin)
{
    auto xml = parse(seed("valid.xml"));
    // Set to XML beforehand, so finding Binary afterwards proves that the reader reported it.
    NSPropertyListFormat format = NSPropertyListFormat::XML;
    std::string bytes = seed("valid.bplist");
    auto binary = NSPropertyListSerialization::propertyListWithData(bytes.data(), bytes.size(), &format);
    ASSERT_TRUE(xml);
    ASSERT_TRUE(binary);
    EXPECT_EQ(format, NSPropertyListFormat::Binary);
    EXPECT_EQ(*binary, *xml);
}

TEST(PropertyListTest, BinaryNumbersKeepTheirTypes)
{
    BinaryPlist plist;
    // References are the positions in which objects are added, counted from 0. The array comes
    // first as object 0 and names objects 1 to 5, which the calls below add in that same order;
    // reordering them changes which value each element checks.
    int values = plist.addArray({1, 2, 3, 4, 5});
    plist.addBool(true);
    plist.addFloat(1.5f);
    plist.addDouble(2.25);
    plist.addInt(-5);
    plist.addInt(1LL << 40);
    auto root = parse(plist.build(values));
    ASSERT_TRUE(root);
    const NSArray& a = root->array();
    ASSERT_EQ(a.size(), 5u);
    EXPECT_TRUE(a[0].number().isBoolean());
    // The type code is compared as well as the value, since 1.5 would read the same from a double
    // and the lost distinction would go unnoticed.
    EXPECT_STREQ(a[1].number().objCType(), "f");
    EXPECT_EQ(a[1].number().floatValue(), 1.5f);
    EXPECT_STREQ(a[2].number().objCType(), "d");
    EXPECT_EQ(a[3].number().longLongValue(), -5);
    EXPECT_EQ(a[4].number().longLongValue(), 1LL << 40);
}

TEST(PropertyListTest, BinaryUtf16StringsBecomeUtf8AndLoneSurrogatesAreReplaced)
{
    BinaryPlist plist;
    int list = plist.addArray({1, 2});
    // Three UTF-16 units, since the second character is a surrogate pair, become six UTF-8 bytes:
    // two for the first character and four for the second.
    plist.addUtf16(u"\u00e9\U0001F600");
    plist.addUtf16(std::u16string(1, char16_t(0xD800)) + u"x");
    auto root = parse(plist.build(list));
    ASSERT_TRUE(root);
    EXPECT_EQ(root->array()[0].string(), "\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(root->array()[1].string(), "\xEF\xBF\xBDx");
}

// Each case breaks one rule of the binary format or grows far beyond its size on disk. The reader
// must refuse it with a reason and neither crash, recurse without end nor exhaust memory.
TEST(PropertyListTest, HostileBinaryListsAreRefused)
{
    struct Case
    {
        const char* name;
        std::string bytes;
    };
    std::vector<Case> cases;
    {
        BinaryPlist self;
        self.addArray({0}); // an array that holds itself
        cases.push_back({"cycle", self.build(0)});
    }
    {
        // The array is object 0 and the only one in the table, so reference 7 leads nowhere.
        BinaryPlist ref;
        ref.addArray({7}); // refers past the object table
        cases.push_back({"dangling reference", ref.build(0)});
    }
    {
        // Key and value both refer to object 1, the integer 3. It would be a valid value, so only
        // its use as a key can cause the refusal.
        BinaryPlist key;
        int dict = key.addDict({1}, {1});
        key.addInt(3); // a number used as a key
        cases.push_back({"non-string key", key.build(dict)});
    }
    {
        // No such amount of data follows, so the claimed length must be held against the bytes
        // that remain before it is used.
        BinaryPlist lying;
        lying.addRaw(
            {0x4F, 0x13, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}); // data claiming 2^63 bytes
        cases.push_back({"huge length", lying.build(0)});
    }
    {
        BinaryPlist plist;
        plist.addAscii("x");
        // The trailer ends with the offset table's position, most significant byte first, so the
        // last byte is its lowest. 0x7F makes it at least 127, past the end of a list that holds
        // one short string.
        std::string bytes = plist.build(0);
        bytes[bytes.size() - 1] = 0x7F; // offset table beyond the end
        cases.push_back({"bad trailer", bytes});
    }
    {
        // 64 doubly-shared levels would expand to 2^64 objects if shared objects were copied blindly.
        BinaryPlist bomb;
        // `previous` always names the newest object, and each array refers to it twice. The file
        // holds just 65 objects, the leaf and 64 arrays, and the last array is the root.
        int previous = bomb.addAscii("leaf");
        for (int i = 0; i < 64; ++i)
        {
            previous = bomb.addArray({previous, previous});
        }
        cases.push_back({"expansion bomb", bomb.build(previous)});
    }
    {
        // One 64 KiB string referenced 1000 times: small on disk, 64 MiB once expanded.
        BinaryPlist shared;
        // The array is object 0 and every reference names object 1, the string added next.
        // Expanded, that is 1000 x 65536 = 65,536,000 bytes at a depth of only two levels, so a
        // nesting limit cannot be what refuses it.
        int list = shared.addArray(std::vector<int>(1000, 1));
        shared.addAscii(std::string(64 * 1024, 's'));
        cases.push_back({"shared string bomb", shared.build(list)});
    }
    for (const auto& c : cases)
    {
        std::string error;
        EXPECT_FALSE(parse(c.bytes, &error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
}

TEST(PropertyListTest, MalformedXmlIsRefusedWithAReason)
{
    // The inputs fail at different stages: some are not well-formed XML, others are well-formed
    // but hold a key without a value, an integer longer than the 20 digits of 2^64-1, or an
    // unknown element. `1.5.5` begins with a valid number, so parsing must reach the end of the
    // text. The last input is `<plist>` followed by 600 opening brackets and never closed.
    const std::vector<std::string> inputs = {
        seed("malformed.xml"),
        seed("truncated.xml"),
        seed("wrongkey.xml"),
        "<plist><dict><key>a</key></dict></plist>",
        "<plist><integer>99999999999999999999999</integer></plist>",
        "<plist><real>1.5.5</real></plist>",
        "<plist><data>*not base64*</data></plist>",
        "<plist><date>yesterday</date></plist>",
        "<plist><unknown/></plist>",
        "<plist/>",
        "not xml at all",
        std::string(600, '[').insert(0, "<plist>"),
    };
    for (const auto& input : inputs)
    {
        std::string error;
        EXPECT_FALSE(parse(input, &error)) << input;
        EXPECT_FALSE(error.empty()) << input;
    }
}

// Both readers and the writer share one nesting limit, and a list at the limit still reads back once
// written as XML (the XML parser has a depth limit of its own), so a saved list never becomes unreadable.
TEST(PropertyListTest, NestingLimitIsSharedByBothReadersAndTheWriter)
{
    const int limit = NSPropertyListSerialization::kMaxDepth + 1; // levels of objects, the root included
    // The innermost empty array is already one level, hence the loop from 1: `nested(1)` is an
    // empty array and `nested(3)` is an array in an array in an array.
    auto nested = [](int levels)
    {
        NSObject object(NSArray{});
        for (int i = 1; i < levels; ++i)
        {
            object = NSObject(NSArray{object});
        }
        return object;
    };
    // Written by hand rather than by the serializer, which refuses to produce the list one level
    // too deep that the reader must be tested with.
    auto xml = [](int levels)
    {
        std::string text = "<plist>";
        for (int i = 0; i < levels; ++i)
        {
            text += "<array>";
        }
        for (int i = 0; i < levels; ++i)
        {
            text += "</array>";
        }
        return text + "</plist>";
    };
    // Here children are added before their parents, so the last reference is the outermost array
    // and serves as the root.
    auto binary = [](int levels)
    {
        BinaryPlist plist;
        int ref = plist.addArray({});
        for (int i = 1; i < levels; ++i)
        {
            ref = plist.addArray({ref});
        }
        return plist.build(ref);
    };

    auto written = NSPropertyListSerialization::dataWithPropertyList(nested(limit));
    ASSERT_TRUE(written);
    auto back = parse(*written);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, nested(limit));
    EXPECT_TRUE(parse(xml(limit)));
    // A binary list at the limit must also be accepted by the writer, or a list could be loaded
    // and then not saved.
    auto fromBinary = parse(binary(limit));
    ASSERT_TRUE(fromBinary);
    EXPECT_TRUE(NSPropertyListSerialization::dataWithPropertyList(*fromBinary));

    // One level more is refused by the writer and by both readers, which pins the limit from above
    // as the checks before pin it from below.
    EXPECT_FALSE(NSPropertyListSerialization::dataWithPropertyList(nested(limit + 1)));
    EXPECT_FALSE(parse(xml(limit + 1)));
    EXPECT_FALSE(parse(binary(limit + 1)));
}

TEST(PropertyListTest, WrittenFileReplacesTheOldOneOnlyWhenTheWriteSucceeds)
{
    kite::test::TempDirectory dir;
    std::string path = dir / "list.plist";
    NSObject first(NSArray{NSObject("first")});
    ASSERT_TRUE(NSPropertyListSerialization::writePropertyListToFile(first, path));

    // Each step of the write is made to fail in turn. The attempts write an empty array, so any
    // part of one that reached the file would differ from `first`.
    for (oskit::fs::Op op :
         {oskit::fs::Op::Open, oskit::fs::Op::Write, oskit::fs::Op::Sync, oskit::fs::Op::Rename})
    {
        oskit::fs::failNext(op);
        std::string error;
        EXPECT_FALSE(NSPropertyListSerialization::writePropertyListToFile(NSObject(NSArray{}), path, &error));
        EXPECT_FALSE(error.empty());
        // Reads the file again after every failure, including that of the rename, the step at
        // which the new contents would take the old one's place.
        auto kept = NSPropertyListSerialization::propertyListWithContentsOfFile(path);
        ASSERT_TRUE(kept);
        EXPECT_EQ(*kept, first);
    }
    // Nothing armed may stay behind to make a later test's file access fail.
    oskit::fs::clearFailures();
    // No temporary files are left behind by the failed attempts.
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()),
        1);
}

// Runs the fuzz entry point over the seeds, every prefix of each seed and single-byte corruptions, so the
// ordinary suite exercises the readers on truncated and damaged input under the sanitizers.
TEST(PropertyListTest, FuzzEntryPointSurvivesSeedsTruncationsAndCorruptions)
{
    kite::test::TempDirectory dir;
    // Must come before the first fuzz call, since the settings loader writes files and these
    // belong in the temporary directory.
    oskit::setDataDirectory(dir.path());
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(KITE_SOURCE_DIR) + "/tests/data/plist"))
    {
        std::string bytes = kite::test::readFile(entry.path().string());
        auto data = reinterpret_cast<const uint8_t*>(bytes.data());
        kite::test::plistFuzzOneInput(data, bytes.size());
        // Tries lengths 0, 7, 14 and so on, stopping short of the whole seed, which was run above.
        // A refusal is fine here; the test is that reading ends normally.
        for (size_t length = 0; length < bytes.size(); length += 7)
        {
            auto prefix = NSPropertyListSerialization::propertyListWithData(data, length);
            (void)prefix;
        }
        // Damages every third byte, one at a time in a fresh copy. The XOR mask is not zero, so
        // the byte always changes: `<`, 0x3C, becomes 0x99. Whatever still parses is also handed
        // to the writer.
        for (size_t i = 0; i < bytes.size(); i += 3)
        {
            std::string damaged = bytes;
            damaged[i] = static_cast<char>(damaged[i] ^ 0xA5);
            auto damagedData = reinterpret_cast<const uint8_t*>(damaged.data());
            // The settings loader writes a file per input; give it a sample, the parsers every case.
            if (i % 29 == 0)
            {
                // Reached when the position is a multiple of both 3 and 29, thus at bytes 0, 87,
                // 174 and so on.
                kite::test::plistFuzzOneInput(damagedData, damaged.size());
            }
            else if (auto parsed =
                         NSPropertyListSerialization::propertyListWithData(damagedData, damaged.size()))
            {
                (void)NSPropertyListSerialization::dataWithPropertyList(*parsed);
            }
        }
    }
    // These instances were used with fuzz input, so they are dropped to keep later tests from
    // seeing its settings.
    kite::UserDefault::destroyInstance();
    kite::FileUtils::destroyInstance();
    oskit::NSUserDefaults::resetStandardUserDefaults();
    oskit::setDataDirectory("");
    // The legacy settings path is fixed at its first use in the process, so in a repeated run it points
    // into an earlier run's folder, which the loader made again: remove what is left of it.
    std::error_code ignored;
    std::filesystem::path folder = std::filesystem::path(kite::UserDefault::getXMLFilePath()).parent_path();
    // Goes from the innermost folder outwards, because a folder can be removed only once it is
    // empty. `remove` does not delete contents, so a folder that still holds something stays, and
    // the error it reports is ignored.
    for (int level = 0; level < 3; ++level, folder = folder.parent_path())
    {
        std::filesystem::remove(folder, ignored);
    }
}
