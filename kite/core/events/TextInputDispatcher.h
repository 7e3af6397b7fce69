// The relay between the platform's text input and the engine object that edits text.
#pragma once

#include "kite/core/math/Geometry.h"

#include <cstddef>
#include <list>

namespace kite
{
struct KeyboardNotificationInfo
{
    // The keyboard's frames at the start and end of its animation, in design units.
    Rect begin;
    Rect end;
    float duration = 0.0f;
};

class TextInputDelegate
{
public:
    virtual ~TextInputDelegate() = default;
    virtual void insertText(const char* text, size_t len) = 0;
    virtual void deleteBackward() = 0;
    virtual void keyboardWillShow(KeyboardNotificationInfo& /*info*/) {}
    virtual void keyboardDidShow(KeyboardNotificationInfo& /*info*/) {}
    virtual void keyboardWillHide(KeyboardNotificationInfo& /*info*/) {}
    virtual void keyboardDidHide(KeyboardNotificationInfo& /*info*/) {}
};

class TextInputDispatcher
{
public:
    static TextInputDispatcher* getInstance();

    // Text and deletions go to the delegate that holds the keyboard only.
    void dispatchInsertText(const char* text, size_t len);
    void dispatchDeleteBackward();
    // Keyboard notifications go to every registered delegate, in registration order.
    void dispatchKeyboardWillShow(KeyboardNotificationInfo& info);
    void dispatchKeyboardDidShow(KeyboardNotificationInfo& info);
    void dispatchKeyboardWillHide(KeyboardNotificationInfo& info);
    void dispatchKeyboardDidHide(KeyboardNotificationInfo& info);

    // For a text-editing node: registration and keyboard ownership. The list does not own delegates.
    void addDelegate(TextInputDelegate* delegate);
    void removeDelegate(TextInputDelegate* delegate);
    // Makes a registered delegate the keyboard's owner (null detaches); false when not registered.
    bool attachDelegateWithIME(TextInputDelegate* delegate);
    TextInputDelegate* getCurrentDelegate() const { return _currentDelegate; }

private:
    TextInputDispatcher() = default;

    using KeyboardHandler = void (TextInputDelegate::*)(KeyboardNotificationInfo&);
    void notifyDelegates(KeyboardHandler handler, KeyboardNotificationInfo& info);

    std::list<TextInputDelegate*> _delegates;
    TextInputDelegate* _currentDelegate = nullptr;
};
} // namespace kite
