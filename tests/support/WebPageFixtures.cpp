/*
 * Builds HTML pages as strings, with the same text for the same arguments. The two pages with
 * large style sheets share a frame: the first rule and element open the page, the last rule and
 * element close it, so a missing black box tells which end was lost. Between them, loops repeat
 * blocks of rules and markup, taking a remainder to vary the selectors. The other two pages have
 * little or no style and put their weight into the number or depth of boxes.
 */
#include "tests/support/WebPageFixtures.h"

namespace kite::test
{
namespace
{
// Both boxes are absolutely positioned, so they take no room among the other content. No rule here
// positions an ancestor of theirs, so their offsets count from the page: one covers 0 to 50
// across, the other 100 to 150.
const char* const kFirstRule = ".banner { position: absolute; top: 0; left: 0; width: 50px; height: 40px; "
                               "background: #000 }\n";
const char* const kLastRule = "#last { position: absolute; top: 0; left: 100px; width: 50px; height: 40px; "
                              "background: #000 }\n";
const char* const kFirstElement = "<div class=\"banner\"></div>";
const char* const kLastElement = "<div id=\"last\"></div>";
} // namespace

std::string styledCopiesPage(const StyledCopiesPage& shape)
{
    // Rules as a page's theme writes them; the first class names nothing on the page, so matching
    // each of them climbs to the root.
    static const char* const kRules[] = {
        ".theme-dark .card p span { color: #eee }",
        ".sidebar div p b { font-weight: bold }",
        "body .card .title em { color: #c00 }",
        "article section ul li a { color: #06c }",
        ".menu div span { padding: 2px }",
        "html body div p i { font-style: normal }",
        ".footer .card p { margin: 0 }",
        "nav ul li span b { color: #333 }",
        ".wide div div p { line-height: 1.4 }",
        "main .card ul li { list-style-type: square }",
        ".print div span em { color: black }",
        "aside div p span { font-size: 12px }",
    };
    std::string html = std::string("<!DOCTYPE html><html><head><title>Copies</title><style>") + kFirstRule +
                       kLastRule + "</style></head><body>" + kFirstElement;
    // These boxes get no closing tags. The copies and the last element stay inside them, and an
    // HTML parser closes what is still open at the end of the document.
    for (int level = 0; level < shape.depth; ++level)
    {
        html += "<div>";
    }
    for (int copy = 0; copy < shape.copies; ++copy)
    {
        html += "<div class=\"card\"><style>";
        for (int rule = 0; rule < shape.rulesPerBlock; ++rule)
        {
            // Each copy starts one rule further along the table: copy 3, rule 10 takes index 13 %
            // 12 = 1. With twelve rules a block holds the whole table in rotated order; with more
            // it repeats some.
            html += kRules[(copy + rule) % (sizeof(kRules) / sizeof(kRules[0]))];
            html += '\n';
        }
        html += "</style><p class=\"title\"><b>Copy</b> <em>" + std::to_string(copy) +
                "</em></p><p><span>A small page of its own, with <i>a style sheet</i> and a list:</span></p>"
                "<ul><li><a href=\"#a\">first</a></li><li><span>second</span></li></ul>";
        // When nested, the card's div stays open and the next copy becomes its child.
        if (!shape.nested)
        {
            html += "</div>";
        }
    }
    if (shape.nested)
    {
        // The last element stands after the copies, within the nesting bound.
        for (int copy = 0; copy < shape.copies; ++copy)
        {
            html += "</div>";
        }
    }
    return html + kLastElement + "</body></html>";
}

// `rules` counts the first and last rule too, so the loop starts at 2: 3000 rules are 2998
// generated ones and those two. Values below 2 still give both.
std::string themedDocumentationPage(int rules, int sections)
{
    // Each rule names a class or id of its own, in the forms themes use.
    static const char* const kForms[] = {
        ".doc-N h2 code { font-family: monospace; color: #c7254e }",
        ".nav > li.item-N a:hover { text-decoration: underline }",
        ".content .section-N p em { color: #555 }",
        "table.docs-N td p, table.docs-N th { padding: 4px 8px }",
        ".highlight .tok-N { color: #008000; font-weight: bold }",
        "a.ref-N, a.ref-N:visited { color: #2980b9 }",
        ".sidebar ul li.level-N > a { padding-left: 12px }",
        "#toc-N { margin: 0 0 12px }",
        "div.note-N .title { font-weight: bold; background: #e7f2fa }",
        "ul.menu-N li + li { border-top: 1px solid #ddd }",
        ".content .section-N > h2 { border-bottom: 1px solid #eee; margin-top: 24px }",
        "body.theme-N .content ul li code { background: #f5f5f5 }",
    };
    constexpr int kFormCount = sizeof(kForms) / sizeof(kForms[0]);
    std::string theme = kFirstRule;
    for (int rule = 2; rule < rules; ++rule)
    {
        // The remainder picks the form and the quotient its number. Rule 30 takes form 6 with
        // number 2, which gives ".sidebar ul li.level-2 > a". No two rules share both, so no
        // selector is generated twice.
        std::string text = kForms[rule % kFormCount];
        const std::string number = std::to_string(rule / kFormCount);
        // Some forms hold the placeholder more than once, hence the loop. Only the N is replaced,
        // and searching again from the same place is fine because a digit now follows the hyphen.
        for (std::size_t at = text.find("-N"); at != std::string::npos; at = text.find("-N", at))
        {
            text.replace(at + 1, 1, number);
        }
        theme += text + '\n';
    }
    theme += kLastRule;
    std::string html =
        "<!DOCTYPE html><html><head><title>Guide</title><style>" + theme +
        "</style></head><body class=\"theme-0\">" + kFirstElement +
        "<div class=\"sidebar\"><ul class=\"nav\"><li class=\"item-0 level-1\"><a href=\"#\">Start"
        "</a></li><li class=\"item-1\"><a href=\"#\">Guide</a></li></ul></div>"
        "<div class=\"content doc-0\">";
    for (int section = 0; section < sections; ++section)
    {
        // Class numbers repeat after 40 sections while headings count on: section 45 has class
        // section-5. Generated rules numbered 40 or more therefore match nothing on the page, yet
        // still have to be considered.
        const std::string n = std::to_string(section % 40);
        html += "<div class=\"section section-" + n + "\"><h2>Section " + std::to_string(section) +
                " <code>open()</code></h2><p>Text of the section with <em>emphasis</em>, <a class=\"ref-" +
                n + "\" href=\"#\">a reference</a> and <code>code</code>.</p><div class=\"note note-" + n +
                "\"><p class=\"title\">Note</p><p>A note.</p></div><div class=\"highlight\"><pre><span "
                "class=\"tok-" +
                n + "\">def</span> <span class=\"tok-1\">f</span>():</pre></div><table class=\"docs-" + n +
                "\"><tr><th>Name</th><th>Meaning</th></tr><tr><td><p>a</p></td><td><p>first</p></td></tr>"
                "</table><ul class=\"menu-" +
                n + "\"><li><code>one</code></li><li>two</li><li>three</li></ul></div>";
    }
    return html + "</div>" + kLastElement + "</body></html>";
}

std::string floatsPage(int count, const std::string& side)
{
    // An i element is inline, but floating makes it block-level, so the width and height apply.
    std::string html = "<html><head><style>body{margin:0} i{float:" + side +
                       ";width:10px;height:10px;background:#000}</style></head><body>";
    // A float takes 7 bytes, counted here as 8, and 64 more cover the closing text, so the loop
    // does not reallocate.
    html.reserve(html.size() + 8 * static_cast<std::size_t>(count) + 64);
    for (int i = 0; i < count; ++i)
    {
        html += "<i></i>";
    }
    return html + "<p>After the floats</p></body></html>";
}

std::string listsPage(int copies, bool closed)
{
    const std::string text =
        "Every question shows a film in a row of emoji. Type the title with the letter keys; a hint opens "
        "a letter or removes the keys that are not in the answer. Coins pay for hints and come from daily "
        "rewards and solved questions. A question solved without a hint pays twice. The longer lists of "
        "questions open as the player solves the earlier ones, and every list keeps its own progress. "
        "Sounds and music can be turned off in the settings, which also hold the terms and the consent. ";
    std::string html = "<html><body>";
    // The 20 bytes cover the 8 of the opening tags and the 10 of the closing ones.
    html.reserve(html.size() + (text.size() + 20) * static_cast<std::size_t>(copies));
    for (int i = 0; i < copies; ++i)
    {
        // Without the closing tags the next ul opens inside the li that is still open, so each
        // copy lies one list deeper than the one before.
        html += "<ul><li>" + text + (closed ? "</li></ul>" : "");
    }
    return html + "</body></html>";
}
} // namespace kite::test
