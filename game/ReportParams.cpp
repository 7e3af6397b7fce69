// Report parameters through RapidJSON's writer.
#include "game/ReportParams.h"

#include "kite/core/base/Utils.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace ReportParams
{
// Turns keys and values into the text of one flat JSON object. Each function opens an object on a
// RapidJSON writer, adds its members, closes it and returns the local buffer's text as a new
// string.
std::string strings(const std::vector<std::pair<std::string, std::string>>& members)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    for (const auto& [key, value] : members)
    {
        writer.Key(key.c_str(), static_cast<rapidjson::SizeType>(key.size()));
        // The cleaned text needs a name of its own, since the next line takes both its pointer and
        // its size.
        const std::string clean = kite::validUtf8(value);
        writer.String(clean.c_str(), static_cast<rapidjson::SizeType>(clean.size()));
    }
    writer.EndObject();
    return buffer.GetString();
}

std::string integer(const std::string& key, long long value)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writer.Key(key.c_str(), static_cast<rapidjson::SizeType>(key.size()));
    // For the key "coins" and the value 5 the result is {"coins":5}, without quotes around the
    // number.
    writer.Int64(value);
    writer.EndObject();
    return buffer.GetString();
}

std::string mixed(const std::vector<Member>& members)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    for (const auto& [key, value] : members)
    {
        writer.Key(key.c_str(), static_cast<rapidjson::SizeType>(key.size()));
        // get_if yields null when the member holds text, so the else branch can take the string.
        if (const auto* number = std::get_if<long long>(&value))
        {
            writer.Int64(*number);
        }
        else
        {
            const std::string clean = kite::validUtf8(std::get<std::string>(value));
            writer.String(clean.c_str(), static_cast<rapidjson::SizeType>(clean.size()));
        }
    }
    writer.EndObject();
    return buffer.GetString();
}
} // namespace ReportParams
