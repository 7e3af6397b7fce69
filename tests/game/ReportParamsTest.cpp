// Report parameters are always one valid JSON object whose members read back as the text given, with
// each byte that is not part of valid UTF-8 (stray, overlong, surrogate or out-of-range sequences)
// read back as U+FFFD.
#include "game/ReportParams.h"

#include <rapidjson/document.h>

#include <gtest/gtest.h>

namespace
{
// Parses and copies with explicit lengths, so a nul byte inside the text does not cut it short.
// Anything other than an object with a string under the key records a failure and returns an empty
// text.
std::string readBack(const std::string& json, const char* key)
{
    rapidjson::Document document;
    document.Parse(json.c_str(), json.size());
    if (document.HasParseError() || !document.IsObject() || !document.HasMember(key) ||
        !document[key].IsString())
    {
        ADD_FAILURE() << "not a JSON object with the string " << key << ": " << json;
        return std::string();
    }
    return std::string(document[key].GetString(), document[key].GetStringLength());
}

TEST(ReportParamsTest, TextReadsBackAsGivenWithStrayBytesReplaced)
{
    const std::string replacement = "\xEF\xBF\xBD";
    struct Case
    {
        std::string given;
        std::string readBack;
    };
    // Each invalid byte gets its own replacement: a three-byte sequence cut after two bytes reads
    // back as two U+FFFD, and an encoded surrogate as three. The nul row gives its length of 10,
    // since a plain literal would end at the nul.
    const Case cases[] = {
        {"plain", "plain"},
        {"\"quoted\" \\ slash / tab\t line\n bell\x07", "\"quoted\" \\ slash / tab\t line\n bell\x07"},
        {std::string("nul\0inside", 10), std::string("nul\0inside", 10)},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAC", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAC"},
        {"stray\xFF", "stray" + replacement},
        {"cut\xE2\x82", "cut" + replacement + replacement},
        {"overlong\xC0\xAF", "overlong" + replacement + replacement},
        {"overlong\xE0\x80\xAF", "overlong" + replacement + replacement + replacement},
        {"surrogate\xED\xA0\x80", "surrogate" + replacement + replacement + replacement},
        {"beyond\xF4\x90\x80\x80", "beyond" + replacement + replacement + replacement + replacement},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.given);
        // The second member follows the tested text, so a quote or backslash left unescaped would
        // break the parse.
        EXPECT_EQ(readBack(ReportParams::strings({{"text", c.given}, {"second", "2"}}), "text"), c.readBack);
    }
}

TEST(ReportParamsTest, MembersKeepTheirOrderAndIntegersAreNumbers)
{
    // The names are given out of alphabetical order to show that the members are not sorted.
    EXPECT_EQ(ReportParams::strings({{"b", "1"}, {"a", "2"}}), "{\"b\":\"1\",\"a\":\"2\"}");
    EXPECT_EQ(ReportParams::strings({}), "{}");
    EXPECT_EQ(ReportParams::integer("dayClaimed", 5), "{\"dayClaimed\":5}");
}
} // namespace
