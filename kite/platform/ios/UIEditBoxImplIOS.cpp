// The edit box's native inputs, their shared accessors, and the owner that answers their delegate calls.
#include "kite/platform/ios/UIEditBoxImplIOS.h"

#include "kite/director/Director.h"
#include "kite/core/GLView.h"
#include "kite/platform/ios/KTEAGLView.h"
#include "kite/widgets/EditBox.h"
#include "oskit/foundation/NSNotificationCenter.h"
#include "oskit/foundation/NSRunLoop.h"
#include "oskit/uikit/UIGraphics.h"

#include <cmath>

namespace kite
{
namespace
{
// Gives an edit box its native input, a single-line text field or a multi-line text view, each
// with its own placeholder. UIEditBoxImplIOS_objc owns one input at a time and replaces it when
// the input mode needs the other kind, carrying text, fonts and colours across through the ktui_
// functions. The input's delegate calls come back to that owner, which enforces the maximum length
// and reports the start of editing, text changes and the end of editing to the edit box. Callbacks
// that may run late check a shared alive flag, which the owner's destructor clears.
oskit::CGRect inset(const oskit::CGRect& bounds, double margin)
{
    return oskit::CGRectMake(bounds.origin.x + margin, bounds.origin.y + margin,
                             std::max(0.0, bounds.size.width - 2 * margin),
                             std::max(0.0, bounds.size.height - 2 * margin));
}

// Modes 2 and 5 share the decimal pad, and an unlisted mode gets the default keyboard. Mode 0 is
// handled by setInputMode before it gets here.
oskit::UIKeyboardType keyboardTypeForMode(int mode)
{
    switch (mode)
    {
    case 1:
        return oskit::UIKeyboardType::EmailAddress;
    case 2:
    case 5:
        return oskit::UIKeyboardType::DecimalPad;
    case 3:
        return oskit::UIKeyboardType::PhonePad;
    case 4:
        return oskit::UIKeyboardType::URL;
    default:
        return oskit::UIKeyboardType::Default;
    }
}

// Return types outside 1 to 5 fall back to the default key.
oskit::UIReturnKeyType returnKeyForType(int returnType)
{
    switch (returnType)
    {
    case 1:
        return oskit::UIReturnKeyType::Done;
    case 2:
        return oskit::UIReturnKeyType::Send;
    case 3:
        return oskit::UIReturnKeyType::Search;
    case 4:
        return oskit::UIReturnKeyType::Go;
    case 5:
        return oskit::UIReturnKeyType::Next;
    default:
        return oskit::UIReturnKeyType::Default;
    }
}

// True for the first half of a UTF-16 pair: U+1F600 is stored as D83D DE00, and D83D is the high
// one.
bool isHighSurrogate(char16_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}
} // namespace

// The margin around the text in view units: 5 design units scaled to pixels, then divided by the
// content scale. With a scale of 1.5 and a content scale of 2 it is 5 * 1.5 / 2 = 3.75. Without a
// director or GL view, or with a content scale that cannot be divided by, it is a plain 5.
double editBoxTextMargin()
{
    Director* director = Director::getInstanceIfExists();
    GLView* glView = director != nullptr ? director->getOpenGLView() : nullptr;
    if (glView == nullptr || glView->getContentScaleFactor() <= 0)
    {
        return 5;
    }
    return 5 * glView->getScaleX() / glView->getContentScaleFactor();
}

void KTUISingleLineTextField::setPlaceholderTextColor(std::optional<oskit::UIColor> color)
{
    // An empty colour is kept as such; drawPlaceholderInRect then uses light grey.
    _placeholderTextColor = color;
    setNeedsDisplay();
}

void KTUISingleLineTextField::setPlaceholderFont(std::shared_ptr<oskit::UIFont> font)
{
    _placeholderFont = std::move(font);
    setNeedsDisplay();
}

// Uses the same inset as editingRectForBounds, so the text keeps its place when editing starts. A
// margin of 5 turns a width of 100 into 90, and a width of 8 into 0 rather than -2.
oskit::CGRect KTUISingleLineTextField::textRectForBounds(const oskit::CGRect& bounds) const
{
    return inset(bounds, editBoxTextMargin());
}

oskit::CGRect KTUISingleLineTextField::editingRectForBounds(const oskit::CGRect& bounds) const
{
    return inset(bounds, editBoxTextMargin());
}

void KTUISingleLineTextField::drawPlaceholderInRect(const oskit::CGRect& rect)
{
    oskit::CGContext* context = oskit::UIGraphicsGetCurrentContext();
    if (context == nullptr || placeholder().empty())
    {
        return;
    }
    oskit::NSTextAttributes attributes;
    // Without a placeholder font of its own, the placeholder is drawn in the field's text font.
    const std::shared_ptr<oskit::UIFont> shownFont = _placeholderFont ? _placeholderFont : font();
    attributes.font = shownFont ? shownFont->ctFont() : nullptr;
    attributes.foregroundColor = _placeholderTextColor.value_or(oskit::UIColor::lightGrayColor()).cgColor;
    attributes.paragraphStyle.alignment = textAlignment();
    const auto string = oskit::NSAttributedString::initWithString(placeholder(), attributes);
    if (!string)
    {
        return;
    }
    const unsigned options =
        oskit::NSStringDrawingUsesLineFragmentOrigin | oskit::NSStringDrawingTruncatesLastVisibleLine;
    // Measured with the same options as the drawing below, so that the height used for centring
    // matches what is drawn.
    const double height = string->boundingRectWithSize({rect.size.width, 0}, options).size.height;
    // Centred down the rectangle.
    const double down = std::ceil(std::max(0.0, (rect.size.height - height) / 2));
    // The top moves down and the height shrinks by the same amount, so the bottom edge stays put.
    // For a height of 40 and text 17.5 high, down is ceil(11.25) = 12 and 28 remain.
    string->drawWithRect(
        *context,
        oskit::CGRectMake(rect.origin.x, rect.origin.y + down, rect.size.width, rect.size.height - down),
        options);
}

KTUIMultilineTextField::~KTUIMultilineTextField()
{
    // The observer's block holds a bare pointer to this view, so it must be gone before the view
    // is.
    oskit::NSNotificationCenter::defaultCenter().removeObserver(this);
}

void KTUIMultilineTextField::initWithFrame(const oskit::CGRect& frame)
{
    oskit::UITextView::initWithFrame(frame);
    // Follows the user's typing; text set by code is handled in setText.
    oskit::NSNotificationCenter::defaultCenter().addObserver(
        this, oskit::UITextViewTextDidChangeNotification, this,
        [this](const oskit::NSNotification&) { textChanged(); });
}

// Made on first use, so even asking for the placeholder through placeholder() creates the label
// and adds it as a subview. Font and width are taken from the view at that moment and do not
// follow later changes here.
const std::shared_ptr<oskit::UILabel>& KTUIMultilineTextField::placeHolderLabel()
{
    if (!_placeHolderLabel)
    {
        const double margin = editBoxTextMargin();
        _placeHolderLabel = std::make_shared<oskit::UILabel>();
        _placeHolderLabel->initWithFrame(
            oskit::CGRectMake(margin, margin, std::max(0.0, bounds().size.width - 2 * margin), 0));
        _placeHolderLabel->setLineBreakMode(oskit::NSLineBreakMode::ByWordWrapping);
        _placeHolderLabel->setNumberOfLines(0);
        _placeHolderLabel->setFont(font());
        _placeHolderLabel->setBackgroundColor(oskit::UIColor::clearColor());
        _placeHolderLabel->setTextColor(oskit::UIColor::lightGrayColor());
        // Starts invisible; textChanged and drawRect raise the alpha once there is a placeholder
        // over an empty text.
        _placeHolderLabel->setAlpha(0);
        addSubview(_placeHolderLabel);
    }
    return _placeHolderLabel;
}

void KTUIMultilineTextField::setPlaceholder(const std::string& placeholder)
{
    placeHolderLabel()->setText(placeholder);
    // The label is created with a height of 0, so it has to be fitted to its text to show at all.
    // Its alpha is left alone here.
    placeHolderLabel()->sizeToFit();
}

std::string KTUIMultilineTextField::placeholder()
{
    return placeHolderLabel()->text();
}

void KTUIMultilineTextField::setText(const std::string& utf8)
{
    oskit::UITextView::setText(utf8);
    // Called directly, so that the label follows text set by code without relying on the change
    // notification.
    textChanged();
}

void KTUIMultilineTextField::textChanged()
{
    if (placeholder().empty())
    {
        return;
    }
    // The fade's end state: the label shows only over an empty text.
    placeHolderLabel()->setAlpha(textUTF16().empty() ? 1 : 0);
}

void KTUIMultilineTextField::layoutSubviews()
{
    oskit::UITextView::layoutSubviews();
    if (!placeholder().empty())
    {
        // Keeps the label behind the view's other subviews after each layout.
        sendSubviewToBack(placeHolderLabel().get());
    }
}

void KTUIMultilineTextField::drawRect(const oskit::CGRect& rect)
{
    // Shows a placeholder that was set after the text, a case in which textChanged has not run
    // since.
    if (textUTF16().empty() && !placeholder().empty())
    {
        placeHolderLabel()->setAlpha(1);
    }
    oskit::UITextView::drawRect(rect);
}

oskit::CGRect KTUIMultilineTextField::textRectForBounds(const oskit::CGRect& bounds) const
{
    return inset(bounds, editBoxTextMargin());
}

oskit::CGRect KTUIMultilineTextField::editingRectForBounds(const oskit::CGRect& bounds) const
{
    return inset(bounds, editBoxTextMargin());
}

// The ktui_ functions let the owner treat both kinds of input alike. The shared properties go
// straight to the common base class; the placeholder ones, which it does not offer here, pick the
// concrete class with a cast.
std::string ktui_text(oskit::UIEditableTextView& input)
{
    return input.text();
}

void ktui_setText(oskit::UIEditableTextView& input, const std::string& text)
{
    input.setText(text);
}

std::optional<oskit::UIColor> ktui_textColor(oskit::UIEditableTextView& input)
{
    return input.textColor();
}

void ktui_setTextColor(oskit::UIEditableTextView& input, std::optional<oskit::UIColor> color)
{
    input.setTextColor(color);
}

std::shared_ptr<oskit::UIFont> ktui_font(oskit::UIEditableTextView& input)
{
    return input.font();
}

void ktui_setFont(oskit::UIEditableTextView& input, std::shared_ptr<oskit::UIFont> font)
{
    input.setFont(std::move(font));
}

oskit::NSTextAlignment ktui_alignment(oskit::UIEditableTextView& input)
{
    return input.textAlignment();
}

void ktui_setTextHorizontalAlignment(oskit::UIEditableTextView& input, oskit::NSTextAlignment alignment)
{
    input.setTextAlignment(alignment);
}

bool ktui_secureTextEntry(oskit::UIEditableTextView& input)
{
    return input.isSecureTextEntry();
}

void ktui_setSecureTextEntry(oskit::UIEditableTextView& input, bool secure)
{
    input.setSecureTextEntry(secure);
}

// Empty only for an input that is neither a text field nor this document's multi-line view; an
// unset placeholder on a known kind is reported as that input's own string.
std::optional<std::string> ktui_placeholder(oskit::UIEditableTextView& input)
{
    if (auto* field = dynamic_cast<oskit::UITextField*>(&input))
    {
        return field->placeholder();
    }
    if (auto* view = dynamic_cast<KTUIMultilineTextField*>(&input))
    {
        return view->placeholder();
    }
    return std::nullopt;
}

// An input of any other kind is left unchanged, without an error.
void ktui_setPlaceholder(oskit::UIEditableTextView& input, const std::string& placeholder)
{
    if (auto* field = dynamic_cast<oskit::UITextField*>(&input))
    {
        field->setPlaceholder(placeholder);
    }
    else if (auto* view = dynamic_cast<KTUIMultilineTextField*>(&input))
    {
        view->setPlaceholder(placeholder);
    }
}

// For a single-line field this may be empty even though light grey is drawn, as the fallback is
// applied while drawing.
std::optional<oskit::UIColor> ktui_placeholderTextColor(oskit::UIEditableTextView& input)
{
    if (auto* field = dynamic_cast<KTUISingleLineTextField*>(&input))
    {
        return field->placeholderTextColor();
    }
    if (auto* view = dynamic_cast<KTUIMultilineTextField*>(&input))
    {
        return view->placeHolderLabel()->textColor();
    }
    return std::nullopt;
}

void ktui_setPlaceholderTextColor(oskit::UIEditableTextView& input, std::optional<oskit::UIColor> color)
{
    if (auto* field = dynamic_cast<KTUISingleLineTextField*>(&input))
    {
        field->setPlaceholderTextColor(color);
    }
    else if (auto* view = dynamic_cast<KTUIMultilineTextField*>(&input))
    {
        // The label needs a real colour, so an empty one becomes light grey here, matching what
        // the single-line field draws.
        view->placeHolderLabel()->setTextColor(color.value_or(oskit::UIColor::lightGrayColor()));
    }
}

std::shared_ptr<oskit::UIFont> ktui_placeholderFont(oskit::UIEditableTextView& input)
{
    if (auto* field = dynamic_cast<KTUISingleLineTextField*>(&input))
    {
        return field->placeholderFont();
    }
    if (auto* view = dynamic_cast<KTUIMultilineTextField*>(&input))
    {
        return view->placeHolderLabel()->font();
    }
    return nullptr;
}

// The single-line field accepts null and falls back to its text font when drawing; the multi-line
// view hands the font straight to its label.
void ktui_setPlaceholderFont(oskit::UIEditableTextView& input, std::shared_ptr<oskit::UIFont> font)
{
    if (auto* field = dynamic_cast<KTUISingleLineTextField*>(&input))
    {
        field->setPlaceholderFont(std::move(font));
    }
    else if (auto* view = dynamic_cast<KTUIMultilineTextField*>(&input))
    {
        view->placeHolderLabel()->setFont(std::move(font));
    }
}

// Starts with a multi-line input, so the setters that use _textInput without a check have one from
// the start. The frame is stored first because the input is built from it.
UIEditBoxImplIOS_objc::UIEditBoxImplIOS_objc(const oskit::CGRect& frame, ui::EditBoxImpl* editBox)
    : _editBox(editBox), _frameRect(frame)
{
    createMultiLineTextField();
}

UIEditBoxImplIOS_objc::~UIEditBoxImplIOS_objc()
{
    *_alive = false;
    // The flag is cleared before this, so a queued block or a late editing event finds the owner
    // gone. Passing null skips the set-up half and only detaches the old input.
    setTextInput(nullptr);
}

// Makes `input` the current one: it is set up from the old input's values, the old one is taken
// down, and the remembered flag and return type are applied. The new input starts hidden whatever
// the old one's state, until setVisible shows it.
void UIEditBoxImplIOS_objc::setTextInput(std::shared_ptr<oskit::UIEditableTextView> input)
{
    // Setting the current input again must not run the teardown below on it.
    if (input == _textInput)
    {
        return;
    }
    if (input)
    {
        input->setBackgroundColor(oskit::UIColor::clearColor());
        input->setHidden(true);
        input->setReturnKeyType(oskit::UIReturnKeyType::Default);
        if (auto* field = dynamic_cast<oskit::UITextField*>(input.get()))
        {
            field->setDelegate(this);
        }
        else if (auto* view = dynamic_cast<oskit::UITextView*>(input.get()))
        {
            view->setDelegate(this);
        }
        // Null for the very first input, which then gets white text, an empty text and
        // placeholder, and a system font.
        oskit::UIEditableTextView* current = _textInput.get();
        const std::optional<oskit::UIColor> color = current ? ktui_textColor(*current) : std::nullopt;
        ktui_setTextColor(*input, color.value_or(oskit::UIColor::whiteColor()));
        ktui_setText(*input, current ? ktui_text(*current) : std::string());
        ktui_setPlaceholder(*input, current ? ktui_placeholder(*current).value_or("") : std::string());
        std::shared_ptr<oskit::UIFont> font = current ? ktui_font(*current) : nullptr;
        if (!font)
        {
            // Two thirds of the frame's height: a box 30 high gets a 20 point font.
            font = oskit::UIFont::systemFontOfSize(_frameRect.size.height * 2 / 3);
        }
        ktui_setFont(*input, font);
        std::shared_ptr<oskit::UIFont> placeholderFont = current ? ktui_placeholderFont(*current) : nullptr;
        // Read after the text font has been set, so an input without a placeholder font to inherit
        // uses the font it has just been given.
        ktui_setPlaceholderFont(*input, placeholderFont ? placeholderFont : ktui_font(*input));
        const std::optional<oskit::UIColor> placeholderColor =
            current ? ktui_placeholderTextColor(*current) : std::nullopt;
        ktui_setPlaceholderTextColor(*input, placeholderColor.value_or(oskit::UIColor::lightGrayColor()));
    }
    if (_textInput)
    {
        // The local pointer keeps the old input alive through its removal, while _textInput is
        // already empty.
        const std::shared_ptr<oskit::UIEditableTextView> old = std::move(_textInput);
        _textInput.reset();
        // The delegate is still set at this point, so the end-of-editing calls can reach this
        // owner; it is detached only afterwards.
        old->resignFirstResponder();
        old->removeFromSuperview();
        if (auto* field = dynamic_cast<oskit::UITextField*>(old.get()))
        {
            field->setDelegate(nullptr);
        }
        else if (auto* view = dynamic_cast<oskit::UITextView*>(old.get()))
        {
            view->setDelegate(nullptr);
        }
    }
    _textInput = std::move(input);
    if (_textInput)
    {
        // Both calls write to _textInput, so they come after the assignment. They replay settings
        // made on an earlier input, which the copying above does not cover.
        setInputFlag(_dataInputMode);
        setReturnType(_keyboardReturnType);
    }
}

void UIEditBoxImplIOS_objc::createSingleLineTextField()
{
    auto field = std::make_shared<KTUISingleLineTextField>();
    field->initWithFrame(_frameRect);
    field->setContentVerticalAlignment(0);
    field->setBorderStyle(0);
    // The field is shared and may outlive this owner, so its handler checks the flag before
    // touching `this`. The text view needs no such handler, as it reports changes through
    // textViewDidChange.
    std::weak_ptr<bool> alive = _alive;
    field->addTarget(oskit::UIControlEventEditingChanged,
                     [this, alive](oskit::UITextField& changed)
                     {
                         if (auto owner = alive.lock(); owner && *owner)
                         {
                             textChanged(changed);
                         }
                     });
    setTextInput(field);
}

void UIEditBoxImplIOS_objc::createMultiLineTextField()
{
    auto view = std::make_shared<KTUIMultilineTextField>();
    view->initWithFrame(_frameRect);
    setTextInput(view);
}

// Mode 0 is multi-line and every other mode single-line. The input is rebuilt only when its kind
// has to change, so going from mode 1 to mode 3 just switches the keyboard, while going from 0 to
// 1 makes a new field that takes over the text.
void UIEditBoxImplIOS_objc::setInputMode(int mode)
{
    if (mode == 0)
    {
        if (dynamic_cast<oskit::UITextView*>(_textInput.get()) == nullptr)
        {
            createMultiLineTextField();
        }
        _textInput->setKeyboardType(oskit::UIKeyboardType::Default);
        return;
    }
    if (dynamic_cast<oskit::UITextField*>(_textInput.get()) == nullptr)
    {
        createSingleLineTextField();
    }
    // Set after a possible rebuild, because setTextInput does not carry the keyboard type over.
    setKeyboardType(keyboardTypeForMode(mode));
}

void UIEditBoxImplIOS_objc::setKeyboardType(oskit::UIKeyboardType type)
{
    _textInput->setKeyboardType(type);
}

void UIEditBoxImplIOS_objc::setFont(std::shared_ptr<oskit::UIFont> font)
{
    ktui_setFont(*_textInput, std::move(font));
}

void UIEditBoxImplIOS_objc::setTextColor(const oskit::UIColor& color)
{
    ktui_setTextColor(*_textInput, color);
}

void UIEditBoxImplIOS_objc::setPlaceholderFont(std::shared_ptr<oskit::UIFont> font)
{
    ktui_setPlaceholderFont(*_textInput, std::move(font));
}

void UIEditBoxImplIOS_objc::setPlaceholderTextColor(const oskit::UIColor& color)
{
    ktui_setPlaceholderTextColor(*_textInput, color);
}

void UIEditBoxImplIOS_objc::setPlaceHolder(const std::string& text)
{
    ktui_setPlaceholder(*_textInput, text);
}

void UIEditBoxImplIOS_objc::setText(const std::string& text)
{
    ktui_setText(*_textInput, text);
}

void UIEditBoxImplIOS_objc::setTextHorizontalAlignment(oskit::NSTextAlignment alignment)
{
    ktui_setTextHorizontalAlignment(*_textInput, alignment);
}

void UIEditBoxImplIOS_objc::setInputFlag(int flag)
{
    // Remembered so that setTextInput can apply it to a replacement input. Each case sets a single
    // property and leaves the others as they are; an unknown flag changes nothing on the input.
    _dataInputMode = flag;
    switch (flag)
    {
    case 0:
        _textInput->setSecureTextEntry(true);
        break;
    case 1:
        _textInput->setAutocorrectionType(1);
        break;
    case 2:
        _textInput->setAutocapitalizationType(1);
        break;
    case 3:
        _textInput->setAutocapitalizationType(2);
        break;
    case 4:
        _textInput->setAutocapitalizationType(3);
        break;
    case 5:
        _textInput->setAutocapitalizationType(0);
        break;
    default:
        break;
    }
}

void UIEditBoxImplIOS_objc::setReturnType(int returnType)
{
    // Remembered for a replacement input, and read by getEndAction to tell what the Return key
    // meant.
    _keyboardReturnType = returnType;
    _textInput->setReturnKeyType(returnKeyForType(returnType));
}

std::string UIEditBoxImplIOS_objc::text() const
{
    return _textInput ? _textInput->text() : std::string();
}

std::string UIEditBoxImplIOS_objc::getDefaultFontName() const
{
    return _textInput && _textInput->font() ? _textInput->font()->fontName() : std::string();
}

void UIEditBoxImplIOS_objc::setVisible(bool visible)
{
    _textInput->setHidden(!visible);
}

// Tells the edit box how editing ended. Without a Return press it is 0; with one, return type 5
// gives 1, types 2, 3 and 4 give 3, and the rest give 0.
int UIEditBoxImplIOS_objc::getEndAction() const
{
    if (!_returnPressed)
    {
        return 0;
    }
    switch (_keyboardReturnType)
    {
    case 5:
        return 1;
    case 2:
    case 3:
    case 4:
        return 3;
    default:
        return 0;
    }
}

void UIEditBoxImplIOS_objc::updateFrame(const oskit::CGRect& rect)
{
    _textInput->setFrame(rect);
}

void UIEditBoxImplIOS_objc::openKeyboard()
{
    if (KTEAGLView* view = KTEAGLView::current())
    {
        // The input has to be in the view hierarchy before it can become first responder, so it is
        // added first.
        view->addSubview(_textInput);
    }
    _textInput->becomeFirstResponder();
}

void UIEditBoxImplIOS_objc::closeKeyboard()
{
    // Resigning calls back into the delegate and the edit box, which may replace _textInput; the
    // local copy makes sure the same input is resigned and removed.
    const std::shared_ptr<oskit::UIEditableTextView> input = _textInput;
    input->resignFirstResponder();
    input->removeFromSuperview();
}

void UIEditBoxImplIOS_objc::doAnimationWhenKeyboardMoveWithDuration(float duration, float distance)
{
    if (KTEAGLView* view = KTEAGLView::current())
    {
        view->doAnimationWhenKeyboardMoveWithDuration(duration, distance);
    }
}

void UIEditBoxImplIOS_objc::animationSelector()
{
    if (KTEAGLView* view = KTEAGLView::current())
    {
        view->doAnimationWhenAnotherEditBeClicked();
    }
}

bool UIEditBoxImplIOS_objc::beginEditing()
{
    _editState = true;
    // Clears a Return press left from the previous session, which would otherwise give this one
    // the wrong end action.
    _returnPressed = false;
    KTEAGLView* view = KTEAGLView::current();
    if (view != nullptr && view->isKeyboardShown())
    {
        // After this turn of the run loop, when the new input holds the keyboard.
        std::weak_ptr<bool> alive = _alive;
        // When the keyboard is already up, the last will-show notification is posted again for the
        // new input. The block may run after this owner is gone, hence the weak flag.
        oskit::NSRunLoop::mainRunLoop()->performBlock(
            [this, alive]
            {
                if (auto owner = alive.lock(); owner && *owner)
                {
                    animationSelector();
                }
            });
    }
    if (_editBox != nullptr)
    {
        _editBox->onEditingBegan();
    }
    return true;
}

bool UIEditBoxImplIOS_objc::textFieldShouldBeginEditing(oskit::UITextField&)
{
    return beginEditing();
}

bool UIEditBoxImplIOS_objc::textViewShouldBeginEditing(oskit::UITextView&)
{
    return beginEditing();
}

bool UIEditBoxImplIOS_objc::textFieldShouldReturn(oskit::UITextField& field)
{
    if (&field == _textInput.get())
    {
        // Set before resigning, because resigning leads to textFieldShouldEndEditing, which reads
        // it through getEndAction.
        _returnPressed = true;
        field.resignFirstResponder();
    }
    // The Return key is handled in full here, so the field's default action is declined.
    return false;
}

bool UIEditBoxImplIOS_objc::textFieldShouldEndEditing(oskit::UITextField& field)
{
    _editState = false;
    if (_editBox != nullptr)
    {
        // Takes the text from the field passed in, as _textInput is already empty when the input
        // is being replaced.
        _editBox->onEditingEnded(ktui_text(field), getEndAction());
    }
    return true;
}

bool UIEditBoxImplIOS_objc::textViewShouldEndEditing(oskit::UITextView& view)
{
    _editState = false;
    if (_editBox != nullptr)
    {
        _editBox->onWillEndEditing();
        // Only a text field records a Return press and beginEditing clears it, so a text view's
        // session ends with action 0.
        _editBox->onEditingEnded(ktui_text(view), getEndAction());
    }
    return true;
}

// Decides whether an edit fits the maximum length, counted in UTF-16 units, so an emoji outside
// the basic plane counts as 2. A negative maximum, or no edit box, means no limit.
bool UIEditBoxImplIOS_objc::shouldChange(oskit::UIEditableTextView& input, const oskit::NSRange& range,
                                         const std::u16string& replacement) const
{
    const int maxLength = _editBox != nullptr ? _editBox->getMaxLength() : -1;
    if (maxLength < 0)
    {
        return true;
    }
    const std::size_t length = input.textUTF16().size();
    // Refuses a range that runs past the text; it also keeps the unsigned subtraction below from
    // wrapping round.
    if (range.location + range.length > length)
    {
        return false;
    }
    // With a maximum of 10 and 9 units present, replacing 2 by 3 gives 9 - 2 + 3 = 10 and is
    // allowed; replacing them by 4 gives 11 and is refused.
    return length - range.length + replacement.size() <= static_cast<std::size_t>(maxLength);
}

bool UIEditBoxImplIOS_objc::textFieldShouldChangeCharactersInRange(oskit::UITextField& field,
                                                                   const oskit::NSRange& range,
                                                                   const std::u16string& replacement)
{
    return shouldChange(field, range, replacement);
}

bool UIEditBoxImplIOS_objc::textViewShouldChangeTextInRange(oskit::UITextView& view,
                                                            const oskit::NSRange& range,
                                                            const std::u16string& replacement)
{
    return shouldChange(view, range, replacement);
}

// Runs after a change: trims text that is still over the maximum, such as a committed composition,
// and then reports the result to the edit box.
void UIEditBoxImplIOS_objc::textChanged(oskit::UIEditableTextView& input)
{
    // An input method's composition is not text yet.
    if (input.markedTextRange())
    {
        return;
    }
    const int maxLength = _editBox != nullptr ? _editBox->getMaxLength() : -1;
    const std::u16string& text = input.textUTF16();
    if (maxLength >= 0 && text.size() > static_cast<std::size_t>(maxLength))
    {
        std::size_t cut = static_cast<std::size_t>(maxLength);
        // Never between the two halves of a character outside the basic plane (an emoji): the text
        // handed on must stay valid.
        if (cut > 0 && isHighSurrogate(text[cut - 1]))
        {
            --cut;
        }
        ktui_setText(input, oskit::NSStringUTF8FromUTF16(text.substr(0, cut)));
    }
    if (_editBox != nullptr)
    {
        // Read again from the input, so the edit box gets the trimmed text.
        _editBox->onTextChanged(ktui_text(input));
    }
}

void UIEditBoxImplIOS_objc::textViewDidChange(oskit::UITextView& view)
{
    textChanged(view);
}
} // namespace kite
