// Sprites made from base64 text of an image file: decoded on every call, or once and then taken from
// the texture cache under a key.
#pragma once

namespace kite
{
class Sprite;

// Autoreleased; null when the text does not decode to an image a texture can be made from.
Sprite* createSpriteFromBase64(const char* base64String);
// The texture is cached under the key the first time and reused after.
Sprite* createSpriteFromBase64Cached(const char* base64String, const char* key);
} // namespace kite
