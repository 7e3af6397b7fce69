// The audio session: the category the program's sound plays in, whether the session is active, whether
// other programs play audio, the current output route, and the interruptions the system posts (a call, an
// alarm). Here nothing interrupts by itself and no other program plays: tests post interruptions, script
// the other-audio and route answers and inject failures of the two setters.
#pragma once

#include <string>
#include <vector>

namespace oskit
{
extern const std::string AVAudioSessionCategoryAmbient;
extern const std::string AVAudioSessionCategorySoloAmbient;
extern const std::string AVAudioSessionCategoryPlayback;
extern const std::string AVAudioSessionCategoryPlayAndRecord;

// Posted on the default notification centre with the shared session as sender; its user info holds the
// interruption type (a number) under AVAudioSessionInterruptionTypeKey.
extern const std::string AVAudioSessionInterruptionNotification;
extern const std::string AVAudioSessionInterruptionTypeKey;

enum AVAudioSessionInterruptionType : unsigned long
{
    AVAudioSessionInterruptionTypeEnded = 0,
    AVAudioSessionInterruptionTypeBegan = 1,
};

struct AVAudioSessionPortDescription
{
    std::string portName;
};

struct AVAudioSessionRouteDescription
{
    std::vector<AVAudioSessionPortDescription> outputs;
};

class AVAudioSession
{
public:
    static AVAudioSession* sharedInstance();

    // Both answer false on failure, with the error's code in *errorCode when one is asked for.
    bool setCategory(const std::string& category, long* errorCode = nullptr);
    bool setActive(bool active, long* errorCode = nullptr);
    const std::string& category() const { return _category; }
    bool isActive() const { return _active; }
    // Whether another program plays audio: no, unless a test says so.
    bool isOtherAudioPlaying() const { return _otherAudioPlaying; }
    // The desktop's speaker, unless a test scripts another route.
    const AVAudioSessionRouteDescription& currentRoute() const { return _route; }

    // Tests: the next call of the setter (the next `times` calls) fails with the code (0 clears the failure).
    void failNextSetCategory(long errorCode) { _categoryFailure = errorCode; }
    void failNextSetActive(long errorCode, int times = 1)
    {
        _activeFailure = errorCode;
        _activeFailures = errorCode != 0 ? times : 0;
    }
    // Tests: calls of setActive so far, failed ones included.
    int setActiveCalls() const { return _setActiveCalls; }
    // Tests: the other-audio and route answers.
    void setOtherAudioPlaying(bool playing) { _otherAudioPlaying = playing; }
    void setCurrentRoute(AVAudioSessionRouteDescription route) { _route = std::move(route); }
    // Tests: posts an interruption as the system would, on the calling thread.
    void postInterruption(AVAudioSessionInterruptionType type);
    // Tests: the state of a fresh process.
    void reset();

private:
    AVAudioSession();

    std::string _category;
    bool _active = false;
    long _categoryFailure = 0;
    long _activeFailure = 0;
    int _activeFailures = 0;
    int _setActiveCalls = 0;
    bool _otherAudioPlaying = false;
    AVAudioSessionRouteDescription _route;
};
} // namespace oskit
