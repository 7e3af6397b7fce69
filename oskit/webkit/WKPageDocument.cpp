// The litehtml document container: fonts are CoreText fonts (CSS pixels are points), text is drawn glyph
// by glyph from their coverage bitmaps, boxes, borders and bullets are rectangle fills and coverage, and
// images come through the injected decoder. Style sheets and images come from the fetched-resource table.
#include "oskit/webkit/WKPageDocument.h"

#include "oskit/coretext/CTFont.h"
#include "oskit/coretext/NSAttributedString.h"
#include "oskit/foundation/NSLog.h"
#include "oskit/webkit/WKImageSize.h"
#include "oskit/webkit/WKLayoutBudget.h"
#include "oskit/webkit/WKTreeLimit.h"
#include "oskit/webkit/WKStyleBudget.h"
#include "oskit/webkit/WKStyleNesting.h"

#include <litehtml/litehtml.h>

#include <litehtml/el_style.h>
#include <litehtml/url.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

namespace oskit
{
namespace
{
// The defaults every page starts from, before its own style sheets.
const char* const kDefaultStyleSheet = R"CSS(
html { display: block; }
head, script, style, title, meta, link, base, template, noscript, area, param { display: none; }
body { display: block; margin: 8px; }
address, article, aside, blockquote, center, dd, details, dialog, dir, div, dl, dt, fieldset, figcaption,
figure, footer, form, h1, h2, h3, h4, h5, h6, header, hgroup, hr, legend, main, menu, nav, ol, p, pre,
section, summary, ul { display: block; }
li { display: list-item; }
h1 { font-size: 2em; margin-top: 0.67em; margin-bottom: 0.67em; font-weight: bold; }
h2 { font-size: 1.5em; margin-top: 0.83em; margin-bottom: 0.83em; font-weight: bold; }
h3 { font-size: 1.17em; margin-top: 1em; margin-bottom: 1em; font-weight: bold; }
h4 { margin-top: 1.33em; margin-bottom: 1.33em; font-weight: bold; }
h5 { font-size: 0.83em; margin-top: 1.67em; margin-bottom: 1.67em; font-weight: bold; }
h6 { font-size: 0.67em; margin-top: 2.33em; margin-bottom: 2.33em; font-weight: bold; }
p, blockquote, dl, figure, pre, ul, ol { margin-top: 1em; margin-bottom: 1em; }
blockquote, figure { margin-left: 40px; margin-right: 40px; }
dd { margin-left: 40px; }
ul, ol, menu, dir { padding-left: 40px; }
ul, menu, dir { list-style-type: disc; }
ol { list-style-type: decimal; }
ul ul, ol ul { list-style-type: circle; margin-top: 0; margin-bottom: 0; }
ol ol, ul ol { margin-top: 0; margin-bottom: 0; }
b, strong, th { font-weight: bold; }
i, em, cite, var, dfn, address { font-style: italic; }
pre, code, kbd, samp, tt { font-family: monospace; }
pre { white-space: pre; }
u, ins { text-decoration: underline; }
s, strike, del { text-decoration: line-through; }
a[href] { color: #0000ee; text-decoration: underline; cursor: pointer; }
big { font-size: larger; }
small, sub, sup { font-size: smaller; }
sub { vertical-align: sub; }
sup { vertical-align: super; }
center { text-align: center; }
hr { border-top: 1px solid #a0a0a0; height: 0; margin-top: 8px; margin-bottom: 8px; }
table { display: table; border-collapse: separate; border-spacing: 2px; }
caption { display: table-caption; text-align: center; }
thead { display: table-header-group; vertical-align: middle; }
tbody { display: table-row-group; vertical-align: middle; }
tfoot { display: table-footer-group; vertical-align: middle; }
col { display: table-column; }
colgroup { display: table-column-group; }
tr { display: table-row; vertical-align: inherit; }
td, th { display: table-cell; vertical-align: inherit; padding: 1px; }
th { text-align: center; }
img { display: inline-block; }
)CSS";

// Style sheets importing one another: how many a chain of imports may hold (the page's own sheet
// included); and, since a sheet may be imported many times over and each import is read again, how many
// sheets a page may link and import, and how much text of sheets it has read already it may read again.
constexpr std::size_t kMaxImportDepth = 8;
// Counts the sheets handed to the engine, not the requests: refused, missing and failed sheets
// leave the count as it is.
constexpr std::size_t kMaxImportedSheets = 1024;
// A first reading is free and only repeats add up. A sheet of 300 KB is read four times (the
// repeats come to 900 KB); a fifth reading would make it 1200 KB, past the 1024 KB here, and ends
// the page's imports.
constexpr std::size_t kMaxTextReadAgain = 1024 * 1024;

// Totals for the whole process, not for one page. They are atomic so that pages used on different
// threads can add to them without a lock.
std::atomic<std::uint64_t> gLayouts{0};
std::atomic<std::uint64_t> gParses{0};

// Guards the decoder held by imageDecoder(). It is held for the whole of a decode, so images are
// decoded one at a time across all pages and the decoder cannot be replaced while it runs.
std::mutex& decoderMutex()
{
    static std::mutex mutex;
    return mutex;
}

// The reference is to be used only with decoderMutex() held. The function is empty until
// setImageDecoder() is called, and an image asked for before that counts as undecodable.
WKPageDocument::ImageDecoder& imageDecoder()
{
    static WKPageDocument::ImageDecoder decoder;
    return decoder;
}

// Fonts found by name, once per process: looking a name up in fontconfig is slow, and pages ask for the
// same few faces (and often for names that are not installed) again and again.
std::shared_ptr<CTFont> fontNamed(const std::string& name, double points)
{
    // Held during the lookup too, so two threads asking for the same new name do not both pay for
    // it.
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<CTFont>> found;
    std::lock_guard<std::mutex> lock(mutex);
    auto known = found.find(name);
    if (known == found.end())
    {
        // A name that gives no font is kept as a null entry, so that it is not searched for again
        // either.
        known = found.emplace(name, CTFont::createWithName(name, CTFont::kDefaultSize)).first;
    }
    // The kept font has the default size; each caller gets a copy at its own size, so one lookup
    // serves every size of a face.
    return known->second ? known->second->copyWithSize(points) : nullptr;
}

// The context all pages share, so the default style sheet is parsed once per process. It is made
// on first use and never freed, which lets it outlive any page.
litehtml::context& sharedContext()
{
    static litehtml::context* context = []
    {
        auto* made = new litehtml::context();
        made->load_master_stylesheet(kDefaultStyleSheet);
        return made;
    }();
    return *context;
}

// UTF-8 to code points, each malformed sequence as U+FFFD.
std::u32string decodeLossy(const char* text)
{
    std::u32string out;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0)
    {
        const unsigned char lead = *p;
        // The top bits of the lead byte tell how many bytes follow: 0xC3 shifted right by 5 is 6,
        // so one follows; 0xE2 shifted by 4 is 14, so two follow. A stray continuation byte such
        // as 0x82 matches no case and gives -1.
        int extra = lead < 0x80         ? 0
                    : (lead >> 5) == 6  ? 1
                    : (lead >> 4) == 14 ? 2
                    : (lead >> 3) == 30 ? 3
                                        : -1;
        if (extra < 0)
        {
            out.push_back(0xFFFD);
            ++p;
            continue;
        }
        // Keeps the payload bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for one, two or
        // three bytes to follow. E2 82 AC starts as 0x2, becomes 0x82 after the second byte and
        // 0x20AC after the third.
        char32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
        int taken = 1;
        bool good = true;
        for (int i = 0; i < extra; ++i)
        {
            // The closing zero byte is no continuation byte either, so a sequence cut off at the
            // end of the text stops here and the loop does not read past it.
            if ((p[taken] & 0xC0) != 0x80)
            {
                good = false;
                break;
            }
            code = (code << 6) | (p[taken] & 0x3F);
            ++taken;
        }
        out.push_back(good ? code : 0xFFFD);
        // Steps over the bytes that belonged to the sequence but not over the one that broke it,
        // which is read next as the start of a character of its own.
        p += taken;
    }
    return out;
}

std::string lowerCase(std::string text)
{
    // The bytes go through unsigned char because tolower is undefined for the negative values a
    // plain char may hold.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Strips white space and both kinds of quotes from the two ends, in any mixture, and leaves the
// inside alone: a quoted 'Courier New' with spaces around it becomes Courier New. Text of nothing
// but those characters gives an empty string.
std::string trimmedName(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n\"'");
    if (first == std::string::npos)
    {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n\"'");
    return text.substr(first, last - first + 1);
}

// Takes channels from 0..255 to 0..1: 51 becomes 0.2.
CGColor toColor(const litehtml::web_color& color)
{
    return CGColor{color.red / 255.0, color.green / 255.0, color.blue / 255.0, color.alpha / 255.0};
}

// Resolves a reference against a base address. With no base the reference is handed back as
// written, so a page without an address looks its resources up under the very text it uses.
std::string resolved(const std::string& base, const std::string& reference)
{
    if (base.empty())
    {
        return reference;
    }
    return litehtml::resolve(litehtml::url(base), litehtml::url(reference)).string();
}
} // namespace

// The value of an element's own property, or empty.
std::string styleValue(const litehtml::element::ptr& element, const char* name)
{
    // The false asks for the element's own value rather than an inherited one. This is the
    // declared text, such as "flex", which can differ from what get_display() reports for a value
    // the engine does not know.
    const litehtml::tchar_t* value = element->get_style_property(name, false, nullptr);
    return value != nullptr ? trimmedName(value) : std::string();
}

bool isZeroLength(const std::string& value)
{
    // A value that does not start with a number reads as 0, so "auto" counts as zero like "0px"
    // does, and is not moved between elements.
    return value.empty() || std::strtod(value.c_str(), nullptr) == 0;
}

// The first (or last) child that is not white space, when it is an inline element of its own.
litehtml::element::ptr inlineEdgeChild(const litehtml::element::ptr& element, bool first)
{
    const int count = static_cast<int>(element->get_children_count());
    for (int i = 0; i < count; ++i)
    {
        // Counts from the front or from the back, so one loop serves both edges.
        litehtml::element::ptr child = element->get_child(first ? i : count - 1 - i);
        if (child->is_white_space())
        {
            continue;
        }
        // The first child that is not white space decides. If it is plain text or a block there is
        // no inner element at this edge, and the search does not go on past it.
        return child->get_display() == litehtml::display_inline ? child : nullptr;
    }
    return nullptr;
}

// Takes the styles litehtml's layout gets wrong to forms it lays out as a browser would, once the page
// is styled:
// - Flex and grid boxes, which it does not know and would lay out inline (so their vertical padding and
//   margins take no room), are laid out as blocks (or inline blocks); the items of a flex row as inline
//   blocks side by side, those of a column or a grid one under another.
// - An inline element's side padding and margin are added to every word of an inline element that
//   begins (or ends) it, not only to its first (last) one, opening wide gaps between those words; they
//   go to that inner element instead, where they apply once.
// `flexRows` keeps the flex rows already made blocks, whose items a tap's restyling may take back.
void adjustUnsupportedStyles(const litehtml::element::ptr& root, std::set<const litehtml::element*>& flexRows)
{
    // An explicit stack instead of recursion, so the depth of the page costs no call stack.
    std::vector<litehtml::element::ptr> pending{root};
    while (!pending.empty())
    {
        litehtml::element::ptr element = pending.back();
        pending.pop_back();
        if (element->get_display() == litehtml::display_inline_text)
        {
            continue;
        }
        bool changed = false;
        // Read once, before any change: the styles added below replace the declared value, and the
        // flex test further down still needs the original.
        const std::string display = lowerCase(styleValue(element, "display"));
        if (display == "flex" || display == "grid")
        {
            element->add_style("display: block !important", "");
            changed = true;
        }
        else if (display == "inline-flex" || display == "inline-grid")
        {
            element->add_style("display: inline-block !important", "");
            changed = true;
        }
        if (changed)
        {
            // Added style text takes effect when the element parses its styles again. It has to
            // happen before the inline test below, so that a flex box just made a block is not
            // treated as an inline element.
            element->parse_styles(true);
        }
        // A missing direction means a row; "column" and "column-reverse" both start with "column"
        // and are left stacked. The second test finds rows handled by an earlier call: their
        // declared display now reads "block", so only the set still knows that they are rows.
        if (((display == "flex" || display == "inline-flex") &&
             lowerCase(styleValue(element, "flex-direction")).rfind("column", 0) != 0) ||
            flexRows.count(element.get()) != 0)
        {
            flexRows.insert(element.get());
            // A row: its items side by side, as inline blocks.
            const int count = static_cast<int>(element->get_children_count());
            for (int i = 0; i < count; ++i)
            {
                litehtml::element::ptr item = element->get_child(i);
                const litehtml::style_display shown = item->get_display();
                if (shown == litehtml::display_block || shown == litehtml::display_list_item ||
                    shown == litehtml::display_table)
                {
                    // Their tops in line, as a row's items stand (not on the text's baseline).
                    item->add_style("display: inline-block !important; vertical-align: top !important", "");
                    item->parse_styles(true);
                }
            }
        }
        if (element->get_display() == litehtml::display_inline)
        {
            // The left edge is paired with the first child and the right edge with the last one.
            // When there is a single child it takes both, one on each turn.
            for (const bool first : {true, false})
            {
                litehtml::element::ptr inner = inlineEdgeChild(element, first);
                if (!inner)
                {
                    continue;
                }
                bool moved = false;
                for (const char* box : {"padding", "margin"})
                {
                    const std::string name = std::string(box) + (first ? "-left" : "-right");
                    const std::string outer = styleValue(element, name.c_str());
                    const std::string own = styleValue(inner, name.c_str());
                    if (isZeroLength(outer))
                    {
                        continue;
                    }
                    std::string given = outer;
                    // Simple replacement would lose the inner element's own space, so the two are
                    // added: an outer 10px and an inner 4px give 14.000000px. An outer 1em beside
                    // an inner 4px cannot be added without the font size, so that pair is skipped.
                    if (!isZeroLength(own))
                    {
                        // Both in points: added up; in other units they stay where they are.
                        const auto inPoints = [](const std::string& value)
                        { return value.size() > 2 && value.compare(value.size() - 2, 2, "px") == 0; };
                        if (!inPoints(outer) || !inPoints(own))
                        {
                            continue;
                        }
                        given = std::to_string(std::strtod(outer.c_str(), nullptr) +
                                               std::strtod(own.c_str(), nullptr)) +
                                "px";
                    }
                    // The two additions belong together: the inner element receives the space and
                    // the outer one gives it up. As the outer value then reads as zero, running
                    // this pass again over the same tree does not add the space twice.
                    inner->add_style(name + ": " + given + " !important", "");
                    element->add_style(name + ": 0 !important", "");
                    moved = true;
                }
                if (moved)
                {
                    // Both elements changed, so both take their styles again.
                    element->parse_styles(true);
                    inner->parse_styles(true);
                }
            }
        }
        const int count = static_cast<int>(element->get_children_count());
        // Pushed from last to first, so they come off the stack in document order and after their
        // parent. Space handed to an inner inline element is therefore in place when that element
        // is visited, and can travel further inwards if it too begins with an inline element.
        for (int i = count - 1; i >= 0; --i)
        {
            pending.push_back(element->get_child(i));
        }
    }
}

// What a font handle given to the layout engine points to. The container's font list owns it; the
// handle is valid until delete_font() or the end of the container.
struct PageFont
{
    std::shared_ptr<CTFont> font;
    unsigned decoration = 0;
    // Ascent and descent are rounded to whole pixels. The layout gets its line metrics from the
    // same rounded values that draw_text() uses to find the baseline.
    int ascent = 0;
    int descent = 0;
};

// Answers the layout engine's callbacks for one page and holds the state they share: the page's
// base address, decoded images, fonts, the imports being read and the size of the viewport. The
// engine calls it while the page is parsed, styled, laid out, drawn and clicked, so it must
// outlive the document.
class WKPageDocument::Container final : public litehtml::document_container
{
public:
    Container(const std::string& baseURL, const ResourceTable& resources) : base(baseURL), table(resources) {}

    litehtml::uint_ptr create_font(const litehtml::tchar_t* faceName, int size, int weight,
                                   litehtml::font_style italic, unsigned int decoration,
                                   litehtml::font_metrics* fm) override;
    void delete_font(litehtml::uint_ptr hFont) override;
    int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr hFont) override;
    void draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr hFont,
                   litehtml::web_color color, const litehtml::position& pos) override;
    // 96 pixels to 72 points, cut down to a whole pixel: 12 gives 16, and 10 gives 13.
    int pt_to_px(int pt) const override { return pt * 96 / 72; }
    int get_default_font_size() const override { return 16; }
    const litehtml::tchar_t* get_default_font_name() const override { return CTFont::systemFontFamily(); }
    void draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) override;
    void load_image(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl,
                    bool redraw_on_ready) override;
    void get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl,
                        litehtml::size& sz) override;
    void draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) override;
    void draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders,
                      const litehtml::position& draw_pos, bool root) override;
    void set_caption(const litehtml::tchar_t*) override {}
    void set_base_url(const litehtml::tchar_t* base_url) override
    {
        // A null or empty address leaves the base as it was. Otherwise the new one is itself
        // resolved against the old, so a page may give a relative base.
        if (base_url != nullptr && *base_url != 0)
        {
            base = resolved(base, base_url);
        }
    }
    void link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) override {}
    void on_anchor_click(const litehtml::tchar_t* url, const litehtml::element::ptr&) override
    {
        // Only notes the address. linkAt() clears it before it plays the click and reads it
        // afterwards, so nothing is opened from inside the engine's callback.
        clicked = resolved(base, url != nullptr ? url : "");
    }
    void set_cursor(const litehtml::tchar_t*) override {}
    void transform_text(litehtml::tstring& text, litehtml::text_transform tt) override;
    void import_css(litehtml::tstring& text, const litehtml::tstring& url,
                    litehtml::tstring& baseurl) override;
    void set_clip(const litehtml::position&, const litehtml::border_radiuses&, bool, bool) override {}
    void del_clip() override {}
    void get_client_rect(litehtml::position& client) const override
    {
        client.x = 0;
        client.y = 0;
        // Zero until the first layout() sets the viewport.
        client.width = viewportWidth;
        client.height = viewportHeight;
    }
    std::shared_ptr<litehtml::element>
    create_element(const litehtml::tchar_t* tag, const litehtml::string_map& attributes,
                   const std::shared_ptr<litehtml::document>& document) override;
    void get_media_features(litehtml::media_features& media) const override
    {
        media.type = litehtml::media_type_screen;
        // While the page is parsed the viewport is still 0 by 0. layout() fills in the real size
        // and then asks the document whether its media have changed, which reads these values
        // again.
        media.width = viewportWidth;
        media.height = viewportHeight;
        media.device_width = viewportWidth;
        media.device_height = viewportHeight;
        media.color = 8;
        media.monochrome = 0;
        media.color_index = 256;
        media.resolution = 96;
    }
    void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override
    {
        language = "en";
        culture = "";
    }

    // Adjusts the styles the page has just taken: to forms the layout engine lays out as a browser
    // would, and within the layout budget's bounds.
    void styled()
    {
        // Has to run after every restyling, since a restyled element loses the adjustments: the
        // constructor, layout() after a change of media and linkAt() after a tap all call it.
        // Running it over elements already adjusted does no harm.
        adjustUnsupportedStyles(document->root(), flexRows);
        budget.boundFloats(document->root());
    }

    // A <style> element: its sheet is bounded before the engine reads it.
    class StyleElement;

    // The style text bounded in its nesting (with one log line a page when something is left out), or
    // nothing when the engine may read it as it is.
    std::optional<std::string> boundedStyle(const std::string& css);
    // Ends the page's imports (with one log line): it has imported as much as a page may.
    void stopImports();
    // The absolute address of a reference made in a sheet or element with the given base (the page's
    // when empty).
    std::string addressOf(const std::string& reference, const std::string& against) const;
    // The fetched resource at the address, or null (listing it as missing once).
    const WKResource* resource(const std::string& address);
    // The decoded picture for a reference, or null when it is absent, refused or undecodable. The
    // pointer stays valid for the life of the container: entries are not removed from the map, and
    // adding others does not move them.
    const WKDecodedImage* image(const std::string& reference, const std::string& against);
    // Whether the picture the image's header claims fits the limits of an image and of what the page
    // has decoded so far; counted if so.
    bool withinPixelLimits(const NSData& bytes, const std::string& address);
    void drawImage(CGContext& context, const WKDecodedImage& image, const litehtml::position& at);
    // Fills a rectangle given in page coordinates; an empty or fully transparent one is skipped.
    void fill(CGContext& context, int x, int y, int width, int height, const litehtml::web_color& color);

    // Starts as the page's address and changes when the page names a base of its own.
    std::string base;
    // A reference, not a copy: the caller's table must outlive the page. Resources added to it
    // later are seen the next time they are asked for.
    const ResourceTable& table;
    // Addresses asked for but not in the table, each once and in the order first asked. Nothing
    // takes them out again when they arrive.
    std::vector<std::string> missing;
    bool missingStyleSheet = false;
    // The addresses of the sheets being read, each importing the next.
    std::vector<std::string> importChain;
    std::size_t importedSheets = 0;
    // Holds the sheets' own addresses rather than those they were asked for by, so one sheet
    // reached through two addresses counts as read again.
    std::set<std::string> sheetsRead;
    std::size_t textReadAgain = 0;
    bool importCycleLogged = false;
    bool importDepthLogged = false;
    // Past a page's bound on imports, no sheet is imported any more.
    bool importsStopped = false;
    bool nestingLogged = false;
    // Used only to recognise elements by address, never to reach them. The set has to be emptied
    // when the page's styles are taken afresh, because a row under the old media may be none under
    // the new.
    std::set<const litehtml::element*> flexRows;
    // Keyed by absolute address. An entry of width 0 marks an image that was refused or could not
    // be decoded.
    std::map<std::string, WKDecodedImage> images;
    std::int64_t decodedPixels = 0;
    std::vector<std::unique_ptr<PageFont>> fonts;
    std::string clicked;
    int viewportWidth = 0;
    int viewportHeight = 0;
    // The size of the last layout; -1 means that there is none, or that it no longer holds.
    int laidOutWidth = -1;
    int laidOutHeight = -1;
    WKLayoutBudget budget;
    // Built on the shared default style sheet, so the first page made also creates the shared
    // context here.
    WKStyleBudget styleBudget{&sharedContext().master_css()};
    // Its elements use the container and its members, so it has to go before them. It can be null,
    // and the public methods that use it check for that.
    litehtml::document::ptr document;
};

// Tries each family of the list in order, and within a family the styled names before the plain
// one, until a font is found. The handle returned is the address of an entry in the font list,
// which keeps ownership.
litehtml::uint_ptr WKPageDocument::Container::create_font(const litehtml::tchar_t* faceName, int size,
                                                          int weight, litehtml::font_style italic,
                                                          unsigned int decoration, litehtml::font_metrics* fm)
{
    // There are two weights only: 600 and up is bold, anything lighter is regular.
    const bool bold = weight >= 600;
    const bool slanted = italic == litehtml::fontStyleItalic;
    std::vector<std::string> families;
    std::stringstream list(faceName != nullptr ? faceName : "");
    std::string item;
    while (std::getline(list, item, ','))
    {
        std::string name = trimmedName(item);
        const std::string generic = lowerCase(name);
        // Generic names and a few widespread families are mapped to faces by name. Other names
        // pass through unchanged and are simply looked up.
        if (generic == "serif" || generic == "times" || generic == "times new roman" || generic == "georgia")
        {
            name = "DejaVu Serif";
        }
        else if (generic == "monospace" || generic == "courier" || generic == "courier new")
        {
            name = "DejaVu Sans Mono";
        }
        else if (generic == "sans-serif" || generic == "helvetica" || generic == "arial" ||
                 generic == "system-ui" || generic == "-apple-system")
        {
            name = CTFont::systemFontFamily();
        }
        if (!name.empty())
        {
            families.push_back(name);
        }
    }
    // The system family closes the list, so a page naming only unknown fonts still gets a bold or
    // slanted system face where there is one.
    families.push_back(CTFont::systemFontFamily());
    const double points = std::max(1, size);
    std::shared_ptr<CTFont> font;
    for (const std::string& family : families)
    {
        // For a bold italic "DejaVu Serif" the order is DejaVu Serif Bold Italic, DejaVu Serif
        // Bold Oblique, DejaVu Serif. Both words for slanted are tried because font families
        // differ in which one they use.
        std::vector<std::string> names;
        if (bold && slanted)
        {
            names = {family + " Bold Italic", family + " Bold Oblique"};
        }
        else if (bold)
        {
            names = {family + " Bold"};
        }
        else if (slanted)
        {
            names = {family + " Italic", family + " Oblique"};
        }
        // The plain face comes last within its own family: a family that is installed without a
        // bold face is preferred to a bold face of the next family in the list.
        names.push_back(family);
        for (const std::string& name : names)
        {
            if ((font = fontNamed(name, points)))
            {
                break;
            }
        }
        if (font)
        {
            break;
        }
    }
    if (!font)
    {
        font = fontNamed(CTFont::systemFontFamily(), points);
    }
    if (!font)
    {
        // The last resort. From here on the font is used without a check, so this call has to give
        // one.
        font = CTFont::systemFont(points);
    }
    auto made = std::make_unique<PageFont>();
    made->font = font;
    made->decoration = decoration;
    made->ascent = static_cast<int>(std::lround(font->ascent()));
    made->descent = static_cast<int>(std::lround(font->descent()));
    if (fm != nullptr)
    {
        fm->ascent = made->ascent;
        fm->descent = made->descent;
        // The sum of the two rounded values, not a rounded sum, so the baseline always falls on a
        // whole pixel of the line: 14.8 and 3.8 give 15 and 4, and a height of 19.
        fm->height = made->ascent + made->descent;
        const CTGlyphBitmap* x = font->glyphBitmap(font->glyphForCharacter(U'x'), points, 0);
        // The height of the letter x is taken from its bitmap's rows above the baseline. A font
        // without a usable x gets half its ascent.
        fm->x_height = x != nullptr && x->top > 0 ? x->top : made->ascent / 2;
        // With a decoration the engine must draw the spaces too, or an underline would break
        // between words.
        fm->draw_spaces =
            (decoration & (litehtml::font_decoration_underline | litehtml::font_decoration_linethrough |
                           litehtml::font_decoration_overline)) != 0;
    }
    // The list holds pointers, so an entry keeps its address when the list grows, and the handles
    // already given out stay valid.
    fonts.push_back(std::move(made));
    return reinterpret_cast<litehtml::uint_ptr>(fonts.back().get());
}

void WKPageDocument::Container::delete_font(litehtml::uint_ptr hFont)
{
    auto* font = reinterpret_cast<PageFont*>(hFont);
    // The handle is only compared, not followed, so one that is not in the list removes nothing.
    fonts.erase(
        std::remove_if(fonts.begin(), fonts.end(), [font](const auto& held) { return held.get() == font; }),
        fonts.end());
}

// The pen position of each character of a run, from 0, and the run's width: advances with the pair
// kerning between neighbours. Measuring and drawing both go through here, so glyphs land exactly where
// the layout made room for them.
double penPositions(const CTFont& font, const std::u32string& characters, std::vector<unsigned>& glyphs,
                    std::vector<double>& pens)
{
    glyphs.clear();
    pens.clear();
    double pen = 0;
    for (std::size_t i = 0; i < characters.size(); ++i)
    {
        const unsigned glyph = font.glyphForCharacter(characters[i]);
        if (i > 0)
        {
            // Kerning moves the pen before the glyph is placed, so it shifts this glyph and all
            // after it. With advances of 8 and 7 and a kerning of -1 the pens are 0 and 7, and the
            // width is 14.
            pen += font.kerning(glyphs.back(), glyph);
        }
        glyphs.push_back(glyph);
        pens.push_back(pen);
        pen += font.advance(glyph);
    }
    return pen;
}

int WKPageDocument::Container::text_width(const litehtml::tchar_t* text, litehtml::uint_ptr hFont)
{
    auto* font = reinterpret_cast<PageFont*>(hFont);
    if (font == nullptr || text == nullptr)
    {
        return 0;
    }
    std::vector<unsigned> glyphs;
    std::vector<double> pens;
    const double width = penPositions(*font->font, decodeLossy(text), glyphs, pens);
    // Rounded up so the run fits in the box the layout makes for it. The small allowance keeps
    // rounding noise from costing a pixel: 42.004 gives 42, while 42.3 gives 43.
    return static_cast<int>(std::ceil(width - 0.01));
}

// Draws a run in three steps: it places the glyphs with penPositions(), blends each one's coverage
// straight into device pixels, then fills the decoration lines across the whole run.
void WKPageDocument::Container::draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text,
                                          litehtml::uint_ptr hFont, litehtml::web_color color,
                                          const litehtml::position& pos)
{
    auto* context = reinterpret_cast<CGContext*>(hdc);
    auto* font = reinterpret_cast<PageFont*>(hFont);
    if (context == nullptr || font == nullptr || text == nullptr)
    {
        return;
    }
    const CGAffineTransform& ctm = context->ctm();
    // Only the horizontal scale is read, so the context is taken to be scaled equally both ways
    // and not rotated.
    const double scale = std::fabs(ctm.a);
    const double pixelSize = font->font->pointSize() * scale;
    const CGColor ink = toColor(color);
    // Measured up from the bottom of the box by the rounded descent: a box at 100 with a height of
    // 19 and a descent of 4 has its baseline at 115.
    const double baseline = pos.y + pos.height - font->descent;
    const CGContext::PixelBox clip = context->clipBox();
    const std::u32string characters = decodeLossy(text);
    std::vector<unsigned> glyphs;
    std::vector<double> pens;
    const double pen = pos.x + penPositions(*font->font, characters, glyphs, pens);
    for (std::size_t i = 0; i < characters.size(); ++i)
    {
        const char32_t c = characters[i];
        // White space has no ink. Its advance is already in the pen positions, so skipping it does
        // not shift what follows.
        if (c == U' ' || c == U'\t' || c == U'\n')
        {
            continue;
        }
        const CGPoint device = ctm.apply(CGPoint{pos.x + pens[i], baseline});
        // The pen in quarter pixels: the whole pixel and the glyph's offset within it.
        const long quarters = std::lround(device.x * 4);
        // The shift rounds down for negative positions as well, so it agrees with the remainder
        // taken below. At 10.6 there are 42 quarters: pixel 10 and offset 0.5. At -0.3 there is -1
        // quarter: pixel -1 and offset 0.75.
        const int gx = static_cast<int>(quarters >> 2);
        // Device coordinates run upwards while bitmap rows run downwards, so the row is counted
        // from the top of the context.
        const int gy = static_cast<int>(std::lround(context->height() - device.y));
        // Glyphs wholly outside the visible rows are not worth rendering.
        if (gy + pixelSize * 0.5 < clip.y0 || gy - pixelSize * 1.5 > clip.y1)
        {
            continue;
        }
        const CTGlyphBitmap* bitmap =
            font->font->positionedGlyphBitmap(glyphs[i], pixelSize, (quarters & 3) / 4.0);
        if (bitmap == nullptr || bitmap->width == 0 || bitmap->rows == 0)
        {
            continue;
        }
        // The bitmap's left and top say where its corner lies from the pen: top counts rows above
        // the baseline, so it is subtracted to find the first row.
        context->blendCoverageMask(gx + bitmap->left, gy - bitmap->top, bitmap->coverage.data(),
                                   bitmap->width, bitmap->rows, bitmap->width, ink);
    }
    // A fourteenth of the font size, but at least one unit: 16 gives 1 and 28 gives 2.
    const int thickness = std::max(1, static_cast<int>(std::lround(font->font->pointSize() / 14.0)));
    // The width of the whole run with its spaces, so the lines are continuous even where no glyph
    // was drawn.
    const int width = static_cast<int>(std::lround(pen - pos.x));
    if (font->decoration & litehtml::font_decoration_underline)
    {
        fill(*context, pos.x, static_cast<int>(baseline) + thickness, width, thickness, color);
    }
    if (font->decoration & litehtml::font_decoration_linethrough)
    {
        fill(*context, pos.x, static_cast<int>(baseline) - font->ascent / 3, width, thickness, color);
    }
    if (font->decoration & litehtml::font_decoration_overline)
    {
        fill(*context, pos.x, pos.y, width, thickness, color);
    }
}

void WKPageDocument::Container::fill(CGContext& context, int x, int y, int width, int height,
                                     const litehtml::web_color& color)
{
    // Stops here for the many boxes without a background or border colour. Past this point the
    // context's fill colour is changed and not put back.
    if (width <= 0 || height <= 0 || color.alpha == 0)
    {
        return;
    }
    context.setFillColor(toColor(color));
    context.fillRect(CGRect{CGPoint{static_cast<double>(x), static_cast<double>(y)},
                            CGSize{static_cast<double>(width), static_cast<double>(height)}});
}

void WKPageDocument::Container::draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker)
{
    auto* context = reinterpret_cast<CGContext*>(hdc);
    if (context == nullptr)
    {
        return;
    }
    if (!marker.image.empty())
    {
        // A marker image that is missing or undecodable falls through to the plain shape, so the
        // item keeps a bullet.
        if (const WKDecodedImage* picture =
                image(marker.image, marker.baseurl != nullptr ? marker.baseurl : ""))
        {
            drawImage(*context, *picture, marker.pos);
            return;
        }
    }
    const litehtml::position& box = marker.pos;
    switch (marker.marker_type)
    {
    case litehtml::list_style_type_square:
        fill(*context, box.x, box.y, box.width, box.height, marker.color);
        break;
    case litehtml::list_style_type_disc:
    case litehtml::list_style_type_circle:
    {
        // A round dot (or ring) by coverage, sampled four times a pixel on each side.
        const CGContext::PixelBox pixels = context->deviceBox(
            CGRect{CGPoint{static_cast<double>(box.x), static_cast<double>(box.y)},
                   CGSize{static_cast<double>(box.width), static_cast<double>(box.height)}});
        // The shape is centred in its device pixels, not in page coordinates, so it stays round
        // and even at any scale.
        const double cx = (pixels.x0 + pixels.x1) / 2.0;
        const double cy = (pixels.y0 + pixels.y1) / 2.0;
        const double radius = std::min(pixels.x1 - pixels.x0, pixels.y1 - pixels.y0) / 2.0;
        // A ring is a quarter of the radius thick but at least one pixel: a radius of 8 gives an
        // inner radius of 6, and a radius of 2 gives 1. For a disc, -1 lets every distance pass
        // the inner test.
        const double inner = marker.marker_type == litehtml::list_style_type_circle
                                 ? std::max(0.0, radius - std::max(1.0, radius / 4))
                                 : -1;
        const CGColor ink = toColor(marker.color);
        for (int y = pixels.y0; y < pixels.y1; ++y)
        {
            for (int x = pixels.x0; x < pixels.x1; ++x)
            {
                int inside = 0;
                for (int sy = 0; sy < 4; ++sy)
                {
                    for (int sx = 0; sx < 4; ++sx)
                    {
                        // Samples lie in the middle of each quarter pixel, at 0.125, 0.375, 0.625
                        // and 0.875, so they are even about the pixel's centre.
                        const double dx = x + (sx + 0.5) / 4 - cx;
                        const double dy = y + (sy + 0.5) / 4 - cy;
                        const double d = std::sqrt(dx * dx + dy * dy);
                        inside += d <= radius && d >= inner ? 1 : 0;
                    }
                }
                if (inside > 0)
                {
                    // Sixteen samples make full coverage: 8 inside give 127, and all 16 give 255.
                    context->blendCoverage(x, y, static_cast<std::uint8_t>(inside * 255 / 16), ink);
                }
            }
        }
        break;
    }
    default:
        break;
    }
}

std::string WKPageDocument::Container::addressOf(const std::string& reference,
                                                 const std::string& against) const
{
    // The given base may be relative itself, so it is placed against the page's base first and the
    // reference is then resolved against the result.
    return resolved(against.empty() ? base : resolved(base, against), reference);
}

const WKResource* WKPageDocument::Container::resource(const std::string& address)
{
    auto found = table.find(address);
    if (found == table.end())
    {
        // The list is searched before adding because layout and drawing ask for the same image
        // many times over.
        if (std::find(missing.begin(), missing.end(), address) == missing.end())
        {
            missing.push_back(address);
        }
        return nullptr;
    }
    // A resource that was fetched but failed gives null without being listed as missing, so the
    // caller is not told to fetch it again.
    if (found->second.error || found->second.statusCode >= 400)
    {
        return nullptr;
    }
    return &found->second;
}

// Looks for the picture among those already handled, then in the fetched resources; a new one has
// its size checked from the header before it is decoded, and the outcome is kept either way.
const WKDecodedImage* WKPageDocument::Container::image(const std::string& reference,
                                                       const std::string& against)
{
    const std::string address = addressOf(reference, against);
    auto decoded = images.find(address);
    if (decoded != images.end())
    {
        // An entry without a width is an earlier failure: it gives null at once, with no second
        // log line or decode.
        return decoded->second.width > 0 ? &decoded->second : nullptr;
    }
    const WKResource* fetched = resource(address);
    if (fetched == nullptr)
    {
        // Nothing is kept for an image that is not there yet, so it is looked up again once its
        // resource arrives.
        return nullptr;
    }
    if (!withinPixelLimits(fetched->body, address))
    {
        images[address] = WKDecodedImage();
        return nullptr;
    }
    WKDecodedImage picture;
    {
        std::lock_guard<std::mutex> lock(decoderMutex());
        // The decoder's result is checked as a whole: drawImage() indexes the pixels by width and
        // height without further tests, so a buffer of any size but four bytes a pixel must not
        // get through.
        if (!imageDecoder() || !imageDecoder()(fetched->body, picture) || picture.width <= 0 ||
            picture.height <= 0 ||
            picture.pixels.size() != static_cast<std::size_t>(picture.width) * picture.height * 4)
        {
            picture = WKDecodedImage();
        }
    }
    if (picture.width == 0)
    {
        NSLog("Web view: the image at %s could not be decoded", address.c_str());
    }
    auto& kept = images[address] = std::move(picture);
    return kept.width > 0 ? &kept : nullptr;
}

bool WKPageDocument::Container::withinPixelLimits(const NSData& bytes, const std::string& address)
{
    std::int64_t width = 0;
    std::int64_t height = 0;
    if (!WKImageSize::read(bytes, width, height))
    {
        NSLog("Web view: the image at %s is not a PNG, JPEG or WebP image", address.c_str());
        return false;
    }
    // A side past the bound of an image's pixels is refused before the two sides are multiplied: a header
    // may claim 2^32 - 1 each way.
    const bool tooLarge = width > WKImageSize::kMaxImagePixels || height > WKImageSize::kMaxImagePixels ||
                          width * height > WKImageSize::kMaxImagePixels;
    // An image that is too large adds nothing to the sum below, which then stays within the range
    // of the type; its own refusal comes from the flag.
    const std::int64_t pixels = tooLarge ? 0 : width * height;
    if (tooLarge || decodedPixels + pixels > WKImageSize::kMaxPagePixels)
    {
        NSLog("Web view: the image at %s (%lld x %lld) is past the pixels %s may have; it is not drawn",
              address.c_str(), static_cast<long long>(width), static_cast<long long>(height),
              tooLarge ? "an image" : "a page's images");
        return false;
    }
    // Counted on the strength of the header, before the decode, and not taken back if the decode
    // fails. As image() keeps every outcome, an address is counted once at most.
    decodedPixels += pixels;
    return true;
}

void WKPageDocument::Container::load_image(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl,
                                           bool)
{
    if (src != nullptr && *src != 0)
    {
        // The result is not needed: the call decodes the image ahead of layout, or lists its
        // address as missing.
        image(src, baseurl != nullptr ? baseurl : "");
    }
}

void WKPageDocument::Container::get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl,
                                               litehtml::size& sz)
{
    // The size stays zero for an image that cannot be had, so it takes no room until a later
    // layout finds it.
    sz.width = 0;
    sz.height = 0;
    if (src == nullptr || *src == 0)
    {
        return;
    }
    if (const WKDecodedImage* picture = image(src, baseurl != nullptr ? baseurl : ""))
    {
        // Images are drawn at one pixel a point.
        sz.width = picture->width;
        sz.height = picture->height;
    }
}

void WKPageDocument::Container::drawImage(CGContext& context, const WKDecodedImage& picture,
                                          const litehtml::position& at)
{
    // Scaled to the whole box (nearest pixel), in device pixels; only the part inside the clip is made,
    // so a picture partly scrolled away keeps its scale and a huge box costs no more than the view.
    const CGRect rect{CGPoint{static_cast<double>(at.x), static_cast<double>(at.y)},
                      CGSize{static_cast<double>(at.width), static_cast<double>(at.height)}};
    // The false asks for the box without the clip. The scale is worked out from this whole box,
    // and the second box tells which part of it to make.
    const CGContext::PixelBox whole = context.deviceBox(rect, false);
    const CGContext::PixelBox shown = context.deviceBox(rect);
    // In 64 bits, because the unclipped box can be far larger than the view and the products below
    // would overflow an int.
    const std::int64_t wholeWidth = static_cast<std::int64_t>(whole.x1) - whole.x0;
    const std::int64_t wholeHeight = static_cast<std::int64_t>(whole.y1) - whole.y0;
    const int width = shown.x1 - shown.x0;
    const int height = shown.y1 - shown.y0;
    // Covers boxes wholly outside the clip, and keeps the divisions below from dividing by zero.
    if (wholeWidth <= 0 || wholeHeight <= 0 || width <= 0 || height <= 0)
    {
        return;
    }
    std::vector<std::uint8_t> scaled(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
    {
        // The row counted from the top of the whole box, not of the visible part. If 50 rows of a
        // box 200 high are scrolled off and the picture has 100 rows, the first visible row is row
        // 50 and takes picture row 50 * 100 / 200 = 25.
        const std::int64_t row = static_cast<std::int64_t>(shown.y0) - whole.y0 + y;
        const int sy =
            static_cast<int>(std::min<std::int64_t>(picture.height - 1, row * picture.height / wholeHeight));
        for (int x = 0; x < width; ++x)
        {
            const std::int64_t column = static_cast<std::int64_t>(shown.x0) - whole.x0 + x;
            const int sx = static_cast<int>(
                std::min<std::int64_t>(picture.width - 1, column * picture.width / wholeWidth));
            std::copy_n(&picture.pixels[(static_cast<std::size_t>(sy) * picture.width + sx) * 4], 4,
                        &scaled[(static_cast<std::size_t>(y) * width + x) * 4]);
        }
    }
    // Placed at the visible part's own device position, one made pixel to one device pixel, so no
    // further scaling takes place.
    context.drawImage(scaled.data(), width, height, shown.x0, shown.y0);
}

void WKPageDocument::Container::draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg)
{
    auto* context = reinterpret_cast<CGContext*>(hdc);
    if (context == nullptr)
    {
        return;
    }
    // The colour goes down first, so it shows through the transparent parts of an image and stands
    // alone while the image is missing.
    fill(*context, bg.clip_box.x, bg.clip_box.y, bg.clip_box.width, bg.clip_box.height, bg.color);
    if (!bg.image.empty() && bg.image_size.width > 0 && bg.image_size.height > 0)
    {
        if (const WKDecodedImage* picture = image(bg.image, bg.baseurl))
        {
            litehtml::position at;
            at.x = bg.position_x;
            at.y = bg.position_y;
            at.width = bg.image_size.width;
            at.height = bg.image_size.height;
            drawImage(*context, *picture, at);
        }
    }
}

void WKPageDocument::Container::draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders,
                                             const litehtml::position& box, bool)
{
    auto* context = reinterpret_cast<CGContext*>(hdc);
    if (context == nullptr)
    {
        return;
    }
    // A side is drawn when it has a width and a style other than none or hidden, each side on its
    // own.
    const auto shows = [](const litehtml::border& side)
    {
        return side.width > 0 && side.style != litehtml::border_style_none &&
               side.style != litehtml::border_style_hidden;
    };
    if (shows(borders.top))
    {
        fill(*context, box.x, box.y, box.width, borders.top.width, borders.top.color);
    }
    if (shows(borders.bottom))
    {
        fill(*context, box.x, box.y + box.height - borders.bottom.width, box.width, borders.bottom.width,
             borders.bottom.color);
    }
    // The left and right sides are painted after the top and bottom ones and over the full height,
    // so they own the corners where the colours differ.
    if (shows(borders.left))
    {
        fill(*context, box.x, box.y, borders.left.width, box.height, borders.left.color);
    }
    if (shows(borders.right))
    {
        fill(*context, box.x + box.width - borders.right.width, box.y, borders.right.width, box.height,
             borders.right.color);
    }
}

void WKPageDocument::Container::transform_text(litehtml::tstring& text, litehtml::text_transform tt)
{
    // ASCII letters only: other scripts keep their case.
    if (tt == litehtml::text_transform_uppercase)
    {
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(c < 0x80 ? std::toupper(c) : c); });
    }
    else if (tt == litehtml::text_transform_lowercase)
    {
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(c < 0x80 ? std::tolower(c) : c); });
    }
    else if (tt == litehtml::text_transform_capitalize && !text.empty() &&
             static_cast<unsigned char>(text[0]) < 0x80)
    {
        // Only an ASCII first letter is changed: a byte from 0x80 up is part of a longer UTF-8
        // sequence, and changing it alone would break the character.
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    }
}

// The engine asks for a page's own sheets (linked, or imported by a style element) with no base, and for
// those a sheet imports with the base it was handed for that sheet, its address. It reads a sheet whole,
// the sheets it imports included, before it asks for the next: so the sheets being read when it asks are
// those of the chain up to the one importing.
void WKPageDocument::Container::import_css(litehtml::tstring& text, const litehtml::tstring& url,
                                           litehtml::tstring& baseurl)
{
    if (importsStopped)
    {
        // The text is left as the engine gave it, here and at each refusal below, so nothing is
        // added for that import.
        return;
    }
    if (baseurl.empty())
    {
        // No base means that the page itself asks, so a new chain begins.
        importChain.clear();
    }
    else
    {
        const auto importer = std::find(importChain.rbegin(), importChain.rend(), baseurl);
        if (importer == importChain.rend())
        {
            // A base that is not in the chain starts a chain of its own, with that base as the
            // importing sheet.
            importChain.assign(1, baseurl);
        }
        else
        {
            // Drops the sheets after the importer, which the engine has finished reading. If A
            // imported B and B imported C, and A now asks for D, the chain goes from A, B, C back
            // to A.
            importChain.erase(importer.base(), importChain.end());
        }
    }
    if (importedSheets >= kMaxImportedSheets)
    {
        stopImports();
        return;
    }
    // An import written as a string ("@import 'a.css'") comes with its quotes.
    const std::string address = addressOf(trimmedName(url), baseurl);
    const auto reading = [this](const std::string& sheetAddress)
    { return std::find(importChain.begin(), importChain.end(), sheetAddress) != importChain.end(); };
    const auto cycle = [this, &address]
    {
        if (!importCycleLogged)
        {
            importCycleLogged = true;
            NSLog("Web view: the style sheet at %s imports itself; it is read once", address.c_str());
        }
    };
    // A first test by the address asked for, before anything is looked up. Only sheets in the
    // current chain matter: the same sheet imported twice side by side is no cycle.
    if (reading(address))
    {
        cycle();
        return;
    }
    // The chain already holds the importing sheets, so with eight in it a ninth is refused.
    if (importChain.size() >= kMaxImportDepth)
    {
        if (!importDepthLogged)
        {
            importDepthLogged = true;
            NSLog("Web view: style sheets import one another more than %zu deep; deeper ones are left out",
                  kMaxImportDepth);
        }
        return;
    }
    const std::size_t missingBefore = missing.size();
    const WKResource* sheet = resource(address);
    if (sheet == nullptr)
    {
        // The list grows only when the address was absent and new to it. A sheet that was fetched
        // and failed therefore does not mark the page as waiting for style sheets. Once set, the
        // mark stays.
        missingStyleSheet = missingStyleSheet || missing.size() != missingBefore;
        return;
    }
    // The sheet's own address is the base of what it imports.
    const std::string& sheetAddress = sheet->URLString.empty() ? address : sheet->URLString;
    // The sheet may give an address other than the one it was asked for by, and a cycle through
    // that one shows only here.
    if (reading(sheetAddress))
    {
        cycle();
        return;
    }
    // The insertion fails when the address is already in the set, which is how a repeat is
    // recognised.
    const bool readAgain = !sheetsRead.insert(sheetAddress).second;
    if (readAgain && textReadAgain + sheet->body.size() > kMaxTextReadAgain)
    {
        stopImports();
        return;
    }
    // Counted only now, after every reason to refuse the sheet.
    ++importedSheets;
    textReadAgain += readAgain ? sheet->body.size() : 0;
    text.assign(sheet->body.begin(), sheet->body.end());
    // A NUL would end the sheet early inside the parser.
    text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
    if (std::optional<std::string> bounded = boundedStyle(text))
    {
        text = std::move(*bounded);
    }
    // The engine passes this address back as the base of whatever the sheet imports. That is how
    // the search at the top of this function finds the importer, so it must be the same string
    // that goes into the chain.
    baseurl = sheetAddress;
    importChain.push_back(sheetAddress);
}

void WKPageDocument::Container::stopImports()
{
    // The flag ends all later imports at the top of import_css(), so addresses wanted after this
    // are not listed as missing either.
    if (!importsStopped)
    {
        importsStopped = true;
        NSLog("Web view: the page links and imports style sheets more than %zu times, or reads more than %zu "
              "bytes of them again; the rest are left out",
              kMaxImportedSheets, kMaxTextReadAgain);
    }
}

std::optional<std::string> WKPageDocument::Container::boundedStyle(const std::string& css)
{
    std::optional<WKStyleNesting::Bounded> bounded = WKStyleNesting::bounded(css);
    if (!bounded)
    {
        return std::nullopt;
    }
    // The text can come back rewritten without anything being left out, so the log line depends on
    // the cut and not on there being a result.
    if (bounded->cut && !nestingLogged)
    {
        nestingLogged = true;
        NSLog("Web view: the page's style nests deeper than %d levels; what lies deeper is left out",
              WKStyleNesting::kMaxDepth);
    }
    return std::move(bounded->text);
}

// Collects its children as the parser appends them. When the engine then has it parse its
// attributes, it joins their text, bounds it and gives the sheet to the document itself in place
// of the base class.
class WKPageDocument::Container::StyleElement final : public litehtml::el_style
{
public:
    StyleElement(const std::shared_ptr<litehtml::document>& document, Container& container)
        : el_style(document), _container(container)
    {
    }

    bool appendChild(const ptr& child) override
    {
        _children.push_back(child);
        return el_style::appendChild(child);
    }

    void parse_attributes() override
    {
        std::string css;
        for (const ptr& child : _children)
        {
            // Each call adds to the text, so a sheet split over several children is joined in
            // order.
            child->get_text(css);
        }
        if (std::optional<std::string> bounded = _container.boundedStyle(css))
        {
            css = std::move(*bounded);
        }
        // Without a base, the imports in this sheet reach import_css() as the page's own and are
        // resolved against the page's base address. The media attribute limits the whole sheet,
        // and may be absent.
        get_document()->add_stylesheet(css.c_str(), nullptr, get_attr("media"));
    }

private:
    // The container outlives the element, because the page lets go of its document first.
    Container& _container;
    litehtml::elements_vector _children;
};

std::shared_ptr<litehtml::element>
WKPageDocument::Container::create_element(const litehtml::tchar_t* tag,
                                          const litehtml::string_map& attributes,
                                          const std::shared_ptr<litehtml::document>& document)
{
    // The engine sets the attributes it hands here on the element it gets back: a style attribute is
    // bounded, and written for the engine, before that.
    auto style = attributes.find("style");
    if (style != attributes.end())
    {
        if (std::optional<std::string> text = boundedStyle(style->second))
        {
            // The key is already there, so this replaces its value and adds no entry. The cast
            // relies on the engine's map being a modifiable object behind the const reference.
            const_cast<litehtml::string_map&>(attributes)[style->first] = std::move(*text);
        }
    }
    if (tag != nullptr && std::string(tag) == "style")
    {
        return std::make_shared<StyleElement>(document, *this);
    }
    // Every other tag goes through the layout budget, which also gets the style budget for the
    // elements it makes.
    return budget.createElement(tag != nullptr ? tag : "", document, styleBudget);
}

// Prepares the text, parses it and adjusts the styles, in that order. Parsing already calls back
// into the container for sheets, images and fonts, so the container is complete before the
// document is made. No layout happens here; layout() does that once a width is known.
WKPageDocument::WKPageDocument(const std::string& utf8Html, const std::string& baseURL,
                               const ResourceTable& resources)
    : _container(std::make_unique<Container>(baseURL, resources))
{
    std::string html = utf8Html;
    // The text goes to the parser as a C string, which would end at the first NUL.
    html.erase(std::remove(html.begin(), html.end(), '\0'), html.end());
    if (std::optional<WKTreeLimit::Written> bounded = WKTreeLimit::bounded(html))
    {
        if (bounded->cutDeep)
        {
            NSLog("Web view: the page nests elements deeper than %d levels; deeper ones join their ancestor "
                  "there",
                  WKTreeLimit::kMaxDepth);
            // Told before the document is created, since the parser makes its elements through
            // this budget.
            _container->budget.cutAtNestingBound();
        }
        if (bounded->cutLong)
        {
            NSLog("Web view: the page holds more than %zu elements or %zu words and spaces; the rest of it is "
                  "left out",
                  WKTreeLimit::kMaxElements, WKTreeLimit::kMaxTextPieces);
        }
        html = std::move(bounded->html);
    }
    _container->document =
        litehtml::document::createFromUTF8(html.c_str(), _container.get(), &sharedContext());
    if (_container->document && _container->document->root())
    {
        _container->styled();
    }
    ++gParses;
}

WKPageDocument::~WKPageDocument()
{
    // The document gives its fonts back through the container: it goes first.
    if (_container)
    {
        _container->document.reset();
    }
}

// The list may grow with each layout or drawing, as images are asked for then too. The reference
// follows the page and ends with it.
const std::vector<std::string>& WKPageDocument::missingResources() const
{
    return _container->missing;
}

// A sheet's text is taken in while the page is parsed, so one that arrives later does not reach
// this document, whereas a missing image is looked up again when it is next asked for.
bool WKPageDocument::missesStyleSheets() const
{
    return _container->missingStyleSheet;
}

void WKPageDocument::resourcesArrived()
{
    // Makes the next layout() run even at an unchanged size, so that images which have arrived get
    // their room. Until then the page counts as not laid out: it draws nothing, finds no links and
    // has a height of 0.
    _container->laidOutWidth = -1;
    _container->laidOutHeight = -1;
}

// The base in force now, which differs from the address the page was made with if the page named
// its own.
const std::string& WKPageDocument::baseURL() const
{
    return _container->base;
}

void WKPageDocument::layout(int width, int viewportHeight)
{
    // A view without a width is laid out one pixel wide, so the width kept below is always
    // positive once a layout is done.
    width = std::max(1, width);
    if (!_container->document ||
        (width == _container->laidOutWidth && viewportHeight == _container->laidOutHeight))
    {
        return;
    }
    // Set before the media are checked, because the document reads the new size through
    // get_media_features().
    _container->viewportWidth = width;
    _container->viewportHeight = viewportHeight;
    // Both allowances start afresh for each layout; otherwise a page laid out often would use them
    // up. They come before the restyling below, which may already draw on them.
    _container->budget.reset();
    _container->styleBudget.reset();
    if (_container->document->media_changed() && _container->document->root())
    {
        // The page's styles were taken again for the new media: so are the adjustments to them.
        _container->flexRows.clear();
        _container->styled();
    }
    _container->document->render(width);
    _container->laidOutWidth = width;
    _container->laidOutHeight = viewportHeight;
    ++gLayouts;
}

int WKPageDocument::laidOutWidth() const
{
    return _container->laidOutWidth;
}

int WKPageDocument::contentHeight() const
{
    // Zero until the page is laid out.
    return _container->document && _container->laidOutWidth > 0 ? _container->document->height() : 0;
}

void WKPageDocument::draw(CGContext& context, int offsetY, int width, int height)
{
    if (!_container->document || _container->laidOutWidth < 0)
    {
        return;
    }
    litehtml::position clip;
    clip.x = 0;
    clip.y = 0;
    clip.width = width;
    clip.height = height;
    // The context travels through the engine as its drawing handle and comes back in the draw
    // callbacks. The page is shifted up by the scroll offset while the clip stays in view
    // coordinates: with an offset of 300, a box at 350 is drawn at 50.
    _container->document->draw(reinterpret_cast<litehtml::uint_ptr>(&context), 0, -offsetY, &clip);
}

// Finds the link by playing a whole click at a point of the page: over, down, up and leave. The
// engine reports a link through on_anchor_click(), so its own hit testing decides.
std::string WKPageDocument::linkAt(int x, int y)
{
    if (!_container->document || _container->laidOutWidth < 0)
    {
        return {};
    }
    // Emptied first, so a point without a link does not return the one found before.
    _container->clicked.clear();
    _container->styleBudget.reset();
    litehtml::position::vector redraw;
    bool restyled = _container->document->on_mouse_over(x, y, x, y, redraw);
    // The call stands before the "or": the other way round, a true result so far would skip it and
    // the engine would miss a step of the click.
    restyled = _container->document->on_lbutton_down(x, y, x, y, redraw) || restyled;
    restyled = _container->document->on_lbutton_up(x, y, x, y, redraw) || restyled;
    // Takes the pointer away again, so that the page is not left in its hover style.
    restyled = _container->document->on_mouse_leave(redraw) || restyled;
    if (restyled && _container->document->root())
    {
        // The elements under the point took their styles again, without the adjustments.
        _container->styled();
    }
    return _container->clicked;
}

std::uint64_t WKPageDocument::layoutCount()
{
    return gLayouts.load();
}

std::uint64_t WKPageDocument::parseCount()
{
    return gParses.load();
}

// Scans the text for imports without parsing the sheet, so the addresses can be fetched before the
// page is built. They come in the order written, repeats included, and media conditions after an
// address are not looked at.
std::vector<std::string> WKPageDocument::importedStyleSheets(const std::string& css,
                                                             const std::string& sheetURL)
{
    std::vector<std::string> imports;
    std::size_t at = 0;
    while (at < css.size())
    {
        if (css.compare(at, 2, "/*") == 0)
        {
            const std::size_t end = css.find("*/", at + 2);
            // A comment that is not closed runs to the end of the sheet, as in CSS.
            at = end == std::string::npos ? css.size() : end + 2;
            continue;
        }
        // The one-character test comes first, so the seven characters are copied and lowered only
        // at an at-sign.
        if (css[at] != '@' || lowerCase(css.substr(at, 7)) != "@import")
        {
            ++at;
            continue;
        }
        at += 7;
        while (at < css.size() && std::isspace(static_cast<unsigned char>(css[at])))
        {
            ++at;
        }
        std::string reference;
        if (lowerCase(css.substr(at, 4)) == "url(")
        {
            const std::size_t end = css.find(')', at + 4);
            if (end == std::string::npos)
            {
                // An address without its closing mark ends the scan; the imports found so far are
                // still returned.
                break;
            }
            // The address may stand in quotes inside the brackets, so spaces and quotes are both
            // taken off.
            reference = trimmedName(css.substr(at + 4, end - at - 4));
            at = end + 1;
        }
        else if (at < css.size() && (css[at] == '"' || css[at] == '\''))
        {
            // Looks for the same quote that opened the string, so the other kind may occur inside
            // it.
            const std::size_t end = css.find(css[at], at + 1);
            if (end == std::string::npos)
            {
                break;
            }
            reference = css.substr(at + 1, end - at - 1);
            at = end + 1;
        }
        // An import with neither form, or with an empty address, adds nothing, and the scan goes
        // on from where it stands.
        if (!reference.empty())
        {
            imports.push_back(resolved(sheetURL, reference));
        }
    }
    return imports;
}

namespace
{
// The attributes of the tag whose name ends at `at`, up to its closing '>'; `at` is left after it.
std::map<std::string, std::string> tagAttributes(const std::string& html, std::size_t& at)
{
    std::map<std::string, std::string> attributes;
    // Reads the current character without a bounds check; each use below tests the position first
    // or stands inside a loop that has.
    const auto space = [&] { return std::isspace(static_cast<unsigned char>(html[at])) != 0; };
    while (at < html.size() && html[at] != '>')
    {
        if (space() || html[at] == '/')
        {
            ++at;
            continue;
        }
        const std::size_t nameStart = at;
        // The name can come out empty at a stray equals sign. The sign is consumed below all the
        // same, so the outer loop always moves on.
        while (at < html.size() && !space() && html[at] != '=' && html[at] != '>' && html[at] != '/')
        {
            ++at;
        }
        std::string name = lowerCase(html.substr(nameStart, at - nameStart));
        while (at < html.size() && space())
        {
            ++at;
        }
        std::string value;
        if (at < html.size() && html[at] == '=')
        {
            ++at;
            while (at < html.size() && space())
            {
                ++at;
            }
            if (at < html.size() && (html[at] == '"' || html[at] == '\''))
            {
                const char quote = html[at];
                const std::size_t end = html.find(quote, at + 1);
                // A value whose quote is not closed takes the rest of the page. The position then
                // stops at the end of the text and not one past it.
                const std::size_t stop = end == std::string::npos ? html.size() : end;
                value = html.substr(at + 1, stop - at - 1);
                at = std::min(html.size(), stop + 1);
            }
            else
            {
                const std::size_t valueStart = at;
                // An unquoted value ends at white space or the closing bracket only; a slash
                // belongs to it, as addresses are full of them.
                while (at < html.size() && !space() && html[at] != '>')
                {
                    ++at;
                }
                value = html.substr(valueStart, at - valueStart);
            }
        }
        // "&amp;" is the one reference addresses commonly hold.
        std::string decoded;
        for (std::size_t i = 0; i < value.size(); ++i)
        {
            decoded.push_back(value[i]);
            if (value.compare(i, 5, "&amp;") == 0)
            {
                // The ampersand itself has just been copied; this skips the four characters after
                // it, so the whole reference becomes one character.
                i += 4;
            }
        }
        // The first of two attributes with the same name wins, because emplace leaves an existing
        // entry alone.
        attributes.emplace(std::move(name), std::move(decoded));
    }
    if (at < html.size())
    {
        ++at;
    }
    return attributes;
}

// Matches whole words of a list separated by white space, whatever their case: "Alternate
// StyleSheet" holds "stylesheet". The token itself must be given in lower case.
bool hasToken(const std::string& list, const std::string& token)
{
    std::stringstream words(lowerCase(list));
    std::string word;
    while (words >> word)
    {
        if (word == token)
        {
            return true;
        }
    }
    return false;
}
} // namespace

// Walks the tags of the page without building a tree and collects, in document order, the sheets
// it links and those its style elements import. Imports inside the linked sheets are not followed;
// that needs their text and importedStyleSheets().
std::vector<std::string> WKPageDocument::linkedStyleSheets(const std::string& utf8Html,
                                                           const std::string& baseURL)
{
    std::vector<std::string> sheets;
    std::string base = baseURL;
    const std::string& html = utf8Html;
    std::size_t at = 0;
    while ((at = html.find('<', at)) != std::string::npos)
    {
        if (html.compare(at, 4, "<!--") == 0)
        {
            const std::size_t end = html.find("-->", at + 4);
            // Tags inside a comment are not real ones, so the scan jumps over it. A comment that
            // is not closed hides the rest of the page.
            at = end == std::string::npos ? html.size() : end + 3;
            continue;
        }
        ++at;
        const std::size_t nameStart = at;
        while (at < html.size() && std::isalnum(static_cast<unsigned char>(html[at])))
        {
            ++at;
        }
        const std::string name = lowerCase(html.substr(nameStart, at - nameStart));
        // A closing tag, a declaration or a bare less-than sign has no letter or digit after the
        // bracket, and the search goes on just behind it.
        if (name.empty())
        {
            continue;
        }
        const std::map<std::string, std::string> attributes = tagAttributes(html, at);
        const auto attribute = [&](const char* key)
        {
            auto found = attributes.find(key);
            return found != attributes.end() ? found->second : std::string();
        };
        if (name == "base" && !attribute("href").empty())
        {
            // Applies to the sheets that follow and not to those already collected. The container
            // treats a base in the same way, so both arrive at the same addresses.
            base = resolved(base, attribute("href"));
        }
        else if (name == "link" && hasToken(attribute("rel"), "stylesheet") && !attribute("href").empty())
        {
            sheets.push_back(resolved(base, attribute("href")));
        }
        else if (name == "style" || name == "script")
        {
            // Their text is no markup: a style element's may import sheets.
            const std::string close = "</" + name;
            // The closing tag is matched whatever its case: each character of the page is lowered
            // and compared with the lower-case name. If there is none, the element's text runs to
            // the end of the page.
            const auto end = std::search(
                html.begin() + static_cast<std::ptrdiff_t>(at), html.end(), close.begin(), close.end(),
                [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
            const std::size_t stop = static_cast<std::size_t>(end - html.begin());
            if (name == "style")
            {
                for (std::string& sheet : importedStyleSheets(html.substr(at, stop - at), base))
                {
                    sheets.push_back(std::move(sheet));
                }
            }
            // Continues at the closing tag, past the element's text, so a tag written inside a
            // script's string is not taken for one of the page.
            at = stop;
        }
    }
    return sheets;
}

// Replaces the decoder for all pages, waiting for a decode in progress. Images already decoded or
// refused keep their outcome in the pages that hold them.
void WKPageDocument::setImageDecoder(ImageDecoder decoder)
{
    std::lock_guard<std::mutex> lock(decoderMutex());
    imageDecoder() = std::move(decoder);
}

// Wraps plain text in a page that keeps its line breaks and spaces but still folds long lines. The
// three characters that could be read as markup are replaced one by one as they are copied, so the
// ampersands this adds are not escaped again.
std::string WKPageDocument::htmlForPlainText(const std::string& utf8Text)
{
    std::string html = "<html><body><pre style=\"white-space: pre-wrap\">";
    for (char c : utf8Text)
    {
        switch (c)
        {
        case '<':
            html += "&lt;";
            break;
        case '>':
            html += "&gt;";
            break;
        case '&':
            html += "&amp;";
            break;
        default:
            html += c;
        }
    }
    return html + "</pre></body></html>";
}
} // namespace oskit
