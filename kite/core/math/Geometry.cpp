// Size and rectangle comparisons, and the brace-notation parsers of sprite-sheet files.
#include "kite/core/math/Geometry.h"

#include "kite/core/base/Utils.h"

namespace kite
{
// Compares sizes and rectangles and reads them from brace text. splitBracedPair checks the braces
// and commas, parseBracedPair turns its two pieces into floats, and rectFromString cuts its text
// into two such pairs and sends each down the same path. Rejected text yields the zero value, so a
// caller cannot tell it from a genuine zero.
bool Size::equals(const Size& other) const
{
    return std::fabs(width - other.width) < FLT_EPSILON && std::fabs(height - other.height) < FLT_EPSILON;
}

bool Rect::equals(const Rect& other) const
{
    return origin.equals(other.origin) && size.equals(other.size);
}

bool Rect::containsPoint(const Vec2& point) const
{
    return point.x >= getMinX() && point.x <= getMaxX() && point.y >= getMinY() && point.y <= getMaxY();
}

bool splitBracedPair(const std::string& text, std::vector<std::string>& out)
{
    if (text.empty())
    {
        return false;
    }
    // Text outside the braces is ignored: "x{1,2}y" splits into "1" and "2".
    const auto l = text.find('{');
    const auto r = text.find('}');
    if (l == std::string::npos || r == std::string::npos || r < l)
    {
        return false;
    }
    const std::string inner = text.substr(l + 1, r - l - 1);
    // The inner text ends before the first closing brace, so this search can only find a second
    // opening one, as in "{{1,2}".
    if (inner.empty() || inner.find_first_of("{}") != std::string::npos)
    {
        return false;
    }

    // Only pieces added by this call count towards the pair, whatever out held before. "{1,2,3}"
    // fails with three pieces, "{1,}" with an empty second one.
    const auto firstNew = out.size();
    std::string::size_type start = 0;
    for (;;)
    {
        const auto comma = inner.find(',', start);
        out.push_back(inner.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
        {
            break;
        }
        start = comma + 1;
    }
    if (out.size() - firstNew == 2 && !out[firstNew].empty() && !out[firstNew + 1].empty())
    {
        return true;
    }
    out.clear();
    return false;
}

namespace
{
// The two numbers of "{a,b}", or false when the text is not such a pair.
bool parseBracedPair(const std::string& text, float* first, float* second)
{
    std::vector<std::string> parts;
    if (!splitBracedPair(text, parts))
    {
        return false;
    }
    *first = static_cast<float>(kite::atof(parts[0].c_str()));
    *second = static_cast<float>(kite::atof(parts[1].c_str()));
    return true;
}
} // namespace

Vec2 pointFromString(const std::string& text)
{
    Vec2 point;
    return parseBracedPair(text, &point.x, &point.y) ? point : Vec2::ZERO;
}

Size sizeFromString(const std::string& text)
{
    Size size;
    return parseBracedPair(text, &size.width, &size.height) ? size : Size::ZERO;
}

Rect rectFromString(const std::string& text)
{
    if (text.empty())
    {
        return Rect::ZERO;
    }
    // Spans from the first opening brace to the third closing one, which is the outer brace in
    // "{{1,2},{3,4}}"; inner is then "{1,2},{3,4}".
    const auto l = text.find('{');
    auto r = text.find('}');
    if (r != std::string::npos)
    {
        r = text.find('}', r + 1);
    }
    if (r != std::string::npos)
    {
        r = text.find('}', r + 1);
    }
    if (l == std::string::npos || r == std::string::npos || r < l)
    {
        return Rect::ZERO;
    }
    const std::string inner = text.substr(l + 1, r - l - 1);

    const auto pointEnd = inner.find('}');
    if (pointEnd == std::string::npos)
    {
        return Rect::ZERO;
    }
    // Searching from the end of the first pair skips the comma inside it and finds the one between
    // the pairs.
    const auto comma = inner.find(',', pointEnd);
    if (comma == std::string::npos)
    {
        return Rect::ZERO;
    }

    Rect rect;
    if (!parseBracedPair(inner.substr(0, comma), &rect.origin.x, &rect.origin.y) ||
        !parseBracedPair(inner.substr(comma + 1), &rect.size.width, &rect.size.height))
    {
        // The origin may already be filled in when the size fails, so the partial rect is not
        // returned.
        return Rect::ZERO;
    }
    return rect;
}
} // namespace kite
