// The application object: launch, the frame interval, language, platform, version and URLs.
#include "kite/platform/ios/Application.h"

#include "kite/core/Log.h"
#include "kite/core/base/AutoreleasePool.h"
#include "kite/platform/ios/KTDirectorCaller.h"
#include "oskit/foundation/NSBundle.h"
#include "oskit/foundation/NSLocale.h"
#include "oskit/foundation/NSURL.h"
#include "oskit/foundation/NSUserDefaults.h"
#include "oskit/uikit/UIApplication.h"
#include "oskit/uikit/UIScreen.h"

#include <cstring>

namespace kite
{
namespace
{
// Ties the engine to the iOS shell through one application object. The constructor publishes the
// object in s_sharedApplication and the base class destructor clears it. run goes through the
// launch handler first and only then lets KTDirectorCaller start the main loop; the frame interval
// goes to that same caller. Both language queries start from firstPreferredLanguageCode, so they
// read the same user setting.
Application* s_sharedApplication = nullptr;

// The language part of the first of the user's preferred languages ("pt" for "pt-BR").
std::string firstPreferredLanguageCode()
{
    // The setting is checked step by step; if it is missing, not an array, empty, or does not
    // begin with a string, the result is an empty string.
    const auto languages = oskit::NSUserDefaults::standardUserDefaults().objectForKey("AppleLanguages");
    if (!languages || !languages->isArray() || languages->array().empty() ||
        !languages->array()[0].isString())
    {
        return {};
    }
    const auto components = oskit::NSLocale::componentsFromLocaleIdentifier(languages->array()[0].string());
    const auto it = components.find(oskit::NSLocaleLanguageCode);
    return it != components.end() ? it->second : std::string();
}
} // namespace

ApplicationProtocol::~ApplicationProtocol()
{
    // The pointer goes first, so code that asks for the application while the pools are torn down
    // gets null and not an object under destruction.
    s_sharedApplication = nullptr;
    PoolManager::destroyInstance();
}

Application::Application()
{
    s_sharedApplication = this;
}

Application* Application::getInstance()
{
    return s_sharedApplication;
}

int Application::run()
{
    // When the launch handler answers false the loop is not started, and the return value does not
    // show it.
    if (applicationDidFinishLaunching())
    {
        KTDirectorCaller::sharedDirectorCaller()->startMainLoop();
    }
    return 0;
}

void Application::setAnimationInterval(float interval)
{
    KTDirectorCaller::sharedDirectorCaller()->setAnimationInterval(static_cast<double>(interval));
}

const char* Application::getCurrentLanguageCode()
{
    static char code[3];
    // A three-letter language ("haw") keeps its first two letters, so the buffer never holds a stale code.
    const std::string language = firstPreferredLanguageCode();
    // strncpy fills the rest with zeros when the source is short, so an empty language clears both
    // letters. With two or more letters it writes no terminator, which is why the next line does.
    std::strncpy(code, language.c_str(), sizeof(code) - 1);
    code[sizeof(code) - 1] = '\0';
    return code;
}

LanguageId Application::getCurrentLanguage()
{
    struct Entry
    {
        const char* code;
        LanguageId id;
    };
    static const Entry kLanguages[] = {
        {"zh", LanguageId::CHINESE},    {"ja", LanguageId::JAPANESE}, {"fr", LanguageId::FRENCH},
        {"it", LanguageId::ITALIAN},    {"de", LanguageId::GERMAN},   {"es", LanguageId::SPANISH},
        {"nl", LanguageId::DUTCH},      {"ru", LanguageId::RUSSIAN},  {"hu", LanguageId::HUNGARIAN},
        {"pt", LanguageId::PORTUGUESE}, {"ko", LanguageId::KOREAN},   {"ar", LanguageId::ARABIC},
        {"nb", LanguageId::NORWEGIAN},  {"pl", LanguageId::POLISH},   {"tr", LanguageId::TURKISH},
        {"uk", LanguageId::UKRAINIAN},  {"ro", LanguageId::ROMANIAN}, {"bg", LanguageId::BULGARIAN},
        {"be", LanguageId::BELARUSIAN},
    };
    const std::string language = firstPreferredLanguageCode();
    for (const Entry& entry : kLanguages)
    {
        // Compares at most two letters, so "pt" matches its entry. An empty language is valid
        // input here and matches nothing.
        if (language.compare(0, 2, entry.code) == 0)
        {
            return entry.id;
        }
    }
    // English has no entry of its own: "en", an unlisted language and a missing setting all end
    // here.
    return LanguageId::ENGLISH;
}

int Application::getTargetPlatform()
{
    return oskit::UIDevice::currentDevice().userInterfaceIdiom() == oskit::UIUserInterfaceIdiom::Pad
               ? OS_IPAD
               : OS_IPHONE;
}

std::string Application::getVersion()
{
    const auto version =
        oskit::NSBundle::mainBundle().objectForInfoDictionaryKey("CFBundleShortVersionString");
    // The property list value may be of another type, so it is checked before it is read as a
    // string.
    return version && version->isString() ? version->string() : std::string();
}

bool Application::openURL(const std::string& url)
{
    const auto nsurl = oskit::NSURL::URLWithString(url);
    if (!nsurl)
    {
        // Nothing of the text itself: it may hold a user's address or a token.
        log("Application::openURL: not a valid URL (%zu characters)", url.size());
        return false;
    }
    if (oskit::UIApplication* application = oskit::UIApplication::sharedApplication())
    {
        application->openURL(*nsurl, {}, nullptr);
    }
    // True means that the text parsed, not that something opened: no completion handler is passed,
    // so the outcome is not known here.
    return true;
}
} // namespace kite
