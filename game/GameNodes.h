// Sprites for the game's screens that never come back null: a picture or frame that is missing is
// logged by name and its place stays empty (an empty sprite stands there), so a screen builds whole
// whatever the bundle lacks.
#pragma once

#include <string>

namespace kite
{
class Sprite;
}

namespace GameNodes
{
// A sprite of the image file found on the search paths.
kite::Sprite* spriteFromFile(const std::string& file);
// A sprite of the frame registered in the sprite-frame cache.
kite::Sprite* spriteFromFrame(const std::string& frame);
} // namespace GameNodes
