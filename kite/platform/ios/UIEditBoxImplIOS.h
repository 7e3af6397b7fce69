// The native half of the edit box: a one-line text field or a several-line text view floating over the
// GL view while the user types, its editing events turned into the engine-side edit box's, and the
// maximum length enforced.
#pragma once

#include "oskit/uikit/UILabel.h"
#include "oskit/uikit/UITextField.h"

#include <memory>
#include <optional>
#include <string>

namespace kite
{
namespace ui
{
class EditBoxImpl;
}

// The inset of the text on every side, in points: 5 design units at the GL view's scale.
double editBoxTextMargin();

// The one-line input, with a placeholder colour and font of its own.
class KTUISingleLineTextField : public oskit::UITextField
{
public:
    const std::optional<oskit::UIColor>& placeholderTextColor() const { return _placeholderTextColor; }
    void setPlaceholderTextColor(std::optional<oskit::UIColor> color);
    const std::shared_ptr<oskit::UIFont>& placeholderFont() const { return _placeholderFont; }
    void setPlaceholderFont(std::shared_ptr<oskit::UIFont> font);

    oskit::CGRect textRectForBounds(const oskit::CGRect& bounds) const override;
    oskit::CGRect editingRectForBounds(const oskit::CGRect& bounds) const override;

protected:
    void drawPlaceholderInRect(const oskit::CGRect& rect) override;

private:
    std::optional<oskit::UIColor> _placeholderTextColor;
    std::shared_ptr<oskit::UIFont> _placeholderFont;
};

// The several-line input, whose placeholder is a label shown while the text is empty.
class KTUIMultilineTextField : public oskit::UITextView
{
public:
    ~KTUIMultilineTextField() override;
    void initWithFrame(const oskit::CGRect& frame) override;

    // Made on first use.
    const std::shared_ptr<oskit::UILabel>& placeHolderLabel();
    void setPlaceholder(const std::string& placeholder);
    std::string placeholder();
    void setText(const std::string& utf8) override;
    void textChanged();

    void layoutSubviews() override;
    void drawRect(const oskit::CGRect& rect) override;
    oskit::CGRect textRectForBounds(const oskit::CGRect& bounds) const override;
    oskit::CGRect editingRectForBounds(const oskit::CGRect& bounds) const override;

private:
    std::shared_ptr<oskit::UILabel> _placeHolderLabel;
};

// One set of accessors over either input.
std::string ktui_text(oskit::UIEditableTextView& input);
void ktui_setText(oskit::UIEditableTextView& input, const std::string& text);
std::optional<oskit::UIColor> ktui_textColor(oskit::UIEditableTextView& input);
void ktui_setTextColor(oskit::UIEditableTextView& input, std::optional<oskit::UIColor> color);
std::shared_ptr<oskit::UIFont> ktui_font(oskit::UIEditableTextView& input);
void ktui_setFont(oskit::UIEditableTextView& input, std::shared_ptr<oskit::UIFont> font);
oskit::NSTextAlignment ktui_alignment(oskit::UIEditableTextView& input);
void ktui_setTextHorizontalAlignment(oskit::UIEditableTextView& input, oskit::NSTextAlignment alignment);
bool ktui_secureTextEntry(oskit::UIEditableTextView& input);
void ktui_setSecureTextEntry(oskit::UIEditableTextView& input, bool secure);
std::optional<std::string> ktui_placeholder(oskit::UIEditableTextView& input);
void ktui_setPlaceholder(oskit::UIEditableTextView& input, const std::string& placeholder);
std::optional<oskit::UIColor> ktui_placeholderTextColor(oskit::UIEditableTextView& input);
void ktui_setPlaceholderTextColor(oskit::UIEditableTextView& input, std::optional<oskit::UIColor> color);
std::shared_ptr<oskit::UIFont> ktui_placeholderFont(oskit::UIEditableTextView& input);
void ktui_setPlaceholderFont(oskit::UIEditableTextView& input, std::shared_ptr<oskit::UIFont> font);

// Owns the native input and answers its delegate calls for the engine-side edit box.
class UIEditBoxImplIOS_objc : public oskit::UITextFieldDelegate, public oskit::UITextViewDelegate
{
public:
    UIEditBoxImplIOS_objc(const oskit::CGRect& frame, ui::EditBoxImpl* editBox);
    ~UIEditBoxImplIOS_objc() override;
    UIEditBoxImplIOS_objc(const UIEditBoxImplIOS_objc&) = delete;
    UIEditBoxImplIOS_objc& operator=(const UIEditBoxImplIOS_objc&) = delete;

    const std::shared_ptr<oskit::UIEditableTextView>& textInput() const { return _textInput; }
    void setTextInput(std::shared_ptr<oskit::UIEditableTextView> input);
    ui::EditBoxImpl* editBox() const { return _editBox; }
    const oskit::CGRect& frameRect() const { return _frameRect; }
    int dataInputMode() const { return _dataInputMode; }
    int keyboardReturnType() const { return _keyboardReturnType; }
    bool isEditState() const { return _editState; }
    bool returnPressed() const { return _returnPressed; }

    void createSingleLineTextField();
    void createMultiLineTextField();
    void setInputMode(int mode);
    void setKeyboardType(oskit::UIKeyboardType type);
    void setFont(std::shared_ptr<oskit::UIFont> font);
    void setTextColor(const oskit::UIColor& color);
    void setPlaceholderFont(std::shared_ptr<oskit::UIFont> font);
    void setPlaceholderTextColor(const oskit::UIColor& color);
    void setPlaceHolder(const std::string& text);
    void setText(const std::string& text);
    void setTextHorizontalAlignment(oskit::NSTextAlignment alignment);
    void setInputFlag(int flag);
    void setReturnType(int returnType);
    std::string text() const;
    std::string getDefaultFontName() const;
    void setVisible(bool visible);
    int getEndAction() const;
    void updateFrame(const oskit::CGRect& rect);
    void openKeyboard();
    void closeKeyboard();
    void doAnimationWhenKeyboardMoveWithDuration(float duration, float distance);
    void animationSelector();

    // UITextFieldDelegate
    bool textFieldShouldBeginEditing(oskit::UITextField& field) override;
    bool textFieldShouldEndEditing(oskit::UITextField& field) override;
    bool textFieldShouldChangeCharactersInRange(oskit::UITextField& field, const oskit::NSRange& range,
                                                const std::u16string& replacement) override;
    bool textFieldShouldReturn(oskit::UITextField& field) override;
    // The editing-changed action of the one-line input.
    void textChanged(oskit::UIEditableTextView& input);

    // UITextViewDelegate
    bool textViewShouldBeginEditing(oskit::UITextView& view) override;
    bool textViewShouldEndEditing(oskit::UITextView& view) override;
    bool textViewShouldChangeTextInRange(oskit::UITextView& view, const oskit::NSRange& range,
                                         const std::u16string& replacement) override;
    void textViewDidChange(oskit::UITextView& view) override;

private:
    bool beginEditing();
    bool shouldChange(oskit::UIEditableTextView& input, const oskit::NSRange& range,
                      const std::u16string& replacement) const;

    bool _editState = false;
    bool _returnPressed = false;
    int _dataInputMode = 5;
    int _keyboardReturnType = 0;
    std::shared_ptr<oskit::UIEditableTextView> _textInput;
    ui::EditBoxImpl* _editBox = nullptr;
    oskit::CGRect _frameRect;
    // Scheduled work holds this, so an owner gone before it runs is noticed.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};
} // namespace kite
