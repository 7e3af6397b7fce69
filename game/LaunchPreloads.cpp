// The launch preloads.
#include "game/LaunchPreloads.h"

#include "kite/audio/AudioEngine.h"
#include "kite/director/Director.h"
#include "kite/renderer/textures/TextureCache.h"
#include "kite/scene/sprites/SpriteFrameCache.h"

// Fills the engine's texture, sprite-frame and audio caches from three fixed lists. loadAll() runs
// the three loaders one after another, and each loader walks its own list and hands every entry to
// the matching engine cache. The class keeps no record of what was loaded; the results live in the
// engine's caches, where other code finds them by file name.
const std::vector<std::string>& LaunchPreloads::images()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid and later calls cost nothing. The names double as cache keys: HintDialog looks up
    // "expose_dialog.png", "remove_dialog.png" and "solve_dialog.png" by exactly these strings.
    static const std::vector<std::string> list{"dialog_close.png",
                                               "dialog.png",
                                               "emoji_placeholder.png",
                                               "rate_button.png",
                                               "star_fade.png",
                                               "star.png",
                                               "expose_dialog.png",
                                               "remove_dialog.png",
                                               "solve_dialog.png",
                                               "yac_text.png",
                                               "sunburst.png",
                                               "claim_coins_button.png",
                                               "claim_coins.png",
                                               "use_coins.png",
                                               "watch_video_hint.png",
                                               "message_popup_btn.png",
                                               "message_popup_close.png",
                                               "message_popup_rect.png"};
    return list;
}

const std::vector<std::pair<std::string, std::string>>& LaunchPreloads::sheets()
{
    // In each pair the property list comes first and its texture second; loadSheets() unpacks them
    // in that order, and as both are strings the compiler would not notice a swap.
    static const std::vector<std::pair<std::string, std::string>> list{{"game.plist", "game.png"},
                                                                       {"nav.plist", "nav.png"},
                                                                       {"menu.plist", "menu.png"},
                                                                       {"consent.plist", "consent.png"}};
    return list;
}

const std::vector<std::string>& LaunchPreloads::sounds()
{
    // Paths include the "sounds/" folder, as in HintDialog's playEffect("sounds/Click.mp3"). A
    // sound preloaded under another spelling would not match the one played.
    static const std::vector<std::string> list{"sounds/Correct.mp3",
                                               "sounds/LettersAppear.mp3",
                                               "sounds/Guess_Window_Appear.mp3",
                                               "sounds/Power_RemoveLetters.mp3",
                                               "sounds/Power_ExposeLetter.mp3",
                                               "sounds/Incorrect.mp3",
                                               "sounds/CoinFly.mp3",
                                               "sounds/Window_Disappear.mp3",
                                               "sounds/Letter_Add.mp3",
                                               "sounds/Letter_Remove.mp3",
                                               "sounds/Click.mp3",
                                               "sounds/SideBar_Close.mp3",
                                               "sounds/SideBar_Open.mp3",
                                               "sounds/Coin_Plus.mp3"};
    return list;
}

void LaunchPreloads::loadAll()
{
    loadImages();
    loadSheets();
    preloadSounds();
}

void LaunchPreloads::loadImages()
{
    kite::TextureCache* textures = kite::Director::getInstance()->getTextureCache();
    for (const std::string& image : images())
    {
        // The returned texture is not needed here, as the cache holds on to it under the file
        // name. An image missing from the list is not lost to HintDialog, which reads its picture
        // from file when the cache has none.
        textures->addImage(image);
    }
}

void LaunchPreloads::loadSheets()
{
    kite::SpriteFrameCache* frames = kite::SpriteFrameCache::getInstance();
    for (const auto& [plist, texture] : sheets())
    {
        // Naming the texture explicitly means the sheet does not depend on the texture name
        // written inside the property list.
        frames->addSpriteFramesWithFileAndTexture(plist, texture);
    }
}

void LaunchPreloads::preloadSounds()
{
    for (const std::string& sound : sounds())
    {
        // The null callback means nobody is told when a sound is ready, so returning from this
        // loop does not prove that the sounds have finished loading.
        kite::experimental::AudioEngine::preload(sound, nullptr);
    }
}
