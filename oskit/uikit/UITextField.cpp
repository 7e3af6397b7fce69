// Editing text: changes through the delegate, marked text, the editing keys, and drawing the text, the
// placeholder and the caret.
#include "oskit/uikit/UITextField.h"

#include "oskit/foundation/NSNotificationCenter.h"
#include "oskit/uikit/UIGraphics.h"

#include <cmath>

namespace oskit
{
// Edits UTF-16 text from typed, composed and deleted input and draws it with a caret. The input
// methods work out a range, which is the marked text or a place at the end, and hand it to
// `replace`; that asks `shouldChange`, edits the text, updates the marked range and calls
// `didChange`. `setText` bypasses that path. The text field and the text view override these hooks
// to reach their delegates, target actions or the notification centre.
const std::string UITextViewTextDidChangeNotification = "UITextViewTextDidChangeNotification";

namespace
{
// Shared by drawing and measuring, so the width that places the caret is laid out under the same
// options as the drawn text.
constexpr unsigned kDrawing = NSStringDrawingUsesLineFragmentOrigin | NSStringDrawingTruncatesLastVisibleLine;

bool isHighSurrogate(char16_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

bool isLowSurrogate(char16_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

// UTF-16 units of the text's last character: one outside the basic plane goes whole.
std::size_t lastCharacterLength(const std::u16string& text)
{
    // "a" followed by U+1F600 is three units and yields 2. Empty text yields 1, so callers must
    // guard before cutting.
    return text.size() >= 2 && isLowSurrogate(text.back()) && isHighSurrogate(text[text.size() - 2]) ? 2 : 1;
}
} // namespace

std::u16string NSStringUTF16FromUTF8(const std::string& utf8)
{
    std::u32string decoded;
    if (!CTDecodeUTF8(utf8, decoded))
    {
        // Byte by byte: what decodes stays, each malformed byte becomes U+FFFD.
        decoded.clear();
        // Tries prefixes of one to four bytes at each position. For 41 FF 42, "A" decodes at once,
        // FF fails at every length that fits and becomes U+FFFD, and the scan resumes at 42 for
        // "B".
        for (std::size_t i = 0; i < utf8.size();)
        {
            std::size_t length = 1;
            std::u32string one;
            while (length <= 4 && i + length <= utf8.size() && !CTDecodeUTF8(utf8.substr(i, length), one))
            {
                ++length;
            }
            // The search stops inside these limits only when a prefix decoded; past them, no
            // length worked.
            if (length <= 4 && i + length <= utf8.size())
            {
                decoded += one;
                i += length;
            }
            else
            {
                decoded.push_back(0xFFFD);
                ++i;
            }
        }
    }
    std::u16string out;
    for (char32_t c : decoded)
    {
        // U+1F600 less 0x10000 is 0xF600: the top bits, 0x3D, give D83D and the low ten, 0x200,
        // give DE00.
        if (c >= 0x10000)
        {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        }
        else
        {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

std::string NSStringUTF8FromUTF16(const std::u16string& utf16)
{
    std::u32string decoded;
    for (std::size_t i = 0; i < utf16.size(); ++i)
    {
        const char16_t c = utf16[i];
        // The bounds test comes before the look ahead, so a high surrogate in last place falls to
        // the branch below. D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is U+1F600.
        if (isHighSurrogate(c) && i + 1 < utf16.size() && isLowSurrogate(utf16[i + 1]))
        {
            decoded.push_back(0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) +
                              (utf16[i + 1] - 0xDC00));
            ++i;
        }
        else if (isHighSurrogate(c) || isLowSurrogate(c))
        {
            decoded.push_back(0xFFFD);
        }
        else
        {
            decoded.push_back(c);
        }
    }
    return CTEncodeUTF8(decoded);
}

UIEditableTextView::UIEditableTextView() : _font(UIFont::systemFontOfSize(17)) {}

void UIEditableTextView::setText(const std::string& utf8)
{
    _text = NSStringUTF16FromUTF8(utf8);
    // The marked range indexes the old text and would be wrong for the new one.
    _marked.reset();
    setNeedsDisplay();
}

void UIEditableTextView::setFont(std::shared_ptr<UIFont> font)
{
    // Null brings back the font the constructor starts with.
    _font = font ? std::move(font) : UIFont::systemFontOfSize(17);
    setNeedsDisplay();
}

void UIEditableTextView::setTextColor(std::optional<UIColor> color)
{
    _textColor = color;
    setNeedsDisplay();
}

void UIEditableTextView::setTextAlignment(NSTextAlignment alignment)
{
    _alignment = alignment;
    setNeedsDisplay();
}

void UIEditableTextView::setSecureTextEntry(bool secure)
{
    _secure = secure;
    setNeedsDisplay();
}

bool UIEditableTextView::becomeFirstResponder()
{
    if (isFirstResponder())
    {
        return true;
    }
    // Holds the view through the hooks, since a delegate may drop its last other owner. The view
    // must already be owned by a shared_ptr.
    const std::shared_ptr<UIView> keep = shared_from_this();
    // A refusal from the hook ends this before the base class changes the first responder.
    if (!shouldBeginEditing() || !UIView::becomeFirstResponder())
    {
        return false;
    }
    // Set before the hook below, so code it runs already finds the field in its editing state.
    _editing = true;
    setNeedsDisplay();
    didBeginEditing();
    return true;
}

bool UIEditableTextView::resignFirstResponder()
{
    if (!isFirstResponder())
    {
        return UIView::resignFirstResponder();
    }
    const std::shared_ptr<UIView> keep = shared_from_this();
    if (!shouldEndEditing())
    {
        return false;
    }
    // Only the mark goes; the composed characters stay as ordinary text, and `didChange` is not
    // called.
    _marked.reset();
    UIView::resignFirstResponder();
    _editing = false;
    setNeedsDisplay();
    didEndEditing();
    return true;
}

bool UIEditableTextView::replace(const NSRange& range, const std::u16string& replacement, bool asMarked)
{
    // Subtracting rather than adding keeps a huge length from wrapping round. With five units of
    // text, location 3 allows a length of up to 2.
    if (range.location > _text.size() || range.length > _text.size() - range.location)
    {
        return false;
    }
    const std::shared_ptr<UIView> keep = shared_from_this();
    if (!shouldChange(range, replacement))
    {
        return false;
    }
    _text.replace(range.location, range.length, replacement);
    // An empty replacement leaves no mark, so a marked range set here covers at least one unit.
    if (asMarked && !replacement.empty())
    {
        _marked = NSRange{range.location, replacement.size()};
    }
    else
    {
        _marked.reset();
    }
    setNeedsDisplay();
    // Comes last, so listeners see the new text and marked range together.
    didChange();
    return true;
}

void UIEditableTextView::insertText(const std::string& utf8)
{
    const std::u16string typed = NSStringUTF16FromUTF8(utf8);
    // Only a lone line break counts as Return; one inside longer typed text is inserted with the
    // rest.
    if (typed == u"\n" && isSingleLine())
    {
        const std::shared_ptr<UIView> keep = shared_from_this();
        if (returnPressed())
        {
            return;
        }
    }
    // Typing replaces the composition: with {3, 2} marked, the typed text takes the place of those
    // two units and is left unmarked. Otherwise it is appended.
    replace(_marked ? *_marked : NSRange{_text.size(), 0}, typed, false);
}

void UIEditableTextView::deleteBackward()
{
    if (_marked)
    {
        // Shortens the composition and keeps it marked: "abc" at {2, 3} becomes "ab" at {2, 2}.
        // Deleting its last character leaves an empty replacement, which clears the mark.
        std::u16string composing = _text.substr(_marked->location, _marked->length);
        composing.resize(composing.size() - std::min(lastCharacterLength(composing), composing.size()));
        replace(*_marked, composing, true);
        return;
    }
    if (_text.empty())
    {
        return;
    }
    // For "hi" followed by U+1F600, the size is 4 and the cut 2, so {2, 2} removes the whole pair.
    const std::size_t cut = lastCharacterLength(_text);
    replace(NSRange{_text.size() - cut, cut}, u"", false);
}

void UIEditableTextView::setMarkedText(const std::string& utf8)
{
    // Without this, clearing an absent composition would still ask the delegate and announce a
    // change.
    if (!_marked && utf8.empty())
    {
        return;
    }
    replace(_marked ? *_marked : NSRange{_text.size(), 0}, NSStringUTF16FromUTF8(utf8), true);
}

void UIEditableTextView::unmarkText()
{
    if (_marked)
    {
        // The composed characters are already in `_text`, so `shouldChange` is not asked again,
        // but the commit is announced.
        _marked.reset();
        setNeedsDisplay();
        didChange();
    }
}

NSAttributedString UIEditableTextView::displayString(const std::u16string& text,
                                                     const std::shared_ptr<UIFont>& font,
                                                     const UIColor& color) const
{
    NSTextAttributes attributes;
    attributes.font = font ? font->ctFont() : nullptr;
    attributes.foregroundColor = color.cgColor;
    attributes.paragraphStyle.alignment = _alignment;
    // Masks only the string to be shown, one bullet per UTF-16 unit; `_text` is unchanged.
    const std::u16string shown = _secure ? std::u16string(text.size(), u'\u2022') : text;
    return NSAttributedString::initWithString(NSStringUTF8FromUTF16(shown), attributes)
        .value_or(NSAttributedString());
}

void UIEditableTextView::drawRect(const CGRect&)
{
    CGContext* context = UIGraphicsGetCurrentContext();
    if (context == nullptr)
    {
        return;
    }
    const CGRect area = _editing ? editingRectForBounds(bounds()) : textRectForBounds(bounds());
    const UIColor color = _textColor.value_or(UIColor::blackColor());
    const double lineHeight = _font ? _font->lineHeight() : 17;
    double caretX = area.origin.x;
    double caretTop = area.origin.y;
    if (_text.empty())
    {
        drawPlaceholderInRect(area);
        // There is no text to measure, so alignment alone places the caret. On the right it steps
        // back by its own width of 2: an area from 0 to 200 puts it at 198.
        if (_alignment == NSTextAlignment::Center)
        {
            caretX = area.origin.x + area.size.width / 2;
        }
        else if (_alignment == NSTextAlignment::Right)
        {
            caretX = area.origin.x + area.size.width - 2;
        }
    }
    else
    {
        const NSAttributedString string = displayString(_text, _font, color);
        if (isSingleLine())
        {
            // Centres the line: a height of 44 with a line of 20 starts 12 down. An area lower
            // than the line starts at its top instead of above it.
            const double top = area.origin.y + std::max(0.0, (area.size.height - lineHeight) / 2);
            caretTop = top;
            const CGRect line{{area.origin.x, top}, {area.size.width, lineHeight + 0.001}};
            string.drawWithRect(*context, line, kDrawing);
            // Measured without bounds, then capped at the area's width, so the caret of long
            // left-aligned text stops at the right edge.
            const double width =
                std::min(area.size.width, string.boundingRectWithSize({0, 0}, kDrawing).size.width);
            // Centred text 60 wide in an area of 200 ends at 130: a margin of 70 plus the text.
            // Alignments other than left and right also use this formula.
            caretX = _alignment == NSTextAlignment::Left    ? area.origin.x + width
                     : _alignment == NSTextAlignment::Right ? area.origin.x + area.size.width
                                                            : area.origin.x + (area.size.width + width) / 2;
        }
        else
        {
            string.drawWithRect(*context, area, kDrawing);
        }
    }
    if (_editing && isSingleLine())
    {
        if (_text.empty())
        {
            caretTop = area.origin.y + std::max(0.0, (area.size.height - lineHeight) / 2);
        }
        context->setFillColor(UIColor::systemBlueColor().cgColor);
        context->fillRect(CGRectMake(caretX, caretTop, 2, lineHeight));
    }
}

void UITextField::addTarget(unsigned events, std::function<void(UITextField&)> action)
{
    _targets.emplace_back(events, std::move(action));
}

void UITextField::setPlaceholder(const std::string& placeholder)
{
    _placeholder = placeholder;
    setNeedsDisplay();
}

void UITextField::drawRect(const CGRect& rect)
{
    UIEditableTextView::drawRect(rect);
}

void UITextField::drawPlaceholderInRect(const CGRect& rect)
{
    CGContext* context = UIGraphicsGetCurrentContext();
    if (context == nullptr || _placeholder.empty())
    {
        return;
    }
    const NSAttributedString string =
        displayString(NSStringUTF16FromUTF8(_placeholder), font(), UIColor::lightGrayColor());
    const double lineHeight = font() ? font()->lineHeight() : 17;
    const double top = rect.origin.y + std::max(0.0, (rect.size.height - lineHeight) / 2);
    string.drawWithRect(*context, CGRect{{rect.origin.x, top}, {rect.size.width, lineHeight + 0.001}},
                        kDrawing);
}

void UITextField::sendActions(unsigned events)
{
    // Walks a copy, so an action may call `addTarget` without invalidating the loop; a target
    // added that way first runs on a later send.
    for (const auto& [mask, action] :
         std::vector<std::pair<unsigned, std::function<void(UITextField&)>>>(_targets))
    {
        // One shared bit is enough, so a target can listen for several events. Calling an empty
        // std::function would throw.
        if ((mask & events) != 0 && action)
        {
            action(*this);
        }
    }
}

bool UITextField::shouldBeginEditing()
{
    return _delegate == nullptr || _delegate->textFieldShouldBeginEditing(*this);
}

void UITextField::didBeginEditing()
{
    if (_delegate != nullptr)
    {
        // The delegate hears before the targets, here and when editing ends.
        _delegate->textFieldDidBeginEditing(*this);
    }
    sendActions(UIControlEventEditingDidBegin);
}

bool UITextField::shouldEndEditing()
{
    return _delegate == nullptr || _delegate->textFieldShouldEndEditing(*this);
}

void UITextField::didEndEditing()
{
    if (_delegate != nullptr)
    {
        _delegate->textFieldDidEndEditing(*this);
    }
    sendActions(UIControlEventEditingDidEnd);
}

bool UITextField::shouldChange(const NSRange& range, const std::u16string& replacement)
{
    return _delegate == nullptr ||
           _delegate->textFieldShouldChangeCharactersInRange(*this, range, replacement);
}

void UITextField::didChange()
{
    sendActions(UIControlEventEditingChanged);
}

bool UITextField::returnPressed()
{
    if (_delegate != nullptr)
    {
        _delegate->textFieldShouldReturn(*this);
    }
    // Return counts as taken whatever the delegate answers, so `insertText` stops before `replace`
    // and marked text stays as it was.
    return true;
}

bool UITextView::shouldBeginEditing()
{
    return _delegate == nullptr || _delegate->textViewShouldBeginEditing(*this);
}

bool UITextView::shouldEndEditing()
{
    return _delegate == nullptr || _delegate->textViewShouldEndEditing(*this);
}

bool UITextView::shouldChange(const NSRange& range, const std::u16string& replacement)
{
    return _delegate == nullptr || _delegate->textViewShouldChangeTextInRange(*this, range, replacement);
}

void UITextView::didChange()
{
    if (_delegate != nullptr)
    {
        _delegate->textViewDidChange(*this);
    }
    // Posted with or without a delegate, after it has been told, with this view as the
    // notification's object.
    NSNotificationCenter::defaultCenter().postNotificationName(UITextViewTextDidChangeNotification, this);
}
} // namespace oskit
