// The engine's application object: the one process-wide object through which the native shell starts
// the engine (launch handler, then the display-link loop), which forwards the frame interval to the
// display link and answers the platform questions: language, platform, version, opening a URL.
#pragma once

#include <string>

namespace kite
{
enum class LanguageId : int
{
    ENGLISH = 0,
    CHINESE = 1,
    FRENCH = 2,
    ITALIAN = 3,
    GERMAN = 4,
    SPANISH = 5,
    DUTCH = 6,
    RUSSIAN = 7,
    KOREAN = 8,
    JAPANESE = 9,
    HUNGARIAN = 10,
    PORTUGUESE = 11,
    ARABIC = 12,
    NORWEGIAN = 13,
    POLISH = 14,
    TURKISH = 15,
    UKRAINIAN = 16,
    ROMANIAN = 17,
    BULGARIAN = 18,
    BELARUSIAN = 19,
};

class ApplicationProtocol
{
public:
    // Platform codes of getTargetPlatform.
    static constexpr int OS_IPHONE = 4;
    static constexpr int OS_IPAD = 5;

    // Clears the application singleton, then destroys the autorelease-pool manager.
    virtual ~ApplicationProtocol();
    virtual bool applicationDidFinishLaunching() = 0;
    virtual void applicationDidEnterBackground() = 0;
    virtual void applicationWillEnterForeground() = 0;
    virtual void setAnimationInterval(float interval) = 0;
    // Sets the GL context attributes before any view exists; the base leaves them.
    virtual void initGLContextAttrs() {}
    virtual LanguageId getCurrentLanguage() = 0;
    virtual const char* getCurrentLanguageCode() = 0;
    virtual int getTargetPlatform() = 0;
    virtual std::string getVersion() = 0;
    virtual bool openURL(const std::string& url) = 0;
    virtual void onScreenSizeChanged() {}
};

class Application : public ApplicationProtocol
{
public:
    // Registers this object as the application singleton.
    Application();

    // The singleton: null before the one application object is constructed and after it is destroyed.
    static Application* getInstance();

    // Runs the launch handler and, when it succeeds, starts the display-link main loop. Always 0.
    int run();

    // Hands the interval to the display link, which rebuilds itself with it.
    void setAnimationInterval(float interval) override;
    LanguageId getCurrentLanguage() override;
    // The two-letter language of the first preferred language, in a shared buffer that every call
    // overwrites.
    const char* getCurrentLanguageCode() override;
    // OS_IPAD on a pad, else OS_IPHONE (also when the device cannot tell).
    int getTargetPlatform() override;
    // The bundle's "CFBundleShortVersionString"; empty when it has none.
    std::string getVersion() override;
    // False when the text is not a valid URL; otherwise asks the system to open it and answers true.
    bool openURL(const std::string& url) override;
    void onScreenSizeChanged() override {}
};
} // namespace kite
