// The tree bounds: the page parsed by gumbo, measured and, when past a bound, written out again, every
// walk over the tree with a stack of its own. gumbo frees a tree by recursion, so the tree is made flat
// before it is freed. gumbo itself takes a couple of hundred bytes an element and walks its open elements
// at almost every start tag, so a page holding far more tags than the element bound is cut before it is
// parsed, and one nested far deeper than the depth bound is flattened there first.
#include "oskit/webkit/WKTreeLimit.h"

#include <gumbo.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace oskit
{
namespace
{
const GumboVector* childrenOf(const GumboNode* node)
{
    switch (node->type)
    {
    case GUMBO_NODE_DOCUMENT:
        return &node->v.document.children;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE:
        return &node->v.element.children;
    default:
        return nullptr;
    }
}

bool isVoid(GumboTag tag)
{
    switch (tag)
    {
    case GUMBO_TAG_AREA:
    case GUMBO_TAG_BASE:
    case GUMBO_TAG_BASEFONT:
    case GUMBO_TAG_BGSOUND:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_COL:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_FRAME:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_INPUT:
    case GUMBO_TAG_KEYGEN:
    case GUMBO_TAG_LINK:
    case GUMBO_TAG_META:
    case GUMBO_TAG_PARAM:
    case GUMBO_TAG_SOURCE:
    case GUMBO_TAG_TRACK:
    case GUMBO_TAG_WBR:
        return true;
    default:
        return false;
    }
}

// Elements whose text the tokenizer takes as it stands, entities and all.
bool holdsRawText(GumboTag tag)
{
    switch (tag)
    {
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_XMP:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_NOEMBED:
    case GUMBO_TAG_NOFRAMES:
    case GUMBO_TAG_PLAINTEXT:
        return true;
    default:
        return false;
    }
}

std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string tagName(const GumboElement& element)
{
    std::string name;
    if (element.tag != GUMBO_TAG_UNKNOWN)
    {
        name = gumbo_normalized_tagname(element.tag);
    }
    else if (element.original_tag.length > 0)
    {
        GumboStringPiece piece = element.original_tag;
        gumbo_tag_from_original_text(&piece);
        name = lowerCase(std::string(piece.data, piece.length));
    }
    if (element.tag_namespace == GUMBO_NAMESPACE_SVG && !name.empty())
    {
        const GumboStringPiece piece{name.data(), name.size()};
        if (const char* cased = gumbo_normalize_svg_tagname(&piece))
        {
            name = cased;
        }
    }
    return name.empty() ? std::string("span") : name;
}

void appendEscaped(std::string& out, std::string_view text, bool inAttribute)
{
    for (const char c : text)
    {
        switch (c)
        {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += inAttribute ? "<" : "&lt;";
            break;
        case '>':
            out += inAttribute ? ">" : "&gt;";
            break;
        case '"':
            out += inAttribute ? "&quot;" : "\"";
            break;
        default:
            out.push_back(c);
        }
    }
}

void appendStartTag(std::string& out, const GumboElement& element, const std::string& name)
{
    out += '<';
    out += name;
    for (unsigned i = 0; i < element.attributes.length; ++i)
    {
        const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
        out += ' ';
        switch (attribute->attr_namespace)
        {
        case GUMBO_ATTR_NAMESPACE_XLINK:
            out += "xlink:";
            break;
        case GUMBO_ATTR_NAMESPACE_XML:
            out += "xml:";
            break;
        case GUMBO_ATTR_NAMESPACE_XMLNS:
            out += std::strcmp(attribute->name, "xmlns") == 0 ? "" : "xmlns:";
            break;
        default:
            break;
        }
        out += attribute->name;
        out += "=\"";
        appendEscaped(out, attribute->value, true);
        out += '"';
    }
    out += '>';
}

void appendDoctype(std::string& out, const GumboDocument& document)
{
    if (!document.has_doctype)
    {
        return;
    }
    out += "<!DOCTYPE ";
    out += document.name != nullptr && *document.name != 0 ? document.name : "html";
    const bool hasPublic = document.public_identifier != nullptr && *document.public_identifier != 0;
    const bool hasSystem = document.system_identifier != nullptr && *document.system_identifier != 0;
    if (hasPublic)
    {
        out += " PUBLIC \"";
        out += document.public_identifier;
        out += '"';
    }
    if (hasSystem)
    {
        out += hasPublic ? " \"" : " SYSTEM \"";
        out += document.system_identifier;
        out += '"';
    }
    out += ">\n";
}

bool isWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The length in bytes of the character at `at` when the layout makes it a word of its own (ideographs
// and the scripts and symbols from U+2E80 on, which break between any two characters), or 0.
std::size_t wideCharacterAt(std::string_view text, std::size_t at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    const auto second = at + 1 < text.size() ? static_cast<unsigned char>(text[at + 1]) : 0;
    if (lead >= 0xF0)
    {
        return std::min<std::size_t>(4, text.size() - at);
    }
    if (lead >= 0xE3 || (lead == 0xE2 && second >= 0xBA))
    {
        return std::min<std::size_t>(3, text.size() - at);
    }
    return 0;
}

// How much of the text holds at most `most` pieces as the layout splits it (a word for each run of other
// characters up to a wide one, one for each wide and each white-space character): its length in bytes,
// and in `pieces` how many it holds.
std::size_t lengthWithin(std::string_view text, std::size_t most, std::size_t& pieces)
{
    pieces = 0;
    std::size_t at = 0;
    while (at < text.size())
    {
        std::size_t next = at + 1;
        if (const std::size_t wide = wideCharacterAt(text, at))
        {
            next = at + wide;
        }
        else if (!isWhiteSpace(text[at]))
        {
            while (next < text.size() && !isWhiteSpace(text[next]) && wideCharacterAt(text, next) == 0)
            {
                ++next;
            }
        }
        if (pieces == most)
        {
            return at;
        }
        ++pieces;
        at = next;
    }
    return at;
}

// The page written out with the elements deeper than `maxDepth` left out, and everything after the
// element or text-piece bound; `cut` tells whether anything was left out after a bound.
std::string written(const GumboNode* root, const WKTreeLimit::Bounds& bounds, bool& cut)
{
    struct Step
    {
        const GumboNode* node;
        int depth;
        // The element whose end tag comes once its children are written; null for a left-out one.
        const GumboNode* closes;
    };
    std::string out;
    appendDoctype(out, root->v.document);
    // The innermost element written, for how its text is written.
    std::vector<const GumboNode*> written;
    std::vector<Step> pending;
    const auto pushChildren = [&pending](const GumboNode* node, int depth)
    {
        const GumboVector* children = childrenOf(node);
        for (unsigned i = children->length; i > 0; --i)
        {
            pending.push_back(Step{static_cast<const GumboNode*>(children->data[i - 1]), depth, nullptr});
        }
    };
    std::size_t elementsLeft = bounds.maxElements;
    std::size_t piecesLeft = bounds.maxTextPieces;
    // Once a bound is reached, only the end tags of the elements written are.
    bool full = false;
    pushChildren(root, 1);
    while (!pending.empty())
    {
        const Step step = pending.back();
        pending.pop_back();
        if (step.node == nullptr)
        {
            // The end of an element written.
            const GumboElement& element = step.closes->v.element;
            out += "</" + tagName(element) + '>';
            written.pop_back();
            continue;
        }
        if (full)
        {
            continue;
        }
        const GumboNode* node = step.node;
        switch (node->type)
        {
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE:
        {
            const GumboElement& element = node->v.element;
            if (step.depth > bounds.maxDepth)
            {
                pushChildren(node, step.depth + 1);
                break;
            }
            if (elementsLeft == 0)
            {
                full = true;
                break;
            }
            --elementsLeft;
            const std::string name = tagName(element);
            appendStartTag(out, element, name);
            if (element.tag_namespace == GUMBO_NAMESPACE_HTML && isVoid(element.tag))
            {
                break;
            }
            // The parser drops a newline right after these start tags.
            if (element.tag == GUMBO_TAG_PRE || element.tag == GUMBO_TAG_TEXTAREA ||
                element.tag == GUMBO_TAG_LISTING)
            {
                out += '\n';
            }
            written.push_back(node);
            pending.push_back(Step{nullptr, step.depth, node});
            pushChildren(node, step.depth + 1);
            break;
        }
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_CDATA:
        case GUMBO_NODE_WHITESPACE:
        {
            const std::string_view text = node->v.text.text;
            std::size_t pieces = 0;
            const std::size_t kept = lengthWithin(text, piecesLeft, pieces);
            piecesLeft -= pieces;
            full = kept < text.size();
            const GumboNode* parent = written.empty() ? nullptr : written.back();
            if (parent != nullptr && parent->v.element.tag_namespace == GUMBO_NAMESPACE_HTML &&
                holdsRawText(parent->v.element.tag))
            {
                out += text.substr(0, kept);
            }
            else
            {
                appendEscaped(out, text.substr(0, kept), false);
            }
            break;
        }
        default:
            // Comments show nothing.
            break;
        }
    }
    cut = full;
    return out;
}

// Every node below the document, in no particular order.
std::vector<GumboNode*> allNodes(GumboNode* root)
{
    std::vector<GumboNode*> nodes;
    std::vector<GumboNode*> pending{root};
    while (!pending.empty())
    {
        GumboNode* node = pending.back();
        pending.pop_back();
        if (node != root)
        {
            nodes.push_back(node);
        }
        if (const GumboVector* children = childrenOf(node))
        {
            for (unsigned i = 0; i < children->length; ++i)
            {
                pending.push_back(static_cast<GumboNode*>(children->data[i]));
            }
        }
    }
    return nodes;
}

// What the layout would make of the tree as it stands.
struct TreeSize
{
    int depth = 0;
    std::size_t elements = 0;
    std::size_t textPieces = 0;
};

TreeSize measured(const GumboNode* root)
{
    TreeSize size;
    std::vector<std::pair<const GumboNode*, int>> pending{{root, 0}};
    while (!pending.empty())
    {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        size.depth = std::max(size.depth, depth);
        if (const GumboVector* children = childrenOf(node))
        {
            for (unsigned i = 0; i < children->length; ++i)
            {
                const auto* child = static_cast<const GumboNode*>(children->data[i]);
                switch (child->type)
                {
                case GUMBO_NODE_ELEMENT:
                case GUMBO_NODE_TEMPLATE:
                    ++size.elements;
                    pending.emplace_back(child, depth + 1);
                    break;
                case GUMBO_NODE_COMMENT:
                    ++size.elements;
                    break;
                case GUMBO_NODE_TEXT:
                case GUMBO_NODE_CDATA:
                case GUMBO_NODE_WHITESPACE:
                {
                    std::size_t pieces = 0;
                    lengthWithin(child->v.text.text, std::numeric_limits<std::size_t>::max(), pieces);
                    size.textPieces += pieces;
                    break;
                }
                default:
                    break;
                }
            }
        }
    }
    return size;
}

// The text the parser is given: cut before its tag (or comment) past `mostTags`, and without the tags of
// elements that would open deeper than `mostDepth`, with their end tags (their content stays, joining
// the element at that depth). The parser walks its stack of open elements at almost every start tag, so
// a page nested tens of thousands deep would cost it minutes; the depth here is estimated from the tags
// as they come, with the implied ends of paragraphs, list items, definitions, options, table parts, links
// and buttons, and every end tag closing its nearest open element of that name. Raw text (scripts, style sheets,
// titles and the like) is passed over whole.
struct ParserInput
{
    std::string text;
    bool cut = false;
    bool flattened = false;
};

bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isTagSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool oneOf(std::string_view name, std::initializer_list<std::string_view> names)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Start tags that close an open paragraph.
bool closesParagraph(std::string_view name)
{
    return oneOf(name, {"address", "article", "aside", "blockquote", "center", "details", "dialog", "dir", "div",
                        "dl", "fieldset", "figcaption", "figure", "footer", "form", "h1", "h2", "h3", "h4", "h5",
                        "h6", "header", "hgroup", "hr", "li", "listing", "main", "menu", "nav", "ol", "p", "pre",
                        "section", "summary", "table", "ul", "dd", "dt", "plaintext", "xmp"});
}

// Start tags of elements with no content of their own, and those whose content is raw text.
bool opensNothing(std::string_view name)
{
    return oneOf(name, {"area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr", "img", "image",
                        "input", "keygen", "link", "meta", "param", "source", "track", "wbr", "html", "head",
                        "body"});
}

bool startsRawText(std::string_view name)
{
    return oneOf(name, {"script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes"});
}

ParserInput parserInput(const std::string& html, std::size_t mostTags, std::size_t mostDepth)
{
    ParserInput input;
    std::vector<std::string> open;
    // Start tags left out, by name, whose end tags are left out too.
    std::unordered_map<std::string, std::size_t> leftOut;
    std::size_t tags = 0;
    std::size_t copied = 0;
    const auto leaveOut = [&](std::size_t from, std::size_t to)
    {
        input.text.append(html, copied, from - copied);
        copied = to;
        input.flattened = true;
    };
    // How many of each name are open: most searches find none and need not walk the open elements.
    std::unordered_map<std::string, std::size_t> openByName;
    const auto closeNearest = [&open, &openByName](const std::string& name,
                                                   std::initializer_list<std::string_view> stops)
    {
        const auto named = openByName.find(name);
        if (named == openByName.end() || named->second == 0)
        {
            return;
        }
        for (std::size_t i = open.size(); i > 0; --i)
        {
            if (open[i - 1] == name)
            {
                while (open.size() >= i)
                {
                    --openByName[open.back()];
                    open.pop_back();
                }
                return;
            }
            if (oneOf(open[i - 1], stops))
            {
                return;
            }
        }
    };
    std::size_t at = html.find('<');
    while (at != std::string::npos && at + 1 < html.size())
    {
        const char next = html[at + 1];
        const bool endTag = next == '/' && at + 2 < html.size() && isAsciiLetter(html[at + 2]);
        if (!isAsciiLetter(next) && !endTag && next != '!' && next != '?')
        {
            at = html.find('<', at + 1);
            continue;
        }
        if (!endTag && tags++ == mostTags)
        {
            input.cut = true;
            input.text.append(html, copied, at - copied);
            return input;
        }
        if (next == '!' || next == '?')
        {
            const bool comment = html.compare(at, 4, "<!--") == 0;
            const std::size_t end = comment ? html.find("-->", at + 4) : html.find('>', at);
            at = end == std::string::npos ? end : html.find('<', end + 1);
            continue;
        }
        // The name, in lower case, then the end of the tag past its attributes (quoted values may hold '>').
        std::size_t p = at + (endTag ? 2 : 1);
        std::string name;
        while (p < html.size() && !isTagSpace(html[p]) && html[p] != '/' && html[p] != '>')
        {
            name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(html[p]))));
            ++p;
        }
        char quote = 0;
        bool valueNext = false;
        for (; p < html.size(); ++p)
        {
            const char c = html[p];
            if (quote != 0)
            {
                quote = c == quote ? 0 : quote;
            }
            else if (c == '>')
            {
                break;
            }
            else if (valueNext && (c == '"' || c == '\''))
            {
                quote = c;
            }
            if (!isTagSpace(c))
            {
                valueNext = c == '=';
            }
        }
        const std::size_t tagEnd = std::min(p + 1, html.size());
        if (endTag)
        {
            auto dropped = leftOut.find(name);
            if (dropped != leftOut.end() && dropped->second > 0)
            {
                --dropped->second;
                leaveOut(at, tagEnd);
            }
            else if (!oneOf(name, {"html", "body", "head", "p", "br"}))
            {
                closeNearest(name, {});
            }
        }
        else if (startsRawText(name))
        {
            // Raw text runs to the element's own end tag, whatever it holds.
            std::size_t end = tagEnd;
            while (true)
            {
                end = html.find("</", end);
                if (end == std::string::npos || html.size() - end < name.size() + 2)
                {
                    end = std::string::npos;
                    break;
                }
                bool same = true;
                for (std::size_t i = 0; i < name.size() && same; ++i)
                {
                    same = std::tolower(static_cast<unsigned char>(html[end + 2 + i])) == name[i];
                }
                if (same)
                {
                    break;
                }
                end += 2;
            }
            at = end;
            continue;
        }
        else if (!opensNothing(name))
        {
            if (name == "a" || name == "nobr" || name == "button")
            {
                // One of these never holds another: the open one is closed first.
                closeNearest(name, {});
            }
            else if (name == "li")
            {
                closeNearest("li", {"ul", "ol", "menu", "dir"});
            }
            else if (name == "dt" || name == "dd")
            {
                closeNearest("dt", {"dl"});
                closeNearest("dd", {"dl"});
            }
            else if (name == "option" || name == "optgroup")
            {
                closeNearest("option", {"select", "datalist"});
            }
            else if (name == "tr")
            {
                closeNearest("tr", {"table"});
            }
            else if (name == "td" || name == "th")
            {
                closeNearest("td", {"tr", "table"});
                closeNearest("th", {"tr", "table"});
            }
            else if (name == "tbody" || name == "thead" || name == "tfoot")
            {
                closeNearest("tbody", {"table"});
                closeNearest("thead", {"table"});
                closeNearest("tfoot", {"table"});
            }
            if (closesParagraph(name))
            {
                closeNearest("p", {"button", "table", "td", "th", "caption", "object", "marquee", "applet",
                                   "template"});
            }
            if (open.size() >= mostDepth)
            {
                ++leftOut[name];
                leaveOut(at, tagEnd);
            }
            else
            {
                ++openByName[name];
                open.push_back(name);
            }
        }
        at = html.find('<', tagEnd);
    }
    if (input.flattened)
    {
        input.text.append(html, copied, std::string::npos);
    }
    return input;
}

// Frees the tree with every node a child of the document, so that gumbo's recursive freeing stays
// two levels deep.
void destroyFlat(const GumboOptions& options, GumboOutput* output)
{
    std::vector<GumboNode*> nodes = allNodes(output->document);
    for (GumboNode* node : nodes)
    {
        if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE)
        {
            node->v.element.children.length = 0;
        }
    }
    GumboVector& top = output->document->v.document.children;
    auto** all = static_cast<void**>(options.allocator(options.userdata, sizeof(void*) * (nodes.size() + 1)));
    if (all == nullptr)
    {
        // Nothing left to free it with: the tree is left as it is rather than freed by recursion.
        return;
    }
    std::copy(nodes.begin(), nodes.end(), all);
    options.deallocator(options.userdata, top.data);
    top.data = all;
    top.length = static_cast<unsigned>(nodes.size());
    top.capacity = static_cast<unsigned>(nodes.size() + 1);
    gumbo_destroy_output(&options, output);
}
} // namespace

std::optional<WKTreeLimit::Written> WKTreeLimit::bounded(const std::string& utf8Html, const Bounds& bounds)
{
    // The tags the elements bound keeps and as many again, for the tree bounds to cut exactly; and
    // elements four times as deep as the depth bound, for the same.
    const std::size_t twice = std::numeric_limits<std::size_t>::max() / 2;
    const ParserInput input =
        parserInput(utf8Html, bounds.maxElements > twice ? bounds.maxElements : bounds.maxElements * 2,
                    static_cast<std::size_t>(std::max(bounds.maxDepth, 1)) * 4);
    const bool changed = input.cut || input.flattened;
    const std::string& text = changed ? input.text : utf8Html;
    GumboOptions options = kGumboDefaultOptions;
    // Parse errors are of no use here and would only take memory.
    options.max_errors = 0;
    GumboOutput* output = gumbo_parse_with_options(&options, text.data(), text.size());
    if (output == nullptr)
    {
        return std::nullopt;
    }
    std::optional<Written> result;
    const TreeSize size = measured(output->document);
    if (changed || size.depth > bounds.maxDepth || size.elements > bounds.maxElements ||
        size.textPieces > bounds.maxTextPieces)
    {
        bool cut = false;
        result = Written{written(output->document, bounds, cut), size.depth > bounds.maxDepth || input.flattened,
                         false};
        result->cutLong = cut || input.cut;
    }
    destroyFlat(options, output);
    return result;
}
} // namespace oskit
