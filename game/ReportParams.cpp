// Report parameters through RapidJSON's writer.
#include "game/ReportParams.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace
{
// Text whose bytes are not UTF-8 (a damaged setting) keeps its valid parts; each stray byte becomes
// U+FFFD, so the writer never emits bytes a JSON reader would reject.
std::string validUtf8(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size())
    {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t length = 0;
        unsigned minimum = 0;
        unsigned codePoint = 0;
        if (lead < 0x80)
        {
            length = 1;
            codePoint = lead;
        }
        else if (lead >= 0xC2 && lead <= 0xDF)
        {
            length = 2;
            codePoint = lead & 0x1Fu;
            minimum = 0x80;
        }
        else if (lead >= 0xE0 && lead <= 0xEF)
        {
            length = 3;
            codePoint = lead & 0x0Fu;
            minimum = 0x800;
        }
        else if (lead >= 0xF0 && lead <= 0xF4)
        {
            length = 4;
            codePoint = lead & 0x07u;
            minimum = 0x10000;
        }
        bool valid = length > 0 && i + length <= text.size();
        for (size_t k = 1; valid && k < length; ++k)
        {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0u) == 0x80u;
            codePoint = (codePoint << 6) | (next & 0x3Fu);
        }
        valid = valid && codePoint >= minimum && codePoint <= 0x10FFFF &&
                (codePoint < 0xD800 || codePoint > 0xDFFF);
        if (valid)
        {
            out.append(text, i, length);
            i += length;
        }
        else
        {
            out.append("\xEF\xBF\xBD");
            ++i;
        }
    }
    return out;
}
} // namespace

namespace ReportParams
{
std::string strings(const std::vector<std::pair<std::string, std::string>>& members)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    for (const auto& [key, value] : members)
    {
        writer.Key(key.c_str(), static_cast<rapidjson::SizeType>(key.size()));
        const std::string clean = validUtf8(value);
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
        if (const auto* number = std::get_if<long long>(&value))
        {
            writer.Int64(*number);
        }
        else
        {
            const std::string clean = validUtf8(std::get<std::string>(value));
            writer.String(clean.c_str(), static_cast<rapidjson::SizeType>(clean.size()));
        }
    }
    writer.EndObject();
    return buffer.GetString();
}
} // namespace ReportParams
