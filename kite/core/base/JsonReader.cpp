// Bounded, iterative reading of outside JSON.
#include "kite/core/base/JsonReader.h"

#include <rapidjson/error/en.h>

namespace kite
{
namespace
{
// The byte at which arrays and objects (outside strings) first nest deeper than the limit, or npos.
size_t tooDeepAt(std::string_view text)
{
    // Brackets count only outside strings, so the scan tracks whether it is in a string and
    // whether the previous byte was an escaping backslash.
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (inString)
        {
            if (escaped)
            {
                escaped = false;
            }
            else if (c == '\\')
            {
                // The flag covers just the next byte. In "a\"[" the escaped quote does not end the
                // string, so the bracket after it is not counted.
                escaped = true;
            }
            else if (c == '"')
            {
                inString = false;
            }
            continue;
        }
        switch (c)
        {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            // Raised before the test: with a limit of 64, the 64th open bracket passes and the
            // 65th returns its index.
            if (++depth > kJsonMaxDepth)
            {
                return i;
            }
            break;
        case ']':
        case '}':
            --depth;
            break;
        default:
            break;
        }
    }
    return std::string_view::npos;
}
} // namespace

std::string parseOutsideJson(rapidjson::Document& document, std::string_view text)
{
    // Checked first, so the depth scan is bounded too; a text of exactly kJsonMaxBytes is still
    // accepted.
    if (text.size() > kJsonMaxBytes)
    {
        document.SetNull();
        return "longer than " + std::to_string(kJsonMaxBytes) + " bytes";
    }
    if (const size_t at = tooDeepAt(text); at != std::string_view::npos)
    {
        document.SetNull();
        return "nested deeper than " + std::to_string(kJsonMaxDepth) + " levels at byte " +
               std::to_string(at);
    }
    // The iterative flag keeps nesting state off the call stack. The length is passed because a
    // string_view need not end in a null byte.
    document.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
    if (document.HasParseError())
    {
        const std::string error = std::string(rapidjson::GetParseError_En(document.GetParseError())) +
                                  " at byte " + std::to_string(document.GetErrorOffset());
        document.SetNull();
        return error;
    }
    return std::string();
}
} // namespace kite
