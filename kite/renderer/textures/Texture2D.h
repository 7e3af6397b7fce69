// kite::Texture2D: one OpenGL ES 2D texture. It uploads pixels (one level or a mipmap chain, plain or
// compressed), converts between the engine's pixel formats first, renders text through the device,
// and keeps its filtering, an optional alpha companion, nine-patch insets and its default program.
#pragma once

#include "kite/core/base/Ref.h"
#include "kite/core/math/Geometry.h"
#include "kite/renderer/GLFunctions.h"
#include "kite/renderer/textures/FontDefinition.h"
#include "kite/renderer/textures/Image.h"
#include "kite/renderer/textures/PixelFormat.h"

#include <memory>
#include <string>
#include <sys/types.h>
#include <unordered_map>

namespace kite
{
class GLProgram;
class SpriteFrame;

class Texture2D : public Ref
{
public:
    using PixelFormat = kite::PixelFormat;
    using PixelFormatInfo = kite::PixelFormatInfo;
    using PixelFormatInfoMap = kite::PixelFormatInfoMap;

    Texture2D();
    ~Texture2D() override;

    // Upload of `mipmapsNum` levels, level 0 first; every later upload replaces the GL texture.
    bool initWithMipmaps(Image::MipmapInfo* mipmaps, int mipmapsNum, PixelFormat pixelFormat, int pixelsWide,
                         int pixelsHigh);
    // One level. The content size becomes pixelsWide x pixelsHigh whatever contentSize says.
    bool initWithData(const void* data, ssize_t dataLen, PixelFormat pixelFormat, int pixelsWide,
                      int pixelsHigh, const Size& contentSize);
    // Replaces a rectangle of level 0 in the texture's own format; false before the first upload.
    bool updateWithData(const void* data, int offsetX, int offsetY, int width, int height);
    // In the default alpha pixel format.
    bool initWithImage(Image* image);
    // AUTO or NONE keep the image's own format; compressed images and mipmap chains always do.
    bool initWithImage(Image* image, PixelFormat format);
    bool initWithString(const char* text, const FontDefinition& textDefinition);

    // Nearest (alias) or linear (anti-alias) filtering, applied at once when the texture exists.
    void setAliasTexParameters();
    void setAntiAliasTexParameters();

    // Bits per pixel of the texture's format; 0 for AUTO, NONE and formats without a table row.
    unsigned int getBitsPerPixelForFormat() const;
    static unsigned int getBitsPerPixelForFormat(PixelFormat format);

    // Ignores null. Marks the texture premultiplied: the alpha companion carries the alpha.
    void setAlphaTexture(Texture2D* alphaTexture);
    Texture2D* getAlphaTexture() const { return _alphaTexture; }
    GLuint getAlphaTextureName() const;

    void setGLProgram(GLProgram* program);
    GLProgram* getGLProgram() const { return _shaderProgram; }

    // Nine-patch cap insets: for one sprite frame, or texture-wide with a null frame.
    void addSpriteFrameCapInset(SpriteFrame* spritef, const Rect& capInsets);
    bool hasNinePatchInfo() const { return _ninePatchInfo != nullptr; }
    Rect getSpriteFrameCapInset(SpriteFrame* spriteFrame) const;

    // In points: the pixel size divided by the director's content scale factor.
    Size getContentSize() const;
    const Size& getContentSizeInPixels() const { return _contentSize; }

    PixelFormat getPixelFormat() const { return _pixelFormat; }
    int getPixelsWide() const { return _pixelsWide; }
    int getPixelsHigh() const { return _pixelsHigh; }
    GLuint getName() const { return _name; }
    float getMaxS() const { return _maxS; }
    float getMaxT() const { return _maxT; }
    bool hasPremultipliedAlpha() const { return _hasPremultipliedAlpha; }
    bool hasMipmaps() const { return _hasMipmaps; }
    bool isValid() const { return _valid; }
    // The path of the image the texture came from, when it came from a file.
    const std::string& getPath() const { return _filePath; }

    std::string getDescription() const;

    // Conversions between pixel formats. The output is a new malloc buffer (the caller frees it) unless
    // the data is used as it is, in which case *outData is `data` itself. Returns the resulting format.
    static PixelFormat convertDataToFormat(const unsigned char* data, ssize_t dataLen,
                                           PixelFormat originFormat, PixelFormat format,
                                           unsigned char** outData, ssize_t* outDataLen);
    static PixelFormat convertI8ToFormat(const unsigned char* data, ssize_t dataLen, PixelFormat format,
                                         unsigned char** outData, ssize_t* outDataLen);
    static PixelFormat convertAI88ToFormat(const unsigned char* data, ssize_t dataLen, PixelFormat format,
                                           unsigned char** outData, ssize_t* outDataLen);
    static PixelFormat convertRGB888ToFormat(const unsigned char* data, ssize_t dataLen, PixelFormat format,
                                             unsigned char** outData, ssize_t* outDataLen);
    static PixelFormat convertRGBA8888ToFormat(const unsigned char* data, ssize_t dataLen, PixelFormat format,
                                               unsigned char** outData, ssize_t* outDataLen);

    static const PixelFormatInfoMap& getPixelFormatInfoMap();
    // The format textures made from images take (AUTO: the image's own). Main thread only.
    static void setDefaultAlphaPixelFormat(PixelFormat format);
    static PixelFormat getDefaultAlphaPixelFormat();

private:
    struct NinePatchInfo
    {
        Rect capInsetSize;
        std::unordered_map<SpriteFrame*, Rect> capInsetMap;
    };

    PixelFormat _pixelFormat = PixelFormat::AUTO;
    int _pixelsWide = 0;
    int _pixelsHigh = 0;
    GLuint _name = 0;
    float _maxS = 0.0f;
    float _maxT = 0.0f;
    Size _contentSize;
    bool _hasPremultipliedAlpha = false;
    bool _hasMipmaps = false;
    GLProgram* _shaderProgram = nullptr;
    bool _antialiasEnabled = true;
    std::unique_ptr<NinePatchInfo> _ninePatchInfo;
    bool _valid = true;
    std::string _filePath;
    Texture2D* _alphaTexture = nullptr;
};
} // namespace kite
