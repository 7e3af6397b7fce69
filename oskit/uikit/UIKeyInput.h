// Key input: what a responder that takes typed text answers. While such a responder is first responder
// the backend's text input is on and the keyboard is up; typed text, an input method's marked text and
// the editing keys come to it.
#pragma once

#include <string>

namespace oskit
{
class UIKeyInput
{
public:
    virtual ~UIKeyInput() = default;
    virtual bool hasText() const = 0;
    virtual void insertText(const std::string& utf8) = 0;
    virtual void deleteBackward() = 0;
    // The input method's provisional text; empty drops it.
    virtual void setMarkedText(const std::string& utf8) = 0;
    // Commits the marked text as typed.
    virtual void unmarkText() = 0;
};
} // namespace oskit
