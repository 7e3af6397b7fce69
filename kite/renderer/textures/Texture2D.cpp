// kite::Texture2D: uploads, pixel-format conversions, text textures and filtering.
#include "kite/renderer/textures/Texture2D.h"

#include "kite/core/Configuration.h"
#include "kite/core/Director.h"
#include "kite/core/Log.h"
#include "kite/core/base/Utils.h"
#include "kite/core/math/MathBase.h"
#include "kite/platform/ios/Device.h"
#include "kite/renderer/GLProgram.h"
#include "kite/renderer/GLProgramCache.h"
#include "kite/renderer/GLStateCache.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace kite
{
namespace
{
// Main thread only, like every texture.
PixelFormat s_defaultAlphaPixelFormat = PixelFormat::AUTO;

// The luminance of a colour pixel, rounded.
inline unsigned char luminance(unsigned r, unsigned g, unsigned b)
{
    // The weights add up to 1000 and the 500 rounds to nearest, so a grey pixel keeps its value
    // exactly: 200 gives (200000 + 500) / 1000 = 200. Pure red (255, 0, 0) gives 76745 / 1000 =
    // 76.
    return static_cast<unsigned char>((299 * r + 587 * g + 114 * b + 500) / 1000);
}

// Drops the low bits of each 8-bit channel without rounding, red in the top bits. (255, 128, 0)
// becomes 31 << 11 | 32 << 5 | 0 = 0xFC00.
inline uint16_t pack565(unsigned r, unsigned g, unsigned b)
{
    return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

// The colours come in as 8 bits but the alpha must already be cut to 4, since it is ORed in
// unmasked and a larger value would spill into blue. (255, 128, 0) with alpha 15 gives 0xF80F.
inline uint16_t pack4444(unsigned r, unsigned g, unsigned b, unsigned a4)
{
    return static_cast<uint16_t>(((r >> 4) << 12) | ((g >> 4) << 8) | ((b >> 4) << 4) | a4);
}

// Green keeps only 5 bits here, one fewer than in 565, which leaves bit 0 for the alpha. That
// alpha must be 0 or 1, as nothing masks it. (255, 128, 0) with alpha 1 gives 0xFC01.
inline uint16_t pack5551(unsigned r, unsigned g, unsigned b, unsigned a1)
{
    return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 3) << 6) | ((b >> 3) << 1) | a1);
}

// One source pixel as (r, g, b, a), whatever the source format.
struct Source
{
    // Each channel holds 0 to 255 in a full unsigned, so the packers can shift and luminance can
    // multiply without running out of bits.
    unsigned r, g, b, a;
};

// Runs the per-pixel conversion `make` into a new buffer of count x outBytes bytes. The target's
// writers read only what each format keeps.
template <int InBytes, typename Read>
bool convert(const unsigned char* data, ssize_t dataLen, PixelFormat format, unsigned char** outData,
             ssize_t* outDataLen, Read read)
{
    // This first switch both sizes the output pixel and rejects targets that have no writer. It
    // runs before the allocation, so a refusal leaves outData and outDataLen untouched and the
    // caller can fall back to useAsIs.
    int outBytes = 0;
    switch (format)
    {
    case PixelFormat::RGBA8888:
        outBytes = 4;
        break;
    case PixelFormat::RGB888:
        outBytes = 3;
        break;
    case PixelFormat::RGB565:
    case PixelFormat::AI88:
    case PixelFormat::RGBA4444:
    case PixelFormat::RGB5A1:
        outBytes = 2;
        break;
    case PixelFormat::A8:
    case PixelFormat::I8:
        outBytes = 1;
        break;
    default:
        return false;
    }
    // The division drops an incomplete last pixel: 10 bytes of RGB888 make 3 pixels and the tenth
    // byte is never read.
    const size_t count = static_cast<size_t>(dataLen) / InBytes;
    const size_t outSize = count * static_cast<size_t>(outBytes);
    // malloc(0) may answer null, which would read as a failure.
    auto* out = static_cast<unsigned char*>(std::malloc(outSize > 0 ? outSize : 1));
    if (!out)
    {
        return false;
    }
    for (size_t i = 0; i < count; ++i)
    {
        const Source s = read(data + i * InBytes);
        unsigned char* o = out + i * outBytes;
        uint16_t word = 0;
        // Byte-wise formats write their output and continue with the next pixel. The 16-bit packed
        // ones only fill word and break, so that they reach the shared memcpy below the switch.
        switch (format)
        {
        case PixelFormat::RGBA8888:
            o[0] = static_cast<unsigned char>(s.r);
            o[1] = static_cast<unsigned char>(s.g);
            o[2] = static_cast<unsigned char>(s.b);
            o[3] = static_cast<unsigned char>(s.a);
            continue;
        case PixelFormat::RGB888:
            o[0] = static_cast<unsigned char>(s.r);
            o[1] = static_cast<unsigned char>(s.g);
            o[2] = static_cast<unsigned char>(s.b);
            continue;
        case PixelFormat::A8:
            o[0] = static_cast<unsigned char>(s.a);
            continue;
        case PixelFormat::I8:
            o[0] = luminance(s.r, s.g, s.b);
            continue;
        case PixelFormat::AI88:
            o[0] = luminance(s.r, s.g, s.b);
            o[1] = static_cast<unsigned char>(s.a);
            continue;
        case PixelFormat::RGB565:
            word = pack565(s.r, s.g, s.b);
            break;
        case PixelFormat::RGBA4444:
            word = pack4444(s.r, s.g, s.b, s.a >> 4);
            break;
        // Only RGB5A1 can arrive here, because the first switch has turned away every format
        // without a case. Its alpha bit is the top bit of the source alpha: 127 becomes 0 and 128
        // becomes 1. A format added to the first switch needs its own case here too.
        default:
            word = pack5551(s.r, s.g, s.b, s.a >> 7);
            break;
        }
        // GL reads packed 16-bit pixels as native shorts, so the word is copied in the machine's
        // own byte order.
        std::memcpy(o, &word, 2);
    }
    *outData = out;
    *outDataLen = static_cast<ssize_t>(outSize);
    // The new buffer now belongs to the caller, which releases it with std::free.
    return true;
}

// The fallback of every converter: it hands the source buffer back without a copy and reports the
// format the bytes really have. The caller gains no ownership, so it must compare the result with
// its source pointer before freeing, and must not write through it.
PixelFormat useAsIs(const unsigned char* data, ssize_t dataLen, PixelFormat origin, unsigned char** outData,
                    ssize_t* outDataLen)
{
    *outData = const_cast<unsigned char*>(data);
    *outDataLen = dataLen;
    return origin;
}

// The largest unpack alignment (8, 4, 2 or 1) that divides a row of `width` pixels, so GL reads rows
// exactly as long as the caller's.
GLint unpackAlignment(int width, int bpp)
{
    // Row length in whole bytes. Three RGB888 pixels take 9 bytes and need alignment 1; six RGB565
    // pixels take 12 and get 4, since with 8 GL would step 16 bytes per row and skew the picture.
    const unsigned int bytesPerRow = static_cast<unsigned int>(width) * bpp / 8;
    if (bytesPerRow % 8 == 0)
    {
        return 8;
    }
    if (bytesPerRow % 4 == 0)
    {
        return 4;
    }
    return bytesPerRow % 2 == 0 ? 2 : 1;
}

// The fixed alphas of alpha-less sources land in the packed formats as they are: 15 and 1.
constexpr unsigned kOpaque = 255;
} // namespace

Texture2D::Texture2D() = default;

// Gives back the references taken in setAlphaTexture and setGLProgram, and the GL name if an
// upload ever created one.
Texture2D::~Texture2D()
{
    if (_alphaTexture)
    {
        _alphaTexture->release();
    }
    if (_shaderProgram)
    {
        _shaderProgram->release();
    }
    if (_name)
    {
        GLStateCache::deleteTexture(_name);
    }
}

const Texture2D::PixelFormatInfoMap& Texture2D::getPixelFormatInfoMap()
{
    return pixelFormatInfoMap();
}

// Applies to later calls of initWithString and of the initWithImage overload without a format;
// textures already uploaded keep theirs. AUTO means the image's own format, or RGBA8888 for text.
void Texture2D::setDefaultAlphaPixelFormat(PixelFormat format)
{
    s_defaultAlphaPixelFormat = format;
}

Texture2D::PixelFormat Texture2D::getDefaultAlphaPixelFormat()
{
    return s_defaultAlphaPixelFormat;
}

// Zero stands for a format without a table row, such as AUTO or ETC, so a caller must check before
// dividing by the result.
unsigned int Texture2D::getBitsPerPixelForFormat(PixelFormat format)
{
    const PixelFormatInfo* info = findPixelFormatInfo(format);
    return info ? static_cast<unsigned int>(info->bpp) : 0u;
}

unsigned int Texture2D::getBitsPerPixelForFormat() const
{
    return getBitsPerPixelForFormat(_pixelFormat);
}

// Treats the data as a chain of one level, so both entry points share the same checks and upload.
// The content size is ignored; initWithMipmaps derives it from the pixel dimensions. The const is
// cast away only because the level descriptor holds a plain pointer; the bytes are just read.
bool Texture2D::initWithData(const void* data, ssize_t dataLen, PixelFormat pixelFormat, int pixelsWide,
                             int pixelsHigh, const Size& /*contentSize*/)
{
    Image::MipmapInfo level;
    level.address = static_cast<unsigned char*>(const_cast<void*>(data));
    level.len = static_cast<int>(dataLen);
    return initWithMipmaps(&level, 1, pixelFormat, pixelsWide, pixelsHigh);
}

bool Texture2D::initWithMipmaps(Image::MipmapInfo* mipmaps, int mipmapsNum, PixelFormat pixelFormat,
                                int pixelsWide, int pixelsHigh)
{
    // Formats without a row (AUTO, NONE, ETC and the like) have no GL parameters and are refused
    // here. All these early checks come before any GL call, so when one fails the texture keeps
    // its previous contents.
    const PixelFormatInfo* info = findPixelFormatInfo(pixelFormat);
    if (mipmapsNum < 1 || !mipmaps || !info || pixelsWide <= 0 || pixelsHigh <= 0)
    {
        return false;
    }
    Configuration* conf = Configuration::getInstance();
    if (info->compressed && !conf->supportsPVRTC() && !conf->supportsETC() && !conf->supportsS3TC() &&
        !conf->supportsATITC())
    {
        return false;
    }
    // GL reads w x h pixels from every plain level: a short one would be read past its end.
    {
        int w = pixelsWide;
        int h = pixelsHigh;
        for (int i = 0; i < mipmapsNum; ++i)
        {
            // The product is worked in 64 bits because 16384 x 16384 x 32 bits does not fit an
            // int. A 4 x 4 RGBA8888 level needs 64 bytes, the next one 16, the last 4. Compressed
            // levels need only be non-empty here, as GL is given their length and compares it with
            // the dimensions itself.
            const int64_t needed = info->compressed ? 1 : static_cast<int64_t>(w) * h * info->bpp / 8;
            if (!mipmaps[i].address || mipmaps[i].len < needed)
            {
                return false;
            }
            // Each side halves separately and stops at 1, as GL expects of a mipmap chain: 8 x 2,
            // 4 x 1, 2 x 1, 1 x 1. The upload loop below must step in the same way, or the lengths
            // checked here would belong to other sizes.
            w = w > 1 ? w / 2 : 1;
            h = h > 1 ? h / 2 : 1;
        }
    }

    // One level's rows are as long as they are; chains and compressed data are read byte by byte.
    glPixelStorei(GL_UNPACK_ALIGNMENT,
                  (mipmapsNum == 1 && !info->compressed) ? unpackAlignment(pixelsWide, info->bpp) : 1);

    // A texture may be initialised again; the old name goes first so that it does not leak.
    if (_name != 0)
    {
        GLStateCache::deleteTexture(_name);
        _name = 0;
    }
    glGenTextures(1, &_name);
    // The parameter and upload calls below act on whatever texture is bound, so the new name has
    // to be bound before them.
    GLStateCache::bindTexture2D(_name);

    if (mipmapsNum == 1)
    {
        // A single level must not use a mipmap filter: GL would find the chain incomplete and not
        // sample the picture. GL's own default is such a filter, so this has to be set even for
        // plain textures.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, _antialiasEnabled ? GL_LINEAR : GL_NEAREST);
    }
    else
    {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                        _antialiasEnabled ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, _antialiasEnabled ? GL_LINEAR : GL_NEAREST);
    // OpenGL ES 2 accepts textures whose sides are not powers of two only with clamped edges;
    // under the default repeat mode they would count as incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

    // An error left by someone else is reported, not held against this upload.
    const GLenum pending = glGetError();
    // Reading the error also clears it, which keeps it from being mistaken for a failure of the
    // first level in the loop below.
    if (pending != GL_NO_ERROR)
    {
        log("OpenGL error 0x%04X in %s %s %d\n", pending, "kite/renderer/Texture2D", "initWithMipmaps", 665);
    }

    // Starts again from the full size, since the checking loop halved its own copies.
    int width = pixelsWide;
    int height = pixelsHigh;
    for (int i = 0; i < mipmapsNum; ++i)
    {
        if (info->compressed)
        {
            glCompressedTexImage2D(GL_TEXTURE_2D, i, info->internalFormat, width, height, 0, mipmaps[i].len,
                                   mipmaps[i].address);
        }
        else
        {
            glTexImage2D(GL_TEXTURE_2D, i, static_cast<GLint>(info->internalFormat), width, height, 0,
                         info->format, info->type, mipmaps[i].address);
        }
        if (glGetError() != GL_NO_ERROR)
        {
            return false;
        }
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
    }

    // Reached only once every level is in place, so these fields describe a finished upload. The
    // size is kept in pixels; getContentSize turns it into points.
    _contentSize = Size(static_cast<float>(pixelsWide), static_cast<float>(pixelsHigh));
    _pixelsWide = pixelsWide;
    _pixelsHigh = pixelsHigh;
    _pixelFormat = pixelFormat;
    _maxS = 1.0f;
    _maxT = 1.0f;
    // Raw data says nothing about premultiplication, so the flag is reset. A caller that knows
    // better has to set it after this method returns, as initWithImage and initWithString do.
    _hasPremultipliedAlpha = false;
    _hasMipmaps = mipmapsNum > 1;
    setGLProgram(GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE));
    return true;
}

// Replaces a rectangle of level 0 only; other levels keep their old pixels. The data must be in
// the texture's current format, with rows packed tightly and width x height pixels present,
// because no length is passed to check. The result tells that there was a texture to update; GL
// errors are not read here.
bool Texture2D::updateWithData(const void* data, int offsetX, int offsetY, int width, int height)
{
    const PixelFormatInfo* info = findPixelFormatInfo(_pixelFormat);
    if (_name == 0 || !info)
    {
        return false;
    }
    // The alignment left by the last upload may not fit these rows; GL would read past them.
    glPixelStorei(GL_UNPACK_ALIGNMENT, unpackAlignment(width, info->bpp));
    GLStateCache::bindTexture2D(_name);
    glTexSubImage2D(GL_TEXTURE_2D, 0, offsetX, offsetY, width, height, info->format, info->type, data);
    return true;
}

bool Texture2D::initWithImage(Image* image)
{
    return initWithImage(image, s_defaultAlphaPixelFormat);
}

bool Texture2D::initWithImage(Image* image, PixelFormat format)
{
    if (!image)
    {
        return false;
    }
    _filePath = image->getFilePath();
    const int maxTextureSize = Configuration::getInstance()->getMaxTextureSize();
    const int imageWidth = image->getWidth();
    const int imageHeight = image->getHeight();
    // GL refuses sides beyond the device's limit, so such an image is turned down before any
    // conversion work.
    if (imageWidth > maxTextureSize || imageHeight > maxTextureSize)
    {
        return false;
    }
    // NONE and AUTO both mean no conversion: the image's own format becomes the target.
    const PixelFormat target =
        (format == PixelFormat::NONE || format == PixelFormat::AUTO) ? image->getRenderFormat() : format;

    bool uploaded = false;
    // Mipmapped and compressed images are uploaded in their own format and ignore the target, as
    // the converters work only on a single buffer of plain pixels.
    if (image->getNumberOfMipmaps() > 1)
    {
        uploaded = initWithMipmaps(image->getMipmaps(), image->getNumberOfMipmaps(), image->getRenderFormat(),
                                   imageWidth, imageHeight);
    }
    else if (image->isCompressed())
    {
        uploaded =
            initWithData(image->getData(), image->getDataLen(), image->getRenderFormat(), imageWidth,
                         imageHeight, Size(static_cast<float>(imageWidth), static_cast<float>(imageHeight)));
    }
    else
    {
        unsigned char* converted = nullptr;
        ssize_t convertedLen = 0;
        const PixelFormat result =
            convertDataToFormat(image->getData(), image->getDataLen(), image->getRenderFormat(), target,
                                &converted, &convertedLen);
        // Uploads with the format the conversion reports, not the requested one: where no
        // converter exists the bytes are still in the image's format, and the wrong row of the
        // table would make GL misread them.
        uploaded = initWithData(converted, convertedLen, result, imageWidth, imageHeight,
                                Size(static_cast<float>(imageWidth), static_cast<float>(imageHeight)));
        // Without a conversion the pointer is the image's own buffer, which must not be freed
        // here. A converted copy can go right after the upload, since GL has taken the pixels by
        // the time the call returns.
        if (converted != image->getData())
        {
            std::free(converted);
        }
    }
    // Must follow the upload, which resets this flag to false.
    _hasPremultipliedAlpha = image->hasPremultipliedAlpha();
    return uploaded;
}

// Scales the font definition to pixels, has the platform draw the text into a bitmap, converts
// that to the default alpha format if one is set, and uploads it. Null or empty text fails at once
// and leaves the texture as it was.
bool Texture2D::initWithString(const char* text, const FontDefinition& textDefinition)
{
    if (!text || !*text)
    {
        return false;
    }
    // The platform's alignment is one value with the vertical code in the high four bits and the
    // horizontal one in the low four: top left is 0x11, centred both ways 0x33. An unknown
    // vertical alignment fails, whereas any horizontal one other than LEFT or CENTER becomes 2.
    int vertical = 0;
    switch (textDefinition._vertAlignment)
    {
    case TextVAlignment::TOP:
        vertical = 1;
        break;
    case TextVAlignment::CENTER:
        vertical = 3;
        break;
    case TextVAlignment::BOTTOM:
        vertical = 2;
        break;
    default:
        return false;
    }
    int horizontal = 2;
    if (textDefinition._alignment == TextHAlignment::LEFT)
    {
        horizontal = 1;
    }
    else if (textDefinition._alignment == TextHAlignment::CENTER)
    {
        horizontal = 3;
    }
    const auto align = static_cast<Device::TextAlign>((vertical << 4) | horizontal);

    // The platform draws in pixels.
    const float scale = Director::getInstance()->getContentScaleFactor();
    // Works on a copy, so the caller's definition keeps its point sizes and its shadow setting.
    FontDefinition definition = textDefinition;
    definition._fontSize = truncateSaturating<int>(definition._fontSize * scale);
    definition._lineSpacing *= scale;
    definition._dimensions.width *= scale;
    definition._dimensions.height *= scale;
    definition._stroke._strokeSize *= scale;
    definition._shadow._shadowEnabled = false;

    // Passed to the renderer to be filled in; if they are still zero afterwards, nothing was drawn
    // and the call fails.
    int width = 0;
    int height = 0;
    bool premultiplied = false;
    Data bitmap = Device::renderTextToBitmap(text, definition, align, width, height, premultiplied);
    if (bitmap.isNull() || width <= 0 || height <= 0)
    {
        return false;
    }

    PixelFormat format = PixelFormat::RGBA8888;
    unsigned char* pixels = bitmap.getBytes();
    ssize_t length = bitmap.getSize();
    unsigned char* converted = nullptr;
    // With AUTO or RGBA8888 the bitmap is uploaded directly and converted stays null, which
    // std::free below accepts.
    if (s_defaultAlphaPixelFormat != PixelFormat::AUTO && s_defaultAlphaPixelFormat != PixelFormat::RGBA8888)
    {
        // The length goes in by value and is overwritten with the converted size. For a target
        // without a writer, the call returns the bitmap's own pointer and RGBA8888, so the upload
        // still matches its bytes.
        format = convertRGBA8888ToFormat(pixels, length, s_defaultAlphaPixelFormat, &converted, &length);
        pixels = converted;
    }
    const bool uploaded = initWithData(pixels, length, format, width, height,
                                       Size(static_cast<float>(width), static_cast<float>(height)));
    // The bitmap object owns its bytes, so only a separate converted buffer is freed.
    if (converted != bitmap.getBytes())
    {
        std::free(converted);
    }
    _hasPremultipliedAlpha = premultiplied;
    return uploaded;
}

// Switches to nearest filtering. Before the first upload only the flag changes, and
// initWithMipmaps reads it when it creates the texture; afterwards the filters are also changed in
// GL.
void Texture2D::setAliasTexParameters()
{
    if (!_antialiasEnabled)
    {
        return;
    }
    _antialiasEnabled = false;
    if (_name == 0)
    {
        return;
    }
    GLStateCache::bindTexture2D(_name);
    // The minifying filter must match the number of levels, by the same rule as in
    // initWithMipmaps.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                    _hasMipmaps ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

// The counterpart of setAliasTexParameters, with linear filtering and the same handling of a
// texture not yet uploaded.
void Texture2D::setAntiAliasTexParameters()
{
    if (_antialiasEnabled)
    {
        return;
    }
    _antialiasEnabled = true;
    if (_name == 0)
    {
        return;
    }
    GLStateCache::bindTexture2D(_name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, _hasMipmaps ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

// Null is ignored, so an alpha texture can be replaced but not removed through this call.
void Texture2D::setAlphaTexture(Texture2D* alphaTexture)
{
    if (!alphaTexture)
    {
        return;
    }
    // Retained before the old one is released: if both are the same texture, releasing first could
    // destroy it.
    alphaTexture->retain();
    if (_alphaTexture)
    {
        _alphaTexture->release();
    }
    _alphaTexture = alphaTexture;
    _hasPremultipliedAlpha = true;
}

// GL never gives out the name 0, so it can stand for no alpha texture.
GLuint Texture2D::getAlphaTextureName() const
{
    return _alphaTexture ? _alphaTexture->getName() : 0;
}

// Retains before releasing for the same reason as setAlphaTexture, but here null is accepted and
// leaves the texture without a program.
void Texture2D::setGLProgram(GLProgram* program)
{
    if (program)
    {
        program->retain();
    }
    if (_shaderProgram)
    {
        _shaderProgram->release();
    }
    _shaderProgram = program;
}

// The storage is made on the first call, so textures without insets carry none. A null frame sets
// the insets of the whole texture; setting a frame again overwrites its earlier entry.
void Texture2D::addSpriteFrameCapInset(SpriteFrame* spritef, const Rect& capInsets)
{
    if (!_ninePatchInfo)
    {
        _ninePatchInfo = std::make_unique<NinePatchInfo>();
        _ninePatchInfo->capInsetMap.max_load_factor(1.0f);
    }
    if (!spritef)
    {
        _ninePatchInfo->capInsetSize = capInsets;
    }
    else
    {
        _ninePatchInfo->capInsetMap[spritef] = capInsets;
    }
}

// A frame without an entry of its own gets the whole texture's insets, as does a null frame. A
// texture that never had any insets returns a default Rect.
Rect Texture2D::getSpriteFrameCapInset(SpriteFrame* spriteFrame) const
{
    if (!_ninePatchInfo)
    {
        return Rect();
    }
    if (spriteFrame)
    {
        auto it = _ninePatchInfo->capInsetMap.find(spriteFrame);
        if (it != _ninePatchInfo->capInsetMap.end())
        {
            return it->second;
        }
    }
    return _ninePatchInfo->capInsetSize;
}

// In points: 200 pixels at a content scale of 2 are reported as 100. The division happens on each
// call, so a changed scale factor shows at once.
Size Texture2D::getContentSize() const
{
    const float scale = Director::getInstance()->getContentScaleFactor();
    return Size(_contentSize.width / scale, _contentSize.height / scale);
}

std::string Texture2D::getDescription() const
{
    return formatString("<Texture2D | Name = %u | Dimensions = %ld x %ld | Coordinates = (%.2f, %.2f)>",
                        _name, static_cast<long>(_pixelsWide), static_cast<long>(_pixelsHigh), _maxS, _maxT);
}

// Conversions

Texture2D::PixelFormat Texture2D::convertDataToFormat(const unsigned char* data, ssize_t dataLen,
                                                      PixelFormat originFormat, PixelFormat format,
                                                      unsigned char** outData, ssize_t* outDataLen)
{
    // Nothing to convert, so the source buffer itself is returned. The caller must always use the
    // returned format, since it can differ from the one asked for.
    if (format == originFormat || format == PixelFormat::AUTO)
    {
        return useAsIs(data, dataLen, originFormat, outData, outDataLen);
    }
    switch (originFormat)
    {
    case PixelFormat::I8:
        return convertI8ToFormat(data, dataLen, format, outData, outDataLen);
    case PixelFormat::AI88:
        return convertAI88ToFormat(data, dataLen, format, outData, outDataLen);
    case PixelFormat::RGB888:
        return convertRGB888ToFormat(data, dataLen, format, outData, outDataLen);
    case PixelFormat::RGBA8888:
        return convertRGBA8888ToFormat(data, dataLen, format, outData, outDataLen);
    // Sources without a converter, such as RGB565 or PVRTC data, pass through unchanged under
    // their own format.
    default:
        return useAsIs(data, dataLen, originFormat, outData, outDataLen);
    }
}

Texture2D::PixelFormat Texture2D::convertI8ToFormat(const unsigned char* data, ssize_t dataLen,
                                                    PixelFormat format, unsigned char** outData,
                                                    ssize_t* outDataLen)
{
    // Grey keeps its value in every colour channel; A8 and I8 are not targets of grey.
    if (format == PixelFormat::A8 || format == PixelFormat::I8 ||
        !convert<1>(data, dataLen, format, outData, outDataLen,
                    [](const unsigned char* p) {
                        return Source{p[0], p[0], p[0], kOpaque};
                    }))
    {
        return useAsIs(data, dataLen, PixelFormat::I8, outData, outDataLen);
    }
    return format;
}

// The first byte is the grey and the second the alpha. A8 therefore keeps just the alpha, and I8
// just the grey, which luminance returns unchanged.
Texture2D::PixelFormat Texture2D::convertAI88ToFormat(const unsigned char* data, ssize_t dataLen,
                                                      PixelFormat format, unsigned char** outData,
                                                      ssize_t* outDataLen)
{
    if (format == PixelFormat::AI88 || !convert<2>(data, dataLen, format, outData, outDataLen,
                                                   [](const unsigned char* p) {
                                                       return Source{p[0], p[0], p[0], p[1]};
                                                   }))
    {
        return useAsIs(data, dataLen, PixelFormat::AI88, outData, outDataLen);
    }
    return format;
}

Texture2D::PixelFormat Texture2D::convertRGB888ToFormat(const unsigned char* data, ssize_t dataLen,
                                                        PixelFormat format, unsigned char** outData,
                                                        ssize_t* outDataLen)
{
    // Without alpha, A8 takes the luminance.
    const PixelFormat written = format == PixelFormat::A8 ? PixelFormat::I8 : format;
    if (format == PixelFormat::RGB888 || !convert<3>(data, dataLen, written, outData, outDataLen,
                                                     [](const unsigned char* p) {
                                                         return Source{p[0], p[1], p[2], kOpaque};
                                                     }))
    {
        return useAsIs(data, dataLen, PixelFormat::RGB888, outData, outDataLen);
    }
    // Reports the requested format even when the bytes were written as I8: A8 also has one byte
    // per pixel, so the buffer fits and the luminance serves as alpha.
    return format;
}

// A8 takes the alpha channel here, unlike the RGB888 case, which has none. Targets without alpha
// simply drop it; the colours are not blended against anything.
Texture2D::PixelFormat Texture2D::convertRGBA8888ToFormat(const unsigned char* data, ssize_t dataLen,
                                                          PixelFormat format, unsigned char** outData,
                                                          ssize_t* outDataLen)
{
    if (format == PixelFormat::RGBA8888 || !convert<4>(data, dataLen, format, outData, outDataLen,
                                                       [](const unsigned char* p) {
                                                           return Source{p[0], p[1], p[2], p[3]};
                                                       }))
    {
        return useAsIs(data, dataLen, PixelFormat::RGBA8888, outData, outDataLen);
    }
    return format;
}
} // namespace kite
