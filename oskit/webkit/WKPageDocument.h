// A web page's document: HTML parsed and styled by litehtml (its own style sheets over ours), laid out
// at a width, and drawn into a bitmap context with CoreText's fonts; the style sheets and images it
// links are taken from a table of fetched resources, and those still missing are listed for fetching.
#pragma once

#include "oskit/coregraphics/CGContext.h"
#include "oskit/webkit/WKResourceLoader.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace oskit
{
// A decoded image: premultiplied RGBA, rows from the top.
struct WKDecodedImage
{
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

class WKPageDocument
{
public:
    using ResourceTable = std::map<std::string, WKResource>;
    // Decodes an image's bytes; false when they are not an image it knows.
    using ImageDecoder = std::function<bool(const NSData& bytes, WKDecodedImage& image)>;

    // Parses `utf8Html` (invalid sequences become U+FFFD) against the base URL; `resources` holds what has
    // been fetched so far and must outlive the document.
    WKPageDocument(const std::string& utf8Html, const std::string& baseURL, const ResourceTable& resources);
    ~WKPageDocument();
    WKPageDocument(const WKPageDocument&) = delete;
    WKPageDocument& operator=(const WKPageDocument&) = delete;

    // Absolute URLs of the style sheets and images the page links that the table did not hold.
    const std::vector<std::string>& missingResources() const;
    // Whether a style sheet was among them: style is taken at parsing, so such a sheet only shows in a
    // page parsed again once it has arrived.
    bool missesStyleSheets() const;
    // Images that arrived in the table since the last layout: the next layout sizes them and the next
    // draw shows them.
    void resourcesArrived();
    // The base URL the page ended with (a <base> element may change it).
    const std::string& baseURL() const;

    // Lays the page out at `width` points with a viewport `height` points high; nothing happens when the
    // width and height are those of the last layout.
    void layout(int width, int viewportHeight);
    int laidOutWidth() const;
    // The laid-out page's height in points.
    int contentHeight() const;

    // Draws the part of the page from `offsetY` down into the context, whose user space is points from the
    // top left of the visible rectangle (`width` x `height`).
    void draw(CGContext& context, int offsetY, int width, int height);

    // The resolved address of the link at the point (page points from the top); empty when none.
    std::string linkAt(int x, int y);

    // Layouts and parses run in this process, for tests and benchmarks.
    static std::uint64_t layoutCount();
    static std::uint64_t parseCount();

    // The style sheets a page links, as absolute URLs in the page's order: those of its
    // <link rel="stylesheet"> elements and those its <style> elements import. They are fetched before
    // the page is parsed, so that it is parsed once, with its style.
    static std::vector<std::string> linkedStyleSheets(const std::string& utf8Html,
                                                      const std::string& baseURL);
    // The style sheets a sheet imports, resolved against the sheet's own address.
    static std::vector<std::string> importedStyleSheets(const std::string& css, const std::string& sheetURL);
    // The decoder images go through; without one, images take no room and draw nothing.
    static void setImageDecoder(ImageDecoder decoder);

    // HTML for plain text: the text escaped and kept as written.
    static std::string htmlForPlainText(const std::string& utf8Text);

private:
    class Container;
    std::unique_ptr<Container> _container;
};
} // namespace oskit
