// Replacing what is not UTF-8.
#include "oskit/foundation/ValidUtf8.h"

namespace oskit
{
// Copies text sequence by sequence: the lead byte gives the length and the first payload bits, the
// following bytes add six bits each, and the finished code point is checked before the bytes are
// copied. Lead bytes that can start nothing leave length at 0 and fail.
std::string validUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size())
    {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t length = 0;
        unsigned minimum = 0;
        unsigned codePoint = 0;
        if (lead < 0x80)
        {
            length = 1;
            codePoint = lead;
        }
        else if (lead >= 0xC2 && lead <= 0xDF)
        {
            length = 2;
            codePoint = lead & 0x1Fu;
            minimum = 0x80;
        }
        else if (lead >= 0xE0 && lead <= 0xEF)
        {
            length = 3;
            codePoint = lead & 0x0Fu;
            minimum = 0x800;
        }
        else if (lead >= 0xF0 && lead <= 0xF4)
        {
            length = 4;
            codePoint = lead & 0x07u;
            minimum = 0x10000;
        }
        bool valid = length > 0 && i + length <= text.size();
        for (size_t k = 1; valid && k < length; ++k)
        {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0u) == 0x80u;
            codePoint = (codePoint << 6) | (next & 0x3Fu);
        }
        // The minimum catches overlong forms: E0 80 80 decodes to 0, below 0x800.
        valid = valid && codePoint >= minimum && codePoint <= 0x10FFFF &&
                (codePoint < 0xD800 || codePoint > 0xDFFF);
        if (valid)
        {
            out.append(text.substr(i, length));
            i += length;
        }
        else
        {
            out.append("\xEF\xBF\xBD");
            // Moving on by one byte keeps good text after a broken sequence: E2 82 41 gives two
            // U+FFFD, then "A".
            ++i;
        }
    }
    return out;
}
} // namespace oskit
