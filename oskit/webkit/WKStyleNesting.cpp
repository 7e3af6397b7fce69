// The nesting bound of style text: one pass over the text, with the blocks open kept as a string of their
// opening characters. A closing character closes the innermost block when it matches it; otherwise it is
// a character like any other (a ')' inside braces closes nothing), so the depth seen here is never less
// than the depth the layout engine counts, one kind of bracket at a time.
#include "oskit/webkit/WKStyleNesting.h"

#include <algorithm>
#include <vector>

namespace oskit
{
namespace
{
bool opens(char c)
{
    return c == '{' || c == '(' || c == '[';
}

char closerOf(char opener)
{
    return opener == '{' ? '}' : opener == '(' ? ')' : ']';
}

char openerOf(char closer)
{
    return closer == '}' ? '{' : closer == ')' ? '(' : closer == ']' ? '[' : 0;
}

bool endsLine(char c)
{
    return c == '\n' || c == '\r' || c == '\f';
}

// How deep the parentheses of the text nest, counted as the layout engine counts them in a selector:
// all of them, strings or not.
std::size_t parenthesisDepth(const std::string& text, std::size_t from)
{
    std::size_t depth = 0;
    std::size_t deepest = 0;
    for (std::size_t i = from; i < text.size(); ++i)
    {
        if (text[i] == '(')
        {
            deepest = std::max(deepest, ++depth);
        }
        else if (text[i] == ')' && depth > 0)
        {
            --depth;
        }
    }
    return deepest;
}

// How a block's brackets reach the engine: an at-rule's braces, a rule's (around its declarations),
// hidden as escapes (a block inside declarations), parentheses and brackets, or not at all.
enum class Block : char
{
    AtRule,
    Rule,
    Escaped,
    Bracket,
    Hidden,
};

class Reader
{
public:
    Reader(const std::string& css, int maxDepth) : _css(css), _maxDepth(static_cast<std::size_t>(maxDepth))
    {
        _out.reserve(css.size());
    }

    std::optional<WKStyleNesting::Bounded> read()
    {
        while (_at < _css.size())
        {
            const char c = _css[_at];
            if (c == '/' && _at + 1 < _css.size() && _css[_at + 1] == '*')
            {
                comment();
            }
            else if (c == '"' || c == '\'')
            {
                string(c);
            }
            else if (c == '\\')
            {
                escape();
            }
            else if (opens(c))
            {
                open(c);
            }
            else if (openerOf(c) != 0)
            {
                close(c);
            }
            else
            {
                write(c);
                ++_at;
            }
        }
        if (skipping() && _keepPair)
        {
            // A block left out that the text never closed is closed here.
            _out += closerOf(_open[_skipFrom]);
        }
        if (!_changed)
        {
            return std::nullopt;
        }
        return WKStyleNesting::Bounded{std::move(_out), _cut};
    }

private:
    bool skipping() const { return _skipFrom != std::string::npos; }

    void write(char c)
    {
        if (!skipping())
        {
            _out += c;
        }
    }

    // Braces, and the slash of a "/*", that the engine would take for structure, as an escape.
    bool mistakable(char c, std::size_t next) const
    {
        return c == '{' || c == '}' || (c == '/' && next < _css.size() && _css[next] == '*');
    }

    void writeEscaped(char c)
    {
        static const char kDigits[] = "0123456789ABCDEF";
        const auto byte = static_cast<unsigned char>(c);
        _changed = true;
        if (!skipping())
        {
            // The space ends the escape.
            _out += {'\\', kDigits[byte >> 4], kDigits[byte & 15], ' '};
        }
    }

    void comment()
    {
        const std::size_t end = _css.find("*/", _at + 2);
        _at = end == std::string::npos ? _css.size() : end + 2;
        _changed = true;
        // Where the comment parted a slash from a star, a space keeps them from starting another.
        if (!skipping() && !_out.empty() && _out.back() == '/' && _at < _css.size() && _css[_at] == '*')
        {
            _out += ' ';
        }
    }

    // A backslash and the character it escapes.
    void escape()
    {
        if (_at + 1 >= _css.size())
        {
            write('\\');
            ++_at;
            return;
        }
        const char escaped = _css[_at + 1];
        if (mistakable(escaped, _at + 2))
        {
            writeEscaped(escaped);
        }
        else
        {
            write('\\');
            write(escaped);
        }
        _at += 2;
    }

    // To its closing quote, or to the end of its line (which it leaves) or of the text.
    void string(char quote)
    {
        write(quote);
        ++_at;
        while (_at < _css.size())
        {
            const char c = _css[_at];
            if (c == quote)
            {
                write(c);
                ++_at;
                return;
            }
            if (endsLine(c))
            {
                return;
            }
            if (c == '\\')
            {
                escape();
            }
            else if (mistakable(c, _at + 1))
            {
                writeEscaped(c);
                ++_at;
            }
            else
            {
                write(c);
                ++_at;
            }
        }
    }

    void open(char c)
    {
        ++_at;
        if (skipping())
        {
            push(c, Block::Hidden);
            return;
        }
        if (c == '{' && !inDeclarations() && parenthesisDepth(_out, _prelude) > _maxDepth)
        {
            // The selector (or at-rule) before the block nests too deep for the engine: the rule goes whole.
            _out.resize(_prelude);
            skipFrom(false);
            push(c, Block::Hidden);
            return;
        }
        const Block block = c != '{'           ? Block::Bracket
                            : inDeclarations() ? Block::Escaped
                            : atRulePrelude()  ? Block::AtRule
                                               : Block::Rule;
        writeBracket(c, block);
        if (_open.size() >= _maxDepth)
        {
            skipFrom(true);
            push(c, block);
            return;
        }
        push(c, block);
        if (block == Block::AtRule || block == Block::Rule)
        {
            _prelude = _out.size();
        }
    }

    void close(char c)
    {
        ++_at;
        if (_open.empty() || _open.back() != openerOf(c))
        {
            // It closes nothing: a brace the engine would take for the end of a rule is hidden from it.
            writeBracket(c, c == '}' ? Block::Escaped : Block::Bracket);
            return;
        }
        const Block block = _blocks.back();
        _open.pop_back();
        _blocks.pop_back();
        if (_declarationsAt == _open.size())
        {
            _declarationsAt = std::string::npos;
        }
        if (skipping() && _open.size() == _skipFrom)
        {
            _skipFrom = std::string::npos;
            if (!_keepPair)
            {
                _prelude = _out.size();
                return;
            }
        }
        writeBracket(c, block);
        if ((block == Block::AtRule || block == Block::Rule) && !skipping())
        {
            _prelude = _out.size();
        }
    }

    // The engine ends a rule's declarations at the first closing brace after them, and takes a closing
    // brace where a rule should start for a rule running to the end of the text (copying that much for
    // each): braces inside declarations, and those closing nothing, are hidden from it.
    void writeBracket(char c, Block block)
    {
        if (block == Block::Escaped)
        {
            writeEscaped(c);
        }
        else
        {
            write(c);
        }
    }

    void push(char c, Block block)
    {
        if (block == Block::Rule)
        {
            _declarationsAt = _open.size();
        }
        _open += c;
        _blocks.push_back(block);
    }

    bool inDeclarations() const { return _declarationsAt != std::string::npos; }

    // Whether the text before the brace being opened is an at-rule's, as the engine reads it: one that
    // starts with '@' after any at-rules ended by a semicolon.
    bool atRulePrelude() const
    {
        std::size_t at = _prelude;
        while (true)
        {
            at = _out.find_first_not_of(" \n\r\t", at);
            if (at == std::string::npos || _out[at] != '@')
            {
                return false;
            }
            const std::size_t end = _out.find_first_of("{;", at);
            if (end == std::string::npos)
            {
                return true;
            }
            at = end + 1;
        }
    }

    void skipFrom(bool keepPair)
    {
        _skipFrom = _open.size();
        _keepPair = keepPair;
        _changed = true;
        _cut = true;
    }

    const std::string& _css;
    const std::size_t _maxDepth;
    std::size_t _at = 0;
    std::string _out;
    // The opening characters of the blocks open, outermost first, and how each was written.
    std::string _open;
    std::vector<Block> _blocks;
    // Where in `_open` the rule whose declarations are being read is; npos outside declarations.
    std::size_t _declarationsAt = std::string::npos;
    // While a block is left out: how many blocks were open outside it, and whether its own brackets stay.
    std::size_t _skipFrom = std::string::npos;
    bool _keepPair = false;
    // Where the text before the next opening brace starts in the output: the selector, when a brace
    // follows (after the last brace that opened or closed a block).
    std::size_t _prelude = 0;
    bool _changed = false;
    bool _cut = false;
};
} // namespace

std::optional<WKStyleNesting::Bounded> WKStyleNesting::bounded(const std::string& css, int maxDepth)
{
    return Reader(css, maxDepth).read();
}
} // namespace oskit
