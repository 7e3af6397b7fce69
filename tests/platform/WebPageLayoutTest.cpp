// How the page document lays out what its layout engine would get wrong: flex and grid boxes take their
// padding and hold their items (a row side by side, a column one under another), and an inline element's
// side padding or margin around an inner inline element is given once, not again before every word of
// it. Pages with media rules are laid out again for the viewport, and keep both.
#include "oskit/webkit/WKPageDocument.h"

#include <gtest/gtest.h>

#include <string>

namespace kite
{
namespace
{
int laidOutHeight(const std::string& body, int width, const std::string& style = "")
{
    const oskit::WKPageDocument::ResourceTable none;
    oskit::WKPageDocument page("<html><head><style>body { margin: 0 } " + style + "</style></head><body>" +
                                   body + "</body></html>",
                               "", none);
    page.layout(width, 400);
    return page.contentHeight();
}

// A rule that starts to apply once the page is laid out at its width, so the styles are taken again then.
const char* const kMediaRule = "@media (min-width: 100px) { td { padding: 12px } }";

TEST(WebPageLayoutTest, FlexAndGridBoxesTakeTheirPaddingAndHoldTheirItems)
{
    struct Case
    {
        const char* name;
        const char* body;
        int height;
    };
    const Case cases[] = {
        // A heading under a fixed bar, kept clear of it by its box's padding.
        {"padded flex box",
         "<div style=\"display:flex;padding-top:50px\"><div style=\"height:30px\"></div></div>", 80},
        {"padded grid box",
         "<div style=\"display:grid;padding-top:50px\"><div style=\"height:30px\"></div></div>", 80},
        {"flex row",
         "<div style=\"display:flex\"><div style=\"width:100px;height:30px\"></div><div "
         "style=\"width:100px;height:30px\"></div></div>",
         30},
        {"flex column",
         "<div style=\"display:flex;flex-direction:column\"><div "
         "style=\"width:100px;height:30px\"></div><div style=\"width:100px;height:30px\"></div></div>",
         60},
    };
    for (const Case& c : cases)
    {
        for (const char* style : {"", kMediaRule})
        {
            SCOPED_TRACE(std::string(c.name) + (*style != 0 ? " with a media rule" : ""));
            EXPECT_EQ(laidOutHeight(c.body, 320, style), c.height);
        }
    }
}

TEST(WebPageLayoutTest, SidePaddingAroundAnInnerInlineElementIsGivenOnce)
{
    // Ten words of 20 points in a 16-point monospace face with spaces of 10: 290 points, and 20 of
    // padding or margin around them, in a line of 330. Given before every word, they would not fit.
    std::string words;
    for (int i = 0; i < 10; ++i)
    {
        words += i == 0 ? "ab" : " ab";
    }
    const std::string line = "<p style=\"margin:0;font-family:monospace;font-size:16px;line-height:20px\">";
    struct Case
    {
        const char* name;
        std::string body;
    };
    const Case cases[] = {
        {"padding", line + "<a href=\"#x\" style=\"padding:0 10px\"><code>" + words + "</code></a></p>"},
        {"margin", line + "<span style=\"margin:0 10px\"><b>" + words + "</b></span></p>"},
        {"two levels", line + "<span style=\"padding:0 5px\"><span style=\"padding:0 5px\"><i>" + words +
                           "</i></span></span></p>"},
    };
    for (const Case& c : cases)
    {
        for (const char* style : {"", kMediaRule})
        {
            SCOPED_TRACE(std::string(c.name) + (*style != 0 ? " with a media rule" : ""));
            EXPECT_EQ(laidOutHeight(c.body, 330, style), 20) << "one line";
        }
    }
}
// A tap restyles the elements under it; they keep the adjustments at the next layout.
TEST(WebPageLayoutTest, ATappedLinkKeepsItsBoxesLaidOutAsBefore)
{
    const oskit::WKPageDocument::ResourceTable none;
    oskit::WKPageDocument page(
        "<html><head><style>body { margin: 0 } a { display: block; width: 100px; height: "
        "30px } a:hover { color: red }</style></head><body><div style=\"display:flex\">"
        "<a href=\"/next\">Next</a><a href=\"/last\">Last</a></div></body></html>",
        "https://pages.test/", none);
    page.layout(320, 400);
    ASSERT_EQ(page.contentHeight(), 30) << "side by side";
    EXPECT_EQ(page.linkAt(10, 10), "https://pages.test/next");
    page.layout(300, 400);
    EXPECT_EQ(page.contentHeight(), 30);
}
} // namespace
} // namespace kite
