// Attributed strings: text with runs of attributes (font, colour, paragraph style, stroke), measured and
// drawn the way UIKit's string drawing does: lines broken at word boundaries within a width, stacked
// from line-fragment origins, the last visible line truncated with an ellipsis; and the size a
// framesetter suggests for a whole string.
#pragma once

#include "oskit/coregraphics/CGContext.h"
#include "oskit/coretext/CTFont.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace oskit
{
enum class NSTextAlignment
{
    Left = 0,
    Center = 1,
    Right = 2,
};

enum class NSLineBreakMode
{
    ByWordWrapping = 0,
    ByCharWrapping = 1,
};

struct NSParagraphStyle
{
    NSTextAlignment alignment = NSTextAlignment::Left;
    NSLineBreakMode lineBreakMode = NSLineBreakMode::ByWordWrapping;
    // Extra points between one line's bottom and the next line's top.
    double lineSpacing = 0;
};

struct NSTextAttributes
{
    // Null: the system font at 12 points.
    std::shared_ptr<CTFont> font;
    CGColor foregroundColor{0, 0, 0, 1};
    NSParagraphStyle paragraphStyle;
    // Percent of the font size: positive strokes only, negative fills and strokes, 0 fills.
    double strokeWidth = 0;
    // The foreground colour when absent.
    std::optional<CGColor> strokeColor;
};

// String drawing options.
enum NSStringDrawingOptions : unsigned
{
    NSStringDrawingUsesLineFragmentOrigin = 1u << 0,
    NSStringDrawingTruncatesLastVisibleLine = 1u << 5,
};

class NSAttributedString
{
public:
    struct Run
    {
        std::size_t start = 0;
        std::size_t length = 0;
        NSTextAttributes attributes;
    };

    NSAttributedString() = default;
    // The UTF-8 text with one set of attributes; null when the text is not valid UTF-8.
    static std::optional<NSAttributedString> initWithString(const std::string& utf8,
                                                            const NSTextAttributes& attributes);

    const std::u32string& characters() const { return _text; }
    std::size_t length() const { return _text.size(); }
    const std::vector<Run>& runs() const { return _runs; }
    std::vector<Run>& mutableRuns() { return _runs; }
    // Sets `attributes` on [start, start + length), splitting runs where needed.
    void setAttributes(const NSTextAttributes& attributes, std::size_t start, std::size_t length);
    void append(const NSAttributedString& other);

    // The rectangle the text takes within `size` (a side of 0 or less is unbounded), its origin at 0.
    CGRect boundingRectWithSize(const CGSize& size, unsigned options) const;
    // Draws the text into `rect` (user space of the context; lines stack down from the top of the rect
    // whichever way the context is flipped), each line aligned by its paragraph style.
    void drawWithRect(CGContext& context, const CGRect& rect, unsigned options) const;

private:
    std::u32string _text;
    std::vector<Run> _runs;
};

// The size a framesetter suggests for the whole string within the constraints.
CGSize CTFramesetterSuggestFrameSizeWithConstraints(const NSAttributedString& string,
                                                    const CGSize& constraints);

// UTF-8 and UTF-32 conversions; false (nothing written) on malformed input.
bool CTDecodeUTF8(const std::string& utf8, std::u32string& out);
std::string CTEncodeUTF8(const std::u32string& text);
} // namespace oskit
