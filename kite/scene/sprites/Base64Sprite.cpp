// Base64 image text to an image, a texture and a sprite.
#include "kite/scene/sprites/Base64Sprite.h"

#include "kite/director/Director.h"
#include "kite/core/Log.h"
#include "kite/core/base/Utils.h"
#include "kite/renderer/textures/Image.h"
#include "kite/renderer/textures/Texture2D.h"
#include "kite/renderer/textures/TextureCache.h"
#include "kite/scene/sprites/Sprite.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace kite
{
namespace
{
// The decoded image, or null when the text holds none (the caller releases it).
Image* decodeImage(const char* base64String)
{
    if (!base64String)
    {
        return nullptr;
    }
    // Stays null if the decoder allocates nothing, which the check below relies on.
    unsigned char* bytes = nullptr;
    const int length = base64Decode(reinterpret_cast<const unsigned char*>(base64String),
                                    static_cast<unsigned int>(std::strlen(base64String)), &bytes);
    auto* image = new (std::nothrow) Image();
    // The order matters: the image is only asked to read the bytes once the image, the buffer and
    // a positive length are all there.
    const bool decoded = image && bytes && length > 0 && image->initWithImageData(bytes, length);
    // Freed on success and failure alike; free accepts null.
    std::free(bytes);
    if (!decoded)
    {
        log("createSpriteFromBase64: the text holds no image");
        if (image)
        {
            image->release();
        }
        return nullptr;
    }
    return image;
}
} // namespace

Sprite* createSpriteFromBase64Cached(const char* base64String, const char* key)
{
    TextureCache* cache = Director::getInstance()->getTextureCache();
    // A std::string can't be built from a null pointer, hence the fallback.
    const std::string cacheKey = key ? key : "";
    Texture2D* texture = cache->getTextureForKey(cacheKey);
    // On a hit the text isn't looked at: a second call with other text but the same key shows the
    // first call's texture.
    if (!texture)
    {
        Image* image = decodeImage(base64String);
        if (!image)
        {
            return nullptr;
        }
        texture = cache->addImageWithKey(image, cacheKey);
        // The caller of decodeImage owns the image, so it is released whether or not the cache
        // made a texture.
        image->release();
        if (!texture)
        {
            return nullptr;
        }
    }
    // Unlike in the uncached function, the texture isn't released here, because this function took
    // no reference to it.
    return Sprite::createWithTexture(texture);
}

Sprite* createSpriteFromBase64(const char* base64String)
{
    Image* image = decodeImage(base64String);
    if (!image)
    {
        return nullptr;
    }
    auto* texture = new (std::nothrow) Texture2D();
    const bool made = texture && texture->initWithImage(image);
    // The image has served its purpose once the texture has tried to load from it, so both
    // outcomes release it here.
    image->release();
    if (!made)
    {
        log("createSpriteFromBase64: no texture from the image");
        if (texture)
        {
            texture->release();
        }
        return nullptr;
    }
    Sprite* sprite = Sprite::createWithTexture(texture);
    // Gives back the reference from new. It must follow the sprite's creation, or the texture
    // would be gone before the sprite could take it.
    texture->release();
    return sprite;
}
} // namespace kite
