// Text to bitmap: the font, the attributed string, its measured size, the bitmap and its drawing.
#include "kite/platform/ios/DeviceText.h"

#include "kite/platform/ios/Device.h"
#include "oskit/coregraphics/CGContext.h"
#include "oskit/coretext/NSAttributedString.h"
#include "oskit/uikit/UIGraphics.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace kite
{
namespace devicetext
{
// Draws a string into a premultiplied RGBA bitmap. The renderer resolves a font, builds and
// measures an attributed string, then draws it into a zeroed buffer that the returned Data takes
// over. The helpers ahead of it supply the font name, the outline's percentage and the search for
// a fitting size. That search resizes the string as it goes and leaves it at the chosen size,
// which also sets the outline's width, so measuring has to come before drawing.
std::string fontNameFromPath(const std::string& fontName)
{
    std::string name = fontName;
    const std::size_t slash = name.find_last_of('/');
    if (slash != std::string::npos)
    {
        name = name.substr(slash + 1);
    }
    // Looked for once the folders are gone, so a dot in a folder name cannot cut the path:
    // "a.b/Name" gives "Name". Only the last extension goes ("Name.v2.ttf" gives "Name.v2"), and a
    // leading dot is kept.
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
    {
        name = name.substr(0, dot);
    }
    return name;
}

float strokeWidthAttribute(float strokeSize, int fontSize)
{
    // A shrink that ends at size 0 leaves nothing to take a percentage of: no outline then.
    if (fontSize == 0)
    {
        return 0;
    }
    // An outline of 2 on a 40 point font gives 2 / 40 * 100 = 5.
    return strokeSize / static_cast<float>(fontSize) * 100.0f;
}

ShrinkResult shrinkToFit(int startSize, double boxWidth, double boxHeight,
                         const std::function<oskit::CGSize(int size)>& measure)
{
    ShrinkResult result;
    oskit::CGSize current;
    for (int size = startSize; size >= 0; --size)
    {
        const oskit::CGSize measured = measure(size);
        if (measured.width == 0 || measured.height == 0)
        {
            continue;
        }
        // Stored before the fit test, so when nothing fits, the smallest size that measured
        // something is the result.
        current = measured;
        result.fontSize = size;
        const double width = boxWidth > 0 ? boxWidth : measured.width;
        const double height = boxHeight > 0 ? boxHeight : measured.height;
        // In a 100 x 50 box, text of 120 x 40 at one size is too wide and the loop goes on; 99.2 x
        // 33 at a later size fits and comes back as 100 x 33.
        if (size == 0 || (measured.width <= width && measured.height <= height))
        {
            break;
        }
    }
    result.size = oskit::CGSize{std::ceil(current.width), std::ceil(current.height)};
    return result;
}
} // namespace devicetext

namespace
{
constexpr double kUnbounded = 10000;
// Shared by measuring and drawing, so that lines break in the bitmap as they were measured.
constexpr unsigned kMeasureOptions =
    oskit::NSStringDrawingUsesLineFragmentOrigin | oskit::NSStringDrawingTruncatesLastVisibleLine;

oskit::CGColor colorOf(const Color3B& rgb, uint8_t alpha)
{
    return {rgb.r / 255.0, rgb.g / 255.0, rgb.b / 255.0, alpha / 255.0};
}

// Every font run of the string at `size` points.
void setFontSize(oskit::NSAttributedString& string, int size)
{
    for (auto& run : string.mutableRuns())
    {
        if (run.attributes.font)
        {
            // A resized copy, so the renderer's own font keeps its starting size for the outline's
            // search.
            run.attributes.font = run.attributes.font->copyWithSize(size);
        }
    }
}

// With wrap, lines break at the box width and the open height shows whether they are too tall.
// Without it both sides are open, so the full width of the unbroken lines is tested.
devicetext::ShrinkResult shrink(oskit::NSAttributedString& string, int startSize, double boxWidth,
                                double boxHeight, bool wrap)
{
    const devicetext::ShrinkResult result = devicetext::shrinkToFit(
        startSize, boxWidth, boxHeight,
        [&](int size)
        {
            setFontSize(string, size);
            if (wrap)
            {
                return string.boundingRectWithSize({boxWidth, kUnbounded}, kMeasureOptions).size;
            }
            return oskit::CTFramesetterSuggestFrameSizeWithConstraints(string, {kUnbounded, kUnbounded});
        });
    // Tries that measured nothing may have come after the one that counts.
    setFontSize(string, result.fontSize);
    return result;
}
} // namespace

// The out values are written last, after every failure return.
Data Device::renderTextToBitmap(const char* text, const FontDefinition& textDefinition, TextAlign align,
                                int& width, int& height, bool& hasPremultipliedAlpha)
{
    if (text == nullptr)
    {
        return Data();
    }
    const double fontSize = textDefinition._fontSize;
    std::shared_ptr<oskit::CTFont> font =
        oskit::CTFont::createWithName(devicetext::fontNameFromPath(textDefinition._fontName), fontSize);
    if (!font)
    {
        font = oskit::CTFont::systemFont(fontSize);
    }
    if (!font)
    {
        return Data();
    }

    const auto alignByte = static_cast<unsigned>(align);
    oskit::NSTextAttributes attributes;
    attributes.font = font;
    attributes.foregroundColor = colorOf(textDefinition._fontFillColor, textDefinition._fontAlpha);
    attributes.paragraphStyle.lineBreakMode = oskit::NSLineBreakMode::ByWordWrapping;
    attributes.paragraphStyle.lineSpacing = textDefinition._lineSpacing;
    // The low nibble aligns the lines within the text rectangle here, and further down places that
    // rectangle within the bitmap.
    switch (alignByte & 0x0F)
    {
    case 2:
        attributes.paragraphStyle.alignment = oskit::NSTextAlignment::Right;
        break;
    case 3:
        attributes.paragraphStyle.alignment = oskit::NSTextAlignment::Center;
        break;
    default:
        attributes.paragraphStyle.alignment = oskit::NSTextAlignment::Left;
        break;
    }
    std::optional<oskit::NSAttributedString> fill =
        oskit::NSAttributedString::initWithString(text, attributes);
    if (!fill)
    {
        return Data();
    }

    const double boxWidth = textDefinition._dimensions.width;
    const double boxHeight = textDefinition._dimensions.height;
    const int overflow = textDefinition._overflow;
    oskit::CGSize textSize;
    int finalFontSize = static_cast<int>(font->pointSize());
    if (overflow == 2)
    {
        const devicetext::ShrinkResult shrunk = shrink(*fill, static_cast<int>(font->pointSize()), boxWidth,
                                                       boxHeight, textDefinition._enableWrap);
        textSize = shrunk.size;
        finalFontSize = shrunk.fontSize;
    }
    else
    {
        // Overflow 1 without wrapping measures on an open width, so a long line keeps its length
        // and runs past the bitmap's edge.
        const double constraintWidth = overflow == 1 && !textDefinition._enableWrap
                                           ? kUnbounded
                                           : (boxWidth != 0 ? boxWidth : kUnbounded);
        const double constraintHeight = overflow == 1 || boxHeight == 0 ? kUnbounded : boxHeight;
        const oskit::CGRect rect =
            fill->boundingRectWithSize({constraintWidth, constraintHeight}, kMeasureOptions);
        textSize = oskit::CGSize{std::ceil(rect.size.width), std::ceil(rect.size.height)};
    }
    if (textSize.width <= 0 || textSize.height <= 0)
    {
        return Data();
    }

    // A side of the box that is set wins over the text: a 100 x 0 box around 80 x 24 text makes a
    // 100 x 24 bitmap.
    const int bitmapWidth = static_cast<int>(boxWidth != 0 ? boxWidth : textSize.width);
    const int bitmapHeight = static_cast<int>(boxHeight != 0 ? boxHeight : textSize.height);
    const double w = textSize.width;
    const double h = textSize.height;
    double y0 = 0;
    switch (alignByte >> 4)
    {
    case 3:
        // A height of 100 with text of 40 gives 30 here and 60 for the bottom case; text of 120
        // gives -10, cropped equally at both ends.
        y0 = (bitmapHeight - h) / 2;
        break;
    case 2:
        y0 = bitmapHeight - h;
        break;
    default:
        break;
    }
    double x0 = 0;
    switch (alignByte & 0x0F)
    {
    case 2:
        x0 = bitmapWidth - w;
        break;
    case 3:
        x0 = (bitmapWidth - w) / 2;
        break;
    default:
        break;
    }

    // A box side can be negative or below one pixel: 0.5 counts as set above but casts to 0.
    if (bitmapWidth <= 0 || bitmapHeight <= 0)
    {
        return Data();
    }
    // Widened before multiplying, so the product is not computed in int.
    const std::size_t length = static_cast<std::size_t>(bitmapWidth) * bitmapHeight * 4;
    auto* bytes = static_cast<unsigned char*>(std::calloc(length, 1));
    if (bytes == nullptr)
    {
        return Data();
    }
    // Rows carry no padding, so the context covers exactly the allocated length.
    std::unique_ptr<oskit::CGContext> context = oskit::CGContext::createBitmapContext(
        bytes, bitmapWidth, bitmapHeight, 8, static_cast<std::size_t>(bitmapWidth) * 4,
        oskit::CGColorSpace::DeviceRGB,
        oskit::kCGImageAlphaPremultipliedLast | oskit::kCGBitmapByteOrder32Big);
    if (!context)
    {
        std::free(bytes);
        return Data();
    }

    context->setFillColor(attributes.foregroundColor);
    // Quartz's y axis points up. Move then flip sends y to height - y, so 10 in a height of 100
    // lands at 90; the other order would shift the text out of the bitmap.
    context->translateCTM(0, bitmapHeight);
    context->scaleCTM(1, -1);
    oskit::UIGraphicsPushContext(context.get());
    context->setShouldSubpixelQuantizeFonts(false);
    const oskit::CGRect drawRect{{x0, y0}, {w, h}};
    context->beginTransparencyLayer(drawRect);

    // The outline goes first so that the fill covers the half of it lying inside the glyphs.
    if (textDefinition._stroke._strokeEnabled)
    {
        context->setTextDrawingMode(oskit::CGTextDrawingMode::Stroke);
        const float strokeWidth =
            devicetext::strokeWidthAttribute(textDefinition._stroke._strokeSize, finalFontSize);
        if (strokeWidth != 0)
        {
            oskit::NSAttributedString stroke = *fill;
            for (auto& run : stroke.mutableRuns())
            {
                run.attributes.strokeWidth = strokeWidth;
                run.attributes.strokeColor =
                    colorOf(textDefinition._stroke._strokeColor, textDefinition._stroke._strokeAlpha);
            }
            if (overflow == 2)
            {
                // Resizes the outlined copy by its own measurement; the returned size is dropped,
                // as the fill's rectangle places both.
                shrink(stroke, static_cast<int>(font->pointSize()), bitmapWidth, bitmapHeight,
                       textDefinition._enableWrap);
            }
            stroke.drawWithRect(*context, drawRect, kMeasureOptions);
        }
    }
    context->setTextDrawingMode(oskit::CGTextDrawingMode::Fill);
    fill->drawWithRect(*context, drawRect, kMeasureOptions);

    context->endTransparencyLayer();
    // Popped before the context is destroyed, so the stack does not keep a dead one.
    oskit::UIGraphicsPopContext();
    context.reset();

    width = bitmapWidth;
    height = bitmapHeight;
    hasPremultipliedAlpha = true;
    Data data;
    data.adoptBytes(bytes, static_cast<ssize_t>(length));
    return data;
}
} // namespace kite
