// Sprites that stand empty for a missing picture.
#include "game/GameNodes.h"

#include "kite/core/Log.h"
#include "kite/core/files/FileUtils.h"
#include "kite/scene/sprites/Sprite.h"

namespace GameNodes
{
// Makes sprites from files or cached frames and puts an empty sprite where the picture cannot be
// had. Callers can therefore position and add the result without a null check.
kite::Sprite* spriteFromFile(const std::string& file)
{
    kite::Sprite* sprite =
        kite::FileUtils::getInstance()->isFileExist(file) ? kite::Sprite::createFromFile(file) : nullptr;
    // Null covers both a file that was not found and one that could not be loaded.
    if (sprite == nullptr)
    {
        kite::log("Game: the image \"%s\" is missing or unreadable; its place stays empty", file.c_str());
        sprite = kite::Sprite::createEmpty();
    }
    return sprite;
}

kite::Sprite* spriteFromFrame(const std::string& frame)
{
    kite::Sprite* sprite = kite::Sprite::createWithSpriteFrameName(frame);
    if (sprite == nullptr)
    {
        kite::log("Game: the sprite frame \"%s\" is not loaded; its place stays empty", frame.c_str());
        sprite = kite::Sprite::createEmpty();
    }
    return sprite;
}
} // namespace GameNodes
