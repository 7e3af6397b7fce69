// The general pasteboard: text copied in the program for pasting in another. It is the backend's
// clipboard (the desktop's own, or memory headless).
#pragma once

#include <optional>
#include <string>

namespace oskit
{
class UIPasteboard
{
public:
    static UIPasteboard& generalPasteboard();
    // The text on the pasteboard; none when it holds no text.
    std::optional<std::string> string() const;
    // Places the text; false when the desktop's clipboard refused it (nothing was placed then).
    bool setString(const std::string& text);

private:
    UIPasteboard() = default;
    // Where no backend is in force.
    std::optional<std::string> _text;
};
} // namespace oskit
