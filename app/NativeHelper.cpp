// The bridge stand-in: records each crossing and answers as a device with no ad ready and no service.
#include "app/NativeHelper.h"

#include "game/YGame.h"
#include "kite/core/Log.h"
#include "kite/core/base/Utils.h"
#include "kite/core/files/UserDefault.h"
#include "oskit/foundation/NSFileManager.h"
#include "oskit/foundation/NSLocale.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace NativeHelper
{
namespace
{
std::vector<RecordedCall>& calls()
{
    static std::vector<RecordedCall> recorded;
    return recorded;
}

std::string jsonString(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text)
    {
        switch (c)
        {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20)
            {
                char escaped[8];
                std::snprintf(escaped, sizeof(escaped), "\\u%04x", static_cast<unsigned>(c));
                out += escaped;
            }
            else
            {
                out.push_back(c);
            }
        }
    }
    out.push_back('"');
    return out;
}

void appendLine(const RecordedCall& call)
{
    const std::string folder = oskit::dataDirectory() + "/services";
    oskit::NSFileManager& manager = oskit::NSFileManager::defaultManager();
    if (!manager.fileExistsAtPath(folder) && !manager.createDirectoryAtPath(folder, true))
    {
        kite::log("NativeHelper: cannot make %s; the call %s is kept in memory only", folder.c_str(),
                  call.name.c_str());
        return;
    }
    std::string line = "{\"bridge\":";
    line += jsonString(call.name);
    line += ",\"arguments\":[";
    for (size_t i = 0; i < call.arguments.size(); ++i)
    {
        if (i > 0)
        {
            line += ',';
        }
        line += jsonString(call.arguments[i]);
    }
    line += "]}\n";
    const std::string path = folder + "/events.jsonl";
    std::FILE* file = std::fopen(path.c_str(), "ab");
    if (file == nullptr)
    {
        kite::log("NativeHelper: cannot open %s; the call %s is kept in memory only", path.c_str(),
                  call.name.c_str());
        return;
    }
    std::fwrite(line.data(), 1, line.size(), file);
    std::fclose(file);
}

void record(const char* name, std::vector<std::string> arguments = {})
{
    calls().push_back(RecordedCall{name, std::move(arguments)});
    appendLine(calls().back());
}
} // namespace

void showRewardVideo(const std::string& placement)
{
    record("showRewardVideo", {placement});
    kite::UserDefault::getInstance()->setStringForKey("video_placement", placement);
}

void showInterstitialAd()
{
    record("showInterstitialAd");
}

void showBannerAd()
{
    record("showBannerAd");
}

void hideBannerAd()
{
    record("hideBannerAd");
    YGame::getInstance()->dispatchGameEvent(GameEvent::BANNER_HIDING);
}

double getBannerHeight()
{
    record("getBannerHeight");
    return 0.0;
}

void inviteFriends(const std::string& placement)
{
    record("inviteFriends", {placement});
}

void shareApp(const std::string& trigger)
{
    record("shareApp", {trigger});
}

void rateApp(const std::string& trigger)
{
    record("rateApp", {trigger});
}

void scheduleDailyRewardNotification(int seconds)
{
    record("scheduleDailyRewardNotification", {std::to_string(seconds)});
}

std::string getUTCTimestamp()
{
    record("getUTCTimestamp");
    const std::time_t seconds = static_cast<std::time_t>(std::floor(kite::getTimeInSeconds()));
    std::tm parts{};
    if (gmtime_r(&seconds, &parts) == nullptr)
    {
        return std::string();
    }
    char text[32];
    const size_t length = std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &parts);
    return std::string(text, length);
}

std::string getCountryCode()
{
    record("getCountryCode");
    return oskit::NSLocale::currentLocale().countryCode().value_or("US");
}

void sendHelpMail()
{
    record("sendHelpMail", {kite::UserDefault::getInstance()->getStringForKey("user_account", "")});
}

void setAdConsent(int status)
{
    record("setAdConsent", {std::to_string(status)});
}

void requestUserData()
{
    record("requestUserData");
}

void trackAnalyticsEvent(const std::string& eventName)
{
    record("trackAnalyticsEvent", {eventName});
}

void trackEvent(const std::string& eventName, const std::string& parameters)
{
    record("trackEvent", {eventName, parameters});
}

void trackKeyEvent(const std::string& eventName, const std::string& parameters)
{
    record("trackKeyEvent", {eventName, parameters});
}

void handleDeepLink(const std::string& url)
{
    record("handleDeepLink", {url});
}

const std::vector<RecordedCall>& recordedCalls()
{
    return calls();
}

void clearRecordedCalls()
{
    calls().clear();
}
} // namespace NativeHelper
