// The general pasteboard over the backend's clipboard.
#include "oskit/uikit/UIPasteboard.h"

#include "oskit/backend/Backend.h"

namespace oskit
{
// Reads and writes go to the current backend's clipboard when there is one and otherwise to the
// member `_text`; nothing is copied between the two.
UIPasteboard& UIPasteboard::generalPasteboard()
{
    static UIPasteboard pasteboard;
    return pasteboard;
}

std::optional<std::string> UIPasteboard::string() const
{
    if (Backend* backend = Backend::current())
    {
        std::string text = backend->clipboardText();
        // An empty clipboard reads as no text, whereas `_text` can return an empty string.
        return text.empty() ? std::nullopt : std::optional<std::string>(std::move(text));
    }
    return _text;
}

bool UIPasteboard::setString(const std::string& text)
{
    if (Backend* backend = Backend::current())
    {
        return backend->setClipboardText(text);
    }
    _text = text;
    return true;
}
} // namespace oskit
