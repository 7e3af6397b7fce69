// Line breaking, measuring and drawing of attributed strings.
#include "oskit/coretext/NSAttributedString.h"

#include <algorithm>
#include <cmath>

namespace oskit
{
namespace
{
constexpr char32_t kEllipsis = 0x2026;

bool isBreakingSpace(char32_t c)
{
    return c == ' ' || c == '\t';
}

struct PlacedGlyph
{
    const NSTextAttributes* attributes = nullptr;
    const CTFont* font = nullptr;
    unsigned glyph = 0;
    double x = 0;
};

struct Line
{
    std::vector<PlacedGlyph> glyphs;
    double width = 0;
    double ascent = 0;
    double descent = 0;
    double leading = 0;
    double spacing = 0;
    NSTextAlignment alignment = NSTextAlignment::Left;
    double height() const { return ascent + descent + leading; }
};

struct Layout
{
    std::vector<Line> lines;
    double width = 0;
    double height = 0;
};

class Typesetter
{
public:
    explicit Typesetter(const NSAttributedString& string) : _string(string)
    {
        _runOf.resize(string.length(), 0);
        const auto& runs = string.runs();
        for (std::size_t r = 0; r < runs.size(); ++r)
        {
            for (std::size_t i = runs[r].start; i < runs[r].start + runs[r].length && i < _runOf.size(); ++i)
            {
                _runOf[i] = r;
            }
        }
    }

    const NSTextAttributes& attributesAt(std::size_t index) const
    {
        static const NSTextAttributes none;
        const auto& runs = _string.runs();
        return runs.empty() ? none : runs[_runOf[std::min(index, _runOf.size() - 1)]].attributes;
    }

    const CTFont* fontAt(std::size_t index) const
    {
        const NSTextAttributes& attributes = attributesAt(index);
        if (attributes.font)
        {
            return attributes.font.get();
        }
        static const std::shared_ptr<CTFont> fallback = CTFont::systemFont(CTFont::kDefaultSize);
        return fallback.get();
    }

    double advanceAt(std::size_t index) const
    {
        const CTFont* font = fontAt(index);
        return font != nullptr ? font->advance(font->glyphForCharacter(_string.characters()[index])) : 0;
    }

    // One line of characters [start, end), glyphs placed from x = 0; `ellipsis` appends one.
    Line makeLine(std::size_t start, std::size_t end, bool ellipsis) const
    {
        Line line;
        const std::size_t metricsIndex = start < _string.length() ? start : (start > 0 ? start - 1 : 0);
        const NSTextAttributes& paragraph = attributesAt(metricsIndex);
        line.alignment = paragraph.paragraphStyle.alignment;
        line.spacing = paragraph.paragraphStyle.lineSpacing;
        auto measure = [&](const CTFont* font)
        {
            if (font != nullptr)
            {
                line.ascent = std::max(line.ascent, font->ascent());
                line.descent = std::max(line.descent, font->descent());
                line.leading = std::max(line.leading, font->leading());
            }
        };
        measure(fontAt(metricsIndex));
        double x = 0;
        double inkWidth = 0;
        for (std::size_t i = start; i < end; ++i)
        {
            const char32_t c = _string.characters()[i];
            const CTFont* font = fontAt(i);
            if (font == nullptr)
            {
                continue;
            }
            measure(font);
            const unsigned glyph = font->glyphForCharacter(c);
            line.glyphs.push_back({&attributesAt(i), font, glyph, x});
            x += font->advance(glyph);
            if (!isBreakingSpace(c))
            {
                inkWidth = x;
            }
        }
        if (ellipsis)
        {
            const std::size_t at = end > start ? end - 1 : metricsIndex;
            const CTFont* font = fontAt(at);
            if (font != nullptr)
            {
                const unsigned glyph = font->glyphForCharacter(kEllipsis);
                line.glyphs.push_back({&attributesAt(at), font, glyph, inkWidth});
                inkWidth += font->advance(glyph);
            }
        }
        line.width = inkWidth;
        return line;
    }

    double ellipsisWidth(std::size_t at) const
    {
        const CTFont* font = fontAt(at);
        return font != nullptr ? font->advance(font->glyphForCharacter(kEllipsis)) : 0;
    }

    // Breaks the text into lines no wider than maxWidth (a word wider than that is broken between
    // characters); ranges only.
    std::vector<std::pair<std::size_t, std::size_t>> breakLines(double maxWidth) const
    {
        std::vector<std::pair<std::size_t, std::size_t>> ranges;
        const std::u32string& text = _string.characters();
        std::size_t paragraphStart = 0;
        while (paragraphStart <= text.size())
        {
            std::size_t paragraphEnd = text.find(U'\n', paragraphStart);
            if (paragraphEnd == std::u32string::npos)
            {
                paragraphEnd = text.size();
            }
            std::size_t pos = paragraphStart;
            if (pos == paragraphEnd)
            {
                ranges.emplace_back(pos, pos);
            }
            while (pos < paragraphEnd)
            {
                const bool byWord =
                    attributesAt(pos).paragraphStyle.lineBreakMode == NSLineBreakMode::ByWordWrapping;
                double x = 0;
                std::size_t lastBreak = pos;
                std::size_t end = paragraphEnd;
                for (std::size_t i = pos; i < paragraphEnd; ++i)
                {
                    const double advance = advanceAt(i);
                    if (!isBreakingSpace(text[i]) && x + advance > maxWidth + 1e-9 && i > pos)
                    {
                        end = byWord && lastBreak > pos ? lastBreak : i;
                        break;
                    }
                    x += advance;
                    if (isBreakingSpace(text[i]))
                    {
                        lastBreak = i + 1;
                    }
                }
                ranges.emplace_back(pos, end);
                pos = end;
            }
            if (paragraphEnd == text.size())
            {
                break;
            }
            paragraphStart = paragraphEnd + 1;
        }
        return ranges;
    }

    Layout layout(double maxWidth, double maxHeight, bool truncateLastLine) const
    {
        Layout result;
        if (_string.length() == 0)
        {
            return result;
        }
        const auto ranges = breakLines(maxWidth);
        for (std::size_t k = 0; k < ranges.size(); ++k)
        {
            Line line = makeLine(ranges[k].first, ranges[k].second, false);
            const double top = result.lines.empty() ? 0 : result.height + result.lines.back().spacing;
            if (!result.lines.empty() && top + line.height() > maxHeight + 1e-9)
            {
                if (truncateLastLine)
                {
                    truncateLast(result, ranges[k - 1], maxWidth);
                }
                break;
            }
            result.height = top + line.height();
            result.lines.push_back(std::move(line));
        }
        for (const Line& line : result.lines)
        {
            result.width = std::max(result.width, line.width);
        }
        return result;
    }

private:
    // The last kept line gets an ellipsis, dropping characters from its end until both fit the width.
    void truncateLast(Layout& layout, std::pair<std::size_t, std::size_t> range, double maxWidth) const
    {
        std::size_t end = range.second;
        Line line = makeLine(range.first, end, true);
        while (line.width > maxWidth + 1e-9 && end > range.first)
        {
            --end;
            line = makeLine(range.first, end, true);
        }
        layout.lines.back() = std::move(line);
    }

    const NSAttributedString& _string;
    std::vector<std::size_t> _runOf;
};

double bound(double side)
{
    return side > 0 ? side : 1e9;
}
} // namespace

bool CTDecodeUTF8(const std::string& utf8, std::u32string& out)
{
    std::u32string text;
    text.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();)
    {
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
        int extra = 0;
        char32_t c = 0;
        if (lead < 0x80)
        {
            c = lead;
        }
        else if (lead >= 0xC2 && lead <= 0xDF)
        {
            extra = 1;
            c = lead & 0x1F;
        }
        else if (lead >= 0xE0 && lead <= 0xEF)
        {
            extra = 2;
            c = lead & 0x0F;
        }
        else if (lead >= 0xF0 && lead <= 0xF4)
        {
            extra = 3;
            c = lead & 0x07;
        }
        else
        {
            return false;
        }
        if (extra > 0 && i + extra >= utf8.size())
        {
            return false;
        }
        for (int k = 1; k <= extra; ++k)
        {
            const unsigned char next = static_cast<unsigned char>(utf8[i + k]);
            if ((next & 0xC0) != 0x80)
            {
                return false;
            }
            c = (c << 6) | (next & 0x3F);
        }
        if ((extra == 2 && c < 0x800) || (extra == 3 && (c < 0x10000 || c > 0x10FFFF)) ||
            (c >= 0xD800 && c <= 0xDFFF))
        {
            return false;
        }
        text.push_back(c);
        i += extra + 1;
    }
    out = std::move(text);
    return true;
}

std::string CTEncodeUTF8(const std::u32string& text)
{
    std::string out;
    for (char32_t c : text)
    {
        if (c < 0x80)
        {
            out.push_back(static_cast<char>(c));
        }
        else if (c < 0x800)
        {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
        else if (c < 0x10000)
        {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
        else
        {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::optional<NSAttributedString> NSAttributedString::initWithString(const std::string& utf8,
                                                                     const NSTextAttributes& attributes)
{
    NSAttributedString string;
    if (!CTDecodeUTF8(utf8, string._text))
    {
        return std::nullopt;
    }
    string._runs.push_back(Run{0, string._text.size(), attributes});
    return string;
}

void NSAttributedString::setAttributes(const NSTextAttributes& attributes, std::size_t start,
                                       std::size_t length)
{
    start = std::min(start, _text.size());
    const std::size_t end = std::min(_text.size(), start + length);
    std::vector<Run> runs;
    for (const Run& run : _runs)
    {
        const std::size_t runEnd = run.start + run.length;
        if (run.start < start)
        {
            runs.push_back(Run{run.start, std::min(runEnd, start) - run.start, run.attributes});
        }
        if (runEnd > end)
        {
            const std::size_t from = std::max(run.start, end);
            runs.push_back(Run{from, runEnd - from, run.attributes});
        }
    }
    runs.push_back(Run{start, end - start, attributes});
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.start < b.start; });
    _runs = std::move(runs);
}

void NSAttributedString::append(const NSAttributedString& other)
{
    const std::size_t offset = _text.size();
    _text += other._text;
    for (Run run : other._runs)
    {
        run.start += offset;
        _runs.push_back(std::move(run));
    }
}

CGRect NSAttributedString::boundingRectWithSize(const CGSize& size, unsigned options) const
{
    const Layout layout = Typesetter(*this).layout(bound(size.width), bound(size.height),
                                                   (options & NSStringDrawingTruncatesLastVisibleLine) != 0);
    return CGRect{{0, 0}, {layout.width, layout.height}};
}

void NSAttributedString::drawWithRect(CGContext& context, const CGRect& rect, unsigned options) const
{
    const Layout layout = Typesetter(*this).layout(bound(rect.size.width), bound(rect.size.height),
                                                   (options & NSStringDrawingTruncatesLastVisibleLine) != 0);
    const CGAffineTransform& ctm = context.ctm();
    const double pixelScale = std::fabs(ctm.d);
    const bool flipped = ctm.d < 0;
    double top = 0;
    for (const Line& line : layout.lines)
    {
        double offset = 0;
        if (line.alignment == NSTextAlignment::Right)
        {
            offset = rect.size.width - line.width;
        }
        else if (line.alignment == NSTextAlignment::Center)
        {
            offset = (rect.size.width - line.width) / 2;
        }
        const double baseline = top + line.ascent;
        const double userY = flipped ? rect.origin.y + baseline : rect.origin.y + rect.size.height - baseline;
        for (const PlacedGlyph& placed : line.glyphs)
        {
            const CGPoint device = ctm.apply({rect.origin.x + offset + placed.x, userY});
            const int penX = static_cast<int>(std::lround(device.x));
            const int baselineRow = static_cast<int>(std::lround(context.height() - device.y));
            const double pixelSize = placed.font->pointSize() * pixelScale;
            const double strokeWidth = placed.attributes->strokeWidth;
            auto paint = [&](const CTGlyphBitmap* bitmap, const CGColor& color)
            {
                if (bitmap == nullptr)
                {
                    return;
                }
                context.blendCoverageMask(penX + bitmap->left, baselineRow - bitmap->top,
                                          bitmap->coverage.data(), bitmap->width, bitmap->rows, bitmap->width,
                                          color);
            };
            if (strokeWidth <= 0)
            {
                paint(placed.font->glyphBitmap(placed.glyph, pixelSize, 0),
                      placed.attributes->foregroundColor);
            }
            // A stroke width that is not a finite number has no outline to draw.
            if (strokeWidth != 0 && std::isfinite(strokeWidth))
            {
                const double radius =
                    std::fabs(strokeWidth) * placed.font->pointSize() / 100 / 2 * pixelScale;
                paint(placed.font->glyphBitmap(placed.glyph, pixelSize, radius),
                      placed.attributes->strokeColor.value_or(placed.attributes->foregroundColor));
            }
        }
        top += line.height() + line.spacing;
    }
}

CGSize CTFramesetterSuggestFrameSizeWithConstraints(const NSAttributedString& string,
                                                    const CGSize& constraints)
{
    const Layout layout =
        Typesetter(string).layout(bound(constraints.width), bound(constraints.height), false);
    return CGSize{layout.width, layout.height};
}
} // namespace oskit
