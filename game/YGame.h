// The game's process-wide state: the coin balance and the sound switch (both kept in the settings
// store), the deferred settings flush, the one custom event that carries every game event code, the
// screen's ratio class, and the two hand-over flags between the consent prompt and the start scene.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace kite
{
class Director;
class EventDispatcher;
class EventListenerCustom;
class Scheduler;
class UserDefault;
namespace network
{
class Downloader;
}
} // namespace kite

// The game event codes, carried as the payload of the custom event kGameEventName.
namespace GameEvent
{
inline constexpr const char* CHECK_KEY_STATUS = "EVENT_CHECK_KEY_STATUS";
inline constexpr const char* COINS_UPDATED = "EVENT_COINS_UPDATED";
inline constexpr const char* RATE_APP = "EVENT_RATE_APP";
inline constexpr const char* SHOW_STORE = "EVENT_SHOW_STORE";
inline constexpr const char* VIDEO_COMPLETED = "EVENT_VIDEO_COMPLETED";
inline constexpr const char* DAILY_REWARDS_DIALOG = "EVENT_DAILY_REWARDS_DIALOG";
inline constexpr const char* BANNER_SHOWING = "EVENT_BANNER_SHOWING";
inline constexpr const char* BANNER_HIDING = "EVENT_BANNER_HIDING";
inline constexpr const char* USER_LOGIN = "EVENT_USER_LOGIN";
inline constexpr const char* CLAIM_COINS = "EVENT_CLAIM_COINS";
inline constexpr const char* SHOW_MESSAGE_POPUP = "EVENT_SHOW_MESSAGE_POPUP";
inline constexpr const char* HELP_DIALOG = "EVENT_HELP_DIALOG";
inline constexpr const char* MORE_APPS = "EVENT_MORE_APPS";
inline constexpr const char* DATA_SETTINGS = "EVENT_DATA_SETTINGS";
} // namespace GameEvent

class YGame
{
public:
    // The name of the one engine custom event whose user data points to the code string.
    static constexpr const char* kGameEventName = "custom_event";
    // New players start with this balance.
    static constexpr int kStartingCoins = 30;
    // Seconds between the first change of a burst and the flush that writes the burst out.
    static constexpr float kSaveDelay = 2.0f;

    // The one instance, made on first use.
    static YGame* getInstance();
    // Drops the instance so the next getInstance builds it afresh (tests start every scenario with
    // a new director, whose scheduler and dispatcher this object keeps).
    static void destroyInstanceForTests();

    YGame();
    virtual ~YGame();
    YGame(const YGame&) = delete;
    YGame& operator=(const YGame&) = delete;

    // Delivers the code to every listener of kGameEventName before it returns.
    void dispatchGameEvent(const std::string& code);
    // A listener of kGameEventName that hands each code to the handler as a copy of its own (handlers
    // may dispatch again); events without a code are passed over.
    static kite::EventListenerCustom* createCodeListener(std::function<void(const std::string&)> handler);

    int getCoins();
    // Stores the balance, asks for a save and announces GameEvent::COINS_UPDATED.
    void setCoins(int value);
    // Adds a signed amount; the balance never goes below zero.
    void addCoins(int delta);
    // The balance with "," between groups of three digits.
    std::string getCoinsText();
    static std::string formatCoins(int coins);

    // Flushes the settings store kSaveDelay seconds after the first request of a burst.
    void saveData();

    // 5 when visible height / width is above 1.85, 4 above 1.65, 3 above 1.55, 2 above 1.45, else 1.
    int getScreenRatioClass();

    void setSoundEnabled(bool on);
    bool isSoundEnabled() const { return soundEnabled; }
    // Plays the sound file once while sound is on.
    void playEffect(const std::string& path);

    // 1 when the consent prompt came before the game scene was entered.
    int pendingPrivacy = 0;
    // 1 once the start scene has handed over to the game scene.
    int inGame = 0;

private:
    bool savePending = false;
    bool soundEnabled = true;
    kite::UserDefault* settings = nullptr;
    kite::Director* director = nullptr;
    kite::Scheduler* scheduler = nullptr;
    kite::EventDispatcher* dispatcher = nullptr;
    kite::network::Downloader* downloader = nullptr;
};
