// The text input relay: inserted text and deletions to the keyboard's owner, keyboard
// notifications to every registered delegate.
#include "kite/core/events/TextInputDispatcher.h"

#include <algorithm>

namespace kite
{
// Relays the platform's text input to registered delegates. A delegate joins with addDelegate and
// may then take the keyboard through attachDelegateWithIME; inserted text and deletions go to that
// owner, keyboard notifications to the whole list. The list holds raw pointers, so a delegate has
// to call removeDelegate before it is destroyed.
TextInputDispatcher* TextInputDispatcher::getInstance()
{
    static TextInputDispatcher instance;
    return &instance;
}

void TextInputDispatcher::addDelegate(TextInputDelegate* delegate)
{
    // Null and duplicates are ignored, so a delegate gets each notification once.
    if (delegate && std::find(_delegates.begin(), _delegates.end(), delegate) == _delegates.end())
    {
        _delegates.push_back(delegate);
    }
}

void TextInputDispatcher::removeDelegate(TextInputDelegate* delegate)
{
    // Leaving also gives up the keyboard; otherwise the next text would go to a delegate that may
    // be gone.
    if (delegate == _currentDelegate)
    {
        _currentDelegate = nullptr;
    }
    _delegates.remove(delegate);
}

bool TextInputDispatcher::attachDelegateWithIME(TextInputDelegate* delegate)
{
    // Null passes this test and clears the owner. An unregistered delegate is refused and the
    // current owner keeps the keyboard. No delegate is told of the change.
    if (delegate && std::find(_delegates.begin(), _delegates.end(), delegate) == _delegates.end())
    {
        return false;
    }
    _currentDelegate = delegate;
    return true;
}

void TextInputDispatcher::dispatchInsertText(const char* text, size_t len)
{
    if (text == nullptr || len == 0 || _currentDelegate == nullptr)
    {
        return;
    }
    _currentDelegate->insertText(text, len);
}

void TextInputDispatcher::dispatchDeleteBackward()
{
    if (_currentDelegate)
    {
        _currentDelegate->deleteBackward();
    }
}

void TextInputDispatcher::notifyDelegates(KeyboardHandler handler, KeyboardNotificationInfo& info)
{
    // Walk a copy, and skip delegates removed by an earlier one: a delegate may leave (and be
    // destroyed) from inside its own handler.
    const std::list<TextInputDelegate*> delegates = _delegates;
    for (TextInputDelegate* delegate : delegates)
    {
        if (delegate && std::find(_delegates.begin(), _delegates.end(), delegate) != _delegates.end())
        {
            (delegate->*handler)(info);
        }
    }
}

void TextInputDispatcher::dispatchKeyboardWillShow(KeyboardNotificationInfo& info)
{
    notifyDelegates(&TextInputDelegate::keyboardWillShow, info);
}

void TextInputDispatcher::dispatchKeyboardDidShow(KeyboardNotificationInfo& info)
{
    notifyDelegates(&TextInputDelegate::keyboardDidShow, info);
}

void TextInputDispatcher::dispatchKeyboardWillHide(KeyboardNotificationInfo& info)
{
    notifyDelegates(&TextInputDelegate::keyboardWillHide, info);
}

void TextInputDispatcher::dispatchKeyboardDidHide(KeyboardNotificationInfo& info)
{
    notifyDelegates(&TextInputDelegate::keyboardDidHide, info);
}
} // namespace kite
