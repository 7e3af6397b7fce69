// Editable text views: the one-line text field and the several-line text view. Their text is UTF-16, as
// the platform's strings are; an input method's provisional (marked) text is part of it until committed.
// Every change asks the delegate first; a text field then sends its editing-changed actions, a text view
// tells its delegate and posts the did-change notification. A text field shows its placeholder while
// empty; Return asks its delegate instead of typing a line break.
#pragma once

#include "oskit/coretext/NSAttributedString.h"
#include "oskit/uikit/UIFont.h"
#include "oskit/uikit/UIKeyInput.h"
#include "oskit/uikit/UIView.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace oskit
{
struct NSRange
{
    std::size_t location = 0;
    std::size_t length = 0;
};

// UTF-8 and UTF-16; malformed input becomes U+FFFD, so a lone surrogate never yields invalid UTF-8.
std::u16string NSStringUTF16FromUTF8(const std::string& utf8);
std::string NSStringUTF8FromUTF16(const std::u16string& utf16);

enum class UIKeyboardType
{
    Default = 0,
    URL = 3,
    NumberPad = 4,
    PhonePad = 5,
    EmailAddress = 7,
    DecimalPad = 8,
};

enum class UIReturnKeyType
{
    Default = 0,
    Go = 1,
    Next = 4,
    Search = 6,
    Send = 7,
    Done = 9,
};

extern const std::string UITextViewTextDidChangeNotification;

// Shared by the text field and the text view: text, marked text, looks, input traits, editing.
class UIEditableTextView : public UIView, public UIKeyInput
{
public:
    UIEditableTextView();

    const std::u16string& textUTF16() const { return _text; }
    std::string text() const { return NSStringUTF8FromUTF16(_text); }
    // Sets the text as the program does: no delegate is asked and nothing is sent.
    virtual void setText(const std::string& utf8);
    // The marked text's range in the text while an input method composes.
    const std::optional<NSRange>& markedTextRange() const { return _marked; }

    const std::shared_ptr<UIFont>& font() const { return _font; }
    virtual void setFont(std::shared_ptr<UIFont> font);
    const std::optional<UIColor>& textColor() const { return _textColor; }
    void setTextColor(std::optional<UIColor> color);
    NSTextAlignment textAlignment() const { return _alignment; }
    void setTextAlignment(NSTextAlignment alignment);

    bool isSecureTextEntry() const { return _secure; }
    void setSecureTextEntry(bool secure);
    UIKeyboardType keyboardType() const { return _keyboardType; }
    void setKeyboardType(UIKeyboardType type) { _keyboardType = type; }
    UIReturnKeyType returnKeyType() const { return _returnKeyType; }
    void setReturnKeyType(UIReturnKeyType type) { _returnKeyType = type; }
    int autocorrectionType() const { return _autocorrectionType; }
    void setAutocorrectionType(int type) { _autocorrectionType = type; }
    int autocapitalizationType() const { return _autocapitalizationType; }
    void setAutocapitalizationType(int type) { _autocapitalizationType = type; }

    // UIView
    bool canBecomeFirstResponder() const override { return true; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    void drawRect(const CGRect& rect) override;

    // UIKeyInput
    bool hasText() const override { return !_text.empty(); }
    void insertText(const std::string& utf8) override;
    void deleteBackward() override;
    void setMarkedText(const std::string& utf8) override;
    void unmarkText() override;

    // Where the text is laid out within the bounds.
    virtual CGRect textRectForBounds(const CGRect& bounds) const { return bounds; }
    virtual CGRect editingRectForBounds(const CGRect& bounds) const { return textRectForBounds(bounds); }

protected:
    virtual bool isSingleLine() const = 0;
    virtual bool shouldBeginEditing() { return true; }
    virtual void didBeginEditing() {}
    virtual bool shouldEndEditing() { return true; }
    virtual void didEndEditing() {}
    virtual bool shouldChange(const NSRange& /*range*/, const std::u16string& /*replacement*/)
    {
        return true;
    }
    virtual void didChange() {}
    // True when Return is taken by something other than typing a line break.
    virtual bool returnPressed() { return false; }
    // Draws the placeholder while the text is empty (nothing by default).
    virtual void drawPlaceholderInRect(const CGRect& /*rect*/) {}

    NSAttributedString displayString(const std::u16string& text, const std::shared_ptr<UIFont>& font,
                                     const UIColor& color) const;

private:
    // Replaces `range` by `replacement` when the delegate agrees; the result is marked text or not.
    bool replace(const NSRange& range, const std::u16string& replacement, bool asMarked);

    std::u16string _text;
    std::optional<NSRange> _marked;
    std::shared_ptr<UIFont> _font;
    std::optional<UIColor> _textColor;
    NSTextAlignment _alignment = NSTextAlignment::Left;
    bool _secure = false;
    UIKeyboardType _keyboardType = UIKeyboardType::Default;
    UIReturnKeyType _returnKeyType = UIReturnKeyType::Default;
    int _autocorrectionType = 0;
    int _autocapitalizationType = 2;
    bool _editing = false;
};

class UITextField;

class UITextFieldDelegate
{
public:
    virtual ~UITextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(UITextField& /*field*/) { return true; }
    virtual void textFieldDidBeginEditing(UITextField& /*field*/) {}
    virtual bool textFieldShouldEndEditing(UITextField& /*field*/) { return true; }
    virtual void textFieldDidEndEditing(UITextField& /*field*/) {}
    virtual bool textFieldShouldChangeCharactersInRange(UITextField& /*field*/, const NSRange& /*range*/,
                                                        const std::u16string& /*replacement*/)
    {
        return true;
    }
    virtual bool textFieldShouldReturn(UITextField& /*field*/) { return true; }
};

// Control events a text field sends to its targets.
enum UIControlEvents : unsigned
{
    UIControlEventEditingDidBegin = 1u << 16,
    UIControlEventEditingChanged = 1u << 17,
    UIControlEventEditingDidEnd = 1u << 18,
};

class UITextField : public UIEditableTextView
{
public:
    UITextFieldDelegate* delegate() const { return _delegate; }
    // Not retained.
    void setDelegate(UITextFieldDelegate* delegate) { _delegate = delegate; }
    void addTarget(unsigned events, std::function<void(UITextField&)> action);

    const std::string& placeholder() const { return _placeholder; }
    void setPlaceholder(const std::string& placeholder);
    // 0 centre, 1 top, 2 bottom.
    int contentVerticalAlignment() const { return _verticalAlignment; }
    void setContentVerticalAlignment(int alignment) { _verticalAlignment = alignment; }
    int borderStyle() const { return _borderStyle; }
    void setBorderStyle(int style) { _borderStyle = style; }

    void drawRect(const CGRect& rect) override;

protected:
    bool isSingleLine() const override { return true; }
    bool shouldBeginEditing() override;
    void didBeginEditing() override;
    bool shouldEndEditing() override;
    void didEndEditing() override;
    bool shouldChange(const NSRange& range, const std::u16string& replacement) override;
    void didChange() override;
    bool returnPressed() override;
    // Light grey in the field's font.
    void drawPlaceholderInRect(const CGRect& rect) override;
    void sendActions(unsigned events);

private:
    UITextFieldDelegate* _delegate = nullptr;
    std::vector<std::pair<unsigned, std::function<void(UITextField&)>>> _targets;
    std::string _placeholder;
    int _verticalAlignment = 0;
    int _borderStyle = 0;
};

class UITextView;

class UITextViewDelegate
{
public:
    virtual ~UITextViewDelegate() = default;
    virtual bool textViewShouldBeginEditing(UITextView& /*view*/) { return true; }
    virtual bool textViewShouldEndEditing(UITextView& /*view*/) { return true; }
    virtual bool textViewShouldChangeTextInRange(UITextView& /*view*/, const NSRange& /*range*/,
                                                 const std::u16string& /*replacement*/)
    {
        return true;
    }
    virtual void textViewDidChange(UITextView& /*view*/) {}
};

class UITextView : public UIEditableTextView
{
public:
    UITextViewDelegate* delegate() const { return _delegate; }
    void setDelegate(UITextViewDelegate* delegate) { _delegate = delegate; }

protected:
    bool isSingleLine() const override { return false; }
    bool shouldBeginEditing() override;
    bool shouldEndEditing() override;
    bool shouldChange(const NSRange& range, const std::u16string& replacement) override;
    void didChange() override;

private:
    UITextViewDelegate* _delegate = nullptr;
};
} // namespace oskit
