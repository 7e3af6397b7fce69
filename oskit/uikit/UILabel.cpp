// Label text measured and drawn through attributed strings.
#include "oskit/uikit/UILabel.h"

#include "oskit/uikit/UIGraphics.h"

#include <cmath>

namespace oskit
{
namespace
{
// Measures and draws the label through one attributed string, which attributedText rebuilds from
// the current text, font, colour and paragraph style on each use. The setters store a value and
// ask for a redraw; sizeToFit takes its size from sizeThatFits, while drawRect measures again
// against the rectangle it is given. Measuring and drawing share these options and the same line
// limit, so a change to one must be made in the other.
constexpr unsigned kDrawing = NSStringDrawingUsesLineFragmentOrigin | NSStringDrawingTruncatesLastVisibleLine;
}

UILabel::UILabel() : _font(UIFont::systemFontOfSize(17)) {}

void UILabel::setText(const std::string& text)
{
    if (text != _text)
    {
        _text = text;
        setNeedsDisplay();
    }
}

void UILabel::setFont(std::shared_ptr<UIFont> font)
{
    // A null font restores the default instead of leaving the label without one.
    _font = font ? std::move(font) : UIFont::systemFontOfSize(17);
    setNeedsDisplay();
}

void UILabel::setTextColor(const UIColor& color)
{
    if (!(color == _textColor))
    {
        _textColor = color;
        setNeedsDisplay();
    }
}

void UILabel::setTextAlignment(NSTextAlignment alignment)
{
    if (alignment != _alignment)
    {
        _alignment = alignment;
        setNeedsDisplay();
    }
}

void UILabel::setNumberOfLines(int lines)
{
    // Negative counts become 0, which lifts the line limit.
    _numberOfLines = lines < 0 ? 0 : lines;
    setNeedsDisplay();
}

void UILabel::setLineBreakMode(NSLineBreakMode mode)
{
    _lineBreakMode = mode;
    setNeedsDisplay();
}

NSAttributedString UILabel::attributedText() const
{
    NSTextAttributes attributes;
    attributes.font = _font ? _font->ctFont() : nullptr;
    attributes.foregroundColor = _textColor.cgColor;
    attributes.paragraphStyle.alignment = _alignment;
    attributes.paragraphStyle.lineBreakMode = _lineBreakMode;
    // Text that is not UTF-8 shows nothing rather than something made up.
    return NSAttributedString::initWithString(_text, attributes).value_or(NSAttributedString());
}

CGSize UILabel::sizeThatFits(const CGSize& size) const
{
    const NSAttributedString string = attributedText();
    double height = size.height;
    if (_numberOfLines > 0 && _font)
    {
        // The extra 0.001 absorbs rounding, so text exactly as high as its lines still fits: two
        // lines of 20 points give a limit of 40.001.
        const double limit = _numberOfLines * _font->lineHeight() + 0.001;
        // A height of 0 means unbounded, so it must not enter the minimum, where it would win over
        // the line limit.
        height = height > 0 ? std::min(height, limit) : limit;
    }
    // A single line is measured at its natural width, so the result can be wider than the size
    // passed in.
    const double width = _numberOfLines == 1 ? 0 : size.width;
    const CGRect rect = string.boundingRectWithSize({width, height}, kDrawing);
    // Rounded up to whole points so that the text is not cut by a fraction: 40.2 becomes 41.
    return {std::ceil(rect.size.width), std::ceil(rect.size.height)};
}

void UILabel::sizeToFit()
{
    // Several lines keep the frame's width, since the fitted height holds only for text wrapped at
    // that width.
    const CGSize fitted = sizeThatFits({_numberOfLines == 1 ? 0 : frame().size.width, 0});
    setFrame(
        CGRect{frame().origin, {_numberOfLines == 1 ? fitted.width : frame().size.width, fitted.height}});
}

void UILabel::drawRect(const CGRect& rect)
{
    CGContext* context = UIGraphicsGetCurrentContext();
    if (context == nullptr || _text.empty())
    {
        return;
    }
    const NSAttributedString string = attributedText();
    double limit = rect.size.height;
    if (_numberOfLines > 0 && _font)
    {
        limit = std::min(limit, _numberOfLines * _font->lineHeight() + 0.001);
    }
    const double width = _numberOfLines == 1 ? 0 : rect.size.width;
    const CGSize needed = string.boundingRectWithSize({width, limit}, kDrawing).size;
    // One line that does not fit is cut with an ellipsis at the label's width.
    const CGSize drawn = _numberOfLines == 1 && needed.width > rect.size.width
                             ? string.boundingRectWithSize({rect.size.width, limit}, kDrawing).size
                             : needed;
    // Centres the text vertically: 20 points of text in a height of 44 start 12 down. Text taller
    // than the rectangle starts at its top edge instead of above it.
    const double top = rect.origin.y + std::max(0.0, (rect.size.height - drawn.height) / 2);
    // The full width is passed, not the measured one, so that the alignment has room to act.
    string.drawWithRect(*context, CGRect{{rect.origin.x, top}, {rect.size.width, drawn.height}}, kDrawing);
}
} // namespace oskit
