// The game singleton: coins, sound, the deferred save and game event dispatch.
#include "game/YGame.h"

#include "kite/audio/AudioEngine.h"
#include "kite/core/Scheduler.h"
#include "kite/core/events/EventCustom.h"
#include "kite/core/events/EventDispatcher.h"
#include "kite/core/events/EventListenerCustom.h"
#include "kite/core/files/UserDefault.h"
#include "kite/director/Director.h"
#include "kite/network/Downloader.h"

#include <cstdint>
#include <new>
#include <utility>

namespace
{
// Keeps the game's shared state in one lazily created object: the coins and the sound switch,
// backed by the user settings, plus a channel for event codes. Changes go into the settings at
// once, while the flush to storage is put off and shared by the changes that arrive meanwhile.
// dispatchGameEvent sends a code under one event name, and createCodeListener makes the matching
// receiver.
YGame* s_game = nullptr;

const char* const kCoinsKey = "coins";
const char* const kSoundKey = "sound";
const char* const kSaveKey = "save_data";
} // namespace

YGame* YGame::getInstance()
{
    if (s_game == nullptr)
    {
        s_game = new YGame();
    }
    return s_game;
}

void YGame::destroyInstanceForTests()
{
    // The existence test comes before getInstance, so the teardown does not create a director. The
    // stored scheduler is used only if it is still the director's own.
    if (s_game != nullptr && s_game->scheduler != nullptr &&
        kite::Director::getInstanceIfExists() != nullptr &&
        kite::Director::getInstance()->getScheduler() == s_game->scheduler)
    {
        // A pending save captures this object, so its timer must go before the delete.
        s_game->scheduler->unscheduleAllForTarget(s_game);
    }
    delete s_game;
    s_game = nullptr;
}

YGame::YGame()
{
    director = kite::Director::getInstance();
    scheduler = director->getScheduler();
    dispatcher = director->getEventDispatcher();
    settings = kite::UserDefault::getInstance();
    soundEnabled = settings->getBoolForKey(kSoundKey, true);
    downloader = new (std::nothrow) kite::network::Downloader();
    // Without a downloader the game still runs; only its callbacks are left unset.
    if (downloader != nullptr)
    {
        downloader->onProgress = [](const kite::network::DownloadTask&, int64_t, int64_t, int64_t) {};
        downloader->onFileDone = [this](const kite::network::DownloadTask&)
        { dispatchGameEvent(GameEvent::SHOW_MESSAGE_POPUP); };
        downloader->onError = [](const kite::network::DownloadTask&, int, int, const std::string&) {};
    }
}

YGame::~YGame()
{
    delete downloader;
}

void YGame::dispatchGameEvent(const std::string& code)
{
    // The listeners run inside this call; the copy lives until it returns.
    std::string payload = code;
    kite::EventCustom event(kGameEventName);
    // The event carries a pointer to the local string, so a listener must copy the text to keep
    // it.
    event.setUserData(&payload);
    dispatcher->dispatchEvent(&event);
}

int YGame::getCoins()
{
    // The starting amount applies until a value has been stored.
    return settings->getIntegerForKey(kCoinsKey, kStartingCoins);
}

kite::EventListenerCustom* YGame::createCodeListener(std::function<void(const std::string&)> handler)
{
    return kite::EventListenerCustom::create(kGameEventName,
                                             [handler = std::move(handler)](kite::EventCustom* event)
                                             {
                                                 const auto* code =
                                                     static_cast<const std::string*>(event->getUserData());
                                                 if (code == nullptr)
                                                 {
                                                     return;
                                                 }
                                                 const std::string copy = *code;
                                                 handler(copy);
                                             });
}

void YGame::setCoins(int value)
{
    // The value is stored before the event goes out, so a listener that calls getCoins reads the
    // new amount. No limit is applied here; addCoins does that.
    settings->setIntegerForKey(kCoinsKey, value);
    saveData();
    dispatchGameEvent(GameEvent::COINS_UPDATED);
}

void YGame::addCoins(int delta)
{
    // In 64 bits, so that no sum wraps before the floor applies.
    long long value = static_cast<long long>(getCoins()) + delta;
    // With 3 coins, a delta of -10 ends at 0, not -7.
    if (value < 0)
    {
        value = 0;
    }
    if (value > INT32_MAX)
    {
        value = INT32_MAX;
    }
    setCoins(static_cast<int>(value));
}

std::string YGame::getCoinsText()
{
    return formatCoins(getCoins());
}

std::string YGame::formatCoins(int coins)
{
    // The value is widened before the sign changes, because the lowest int has no positive
    // counterpart in int.
    std::string digits = std::to_string(coins < 0 ? -static_cast<long long>(coins) : coins);
    std::string text;
    const size_t n = digits.size();
    for (size_t i = 0; i < n; ++i)
    {
        // A comma goes in where the digits left are a multiple of three: 1234567 gets them at i =
        // 1 and i = 4, giving 1,234,567. The test i > 0 keeps 123456 from starting with one.
        if (i > 0 && (n - i) % 3 == 0)
        {
            text.push_back(',');
        }
        text.push_back(digits[i]);
    }
    return coins < 0 ? "-" + text : text;
}

void YGame::saveData()
{
    // A save already waiting will also flush this change, so bursts share one write.
    if (savePending)
    {
        return;
    }
    savePending = true;
    scheduler->scheduleCallback(
        [this](float)
        {
            settings->flush();
            savePending = false;
        },
        this, kSaveDelay, 0, 0.0f, false, kSaveKey);
}

int YGame::getScreenRatioClass()
{
    const kite::Size visible = director->getVisibleSize();
    if (visible.width <= 0.0f)
    {
        return 1;
    }
    // In double: 1480 / 800 must read as exactly 1.85, which a float quotient overshoots.
    const double ratio = static_cast<double>(visible.height) / static_cast<double>(visible.width);
    // The bounds are exclusive: exactly 1.85 falls into class 4. A view of 800 by 1200 has the
    // ratio 1.5 and gets class 2.
    if (ratio > 1.85)
    {
        return 5;
    }
    if (ratio > 1.65)
    {
        return 4;
    }
    if (ratio > 1.55)
    {
        return 3;
    }
    if (ratio > 1.45)
    {
        return 2;
    }
    return 1;
}

void YGame::setSoundEnabled(bool on)
{
    // playEffect reads this member, not the settings, so both are set together.
    soundEnabled = on;
    settings->setBoolForKey(kSoundKey, on);
    saveData();
}

void YGame::playEffect(const std::string& path)
{
    if (!soundEnabled)
    {
        return;
    }
    kite::experimental::AudioEngine::play2d(path, false, 1.0f, nullptr);
}
