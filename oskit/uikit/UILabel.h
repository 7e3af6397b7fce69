// Labels: read-only text in a font, colour and alignment, on as many lines as allowed, vertically
// centred in the label's bounds.
#pragma once

#include "oskit/coretext/NSAttributedString.h"
#include "oskit/uikit/UIFont.h"
#include "oskit/uikit/UIView.h"

#include <memory>
#include <string>

namespace oskit
{
class UILabel : public UIView
{
public:
    UILabel();

    const std::string& text() const { return _text; }
    void setText(const std::string& text);
    // The system font at 17 points until set.
    const std::shared_ptr<UIFont>& font() const { return _font; }
    void setFont(std::shared_ptr<UIFont> font);
    const UIColor& textColor() const { return _textColor; }
    void setTextColor(const UIColor& color);
    NSTextAlignment textAlignment() const { return _alignment; }
    void setTextAlignment(NSTextAlignment alignment);
    // 0: as many lines as the text needs.
    int numberOfLines() const { return _numberOfLines; }
    void setNumberOfLines(int lines);
    NSLineBreakMode lineBreakMode() const { return _lineBreakMode; }
    void setLineBreakMode(NSLineBreakMode mode);

    // The size the text needs within `size` (a side of 0 is unbounded).
    CGSize sizeThatFits(const CGSize& size) const;
    // Keeps the origin (and, for several lines, the width) and takes the size the text needs.
    void sizeToFit();

    void drawRect(const CGRect& rect) override;

private:
    NSAttributedString attributedText() const;

    std::string _text;
    std::shared_ptr<UIFont> _font;
    UIColor _textColor = UIColor::blackColor();
    NSTextAlignment _alignment = NSTextAlignment::Left;
    int _numberOfLines = 1;
    NSLineBreakMode _lineBreakMode = NSLineBreakMode::ByWordWrapping;
};
} // namespace oskit
