// What the game puts in the engine's caches at launch, behind the splash, so that the game scene and its
// dialogs find their images, sprite sheets and sounds there: the lists, and the loading of each.
#pragma once

#include <string>
#include <utility>
#include <vector>

class LaunchPreloads
{
public:
    // Image files for the texture cache, in loading order.
    static const std::vector<std::string>& images();
    // Sprite sheets (property list, texture) for the sprite-frame cache.
    static const std::vector<std::pair<std::string, std::string>>& sheets();
    // Sound files for the audio cache.
    static const std::vector<std::string>& sounds();

    // Loads the images, then the sheets, then queues the sounds. A file that fails is reported by the
    // engine call that reads it and the rest still load.
    static void loadAll();
    static void loadImages();
    static void loadSheets();
    static void preloadSounds();
};
