// The audio session: the category the program's sound plays in, whether the session is active, and the
// interruptions the system posts (a call, an alarm). Here nothing interrupts by itself: tests post
// interruptions and inject failures of the two setters.
#pragma once

#include <string>

namespace oskit
{
extern const std::string AVAudioSessionCategoryAmbient;
extern const std::string AVAudioSessionCategorySoloAmbient;
extern const std::string AVAudioSessionCategoryPlayback;

// Posted on the default notification centre with the shared session as sender; its user info holds the
// interruption type (a number) under AVAudioSessionInterruptionTypeKey.
extern const std::string AVAudioSessionInterruptionNotification;
extern const std::string AVAudioSessionInterruptionTypeKey;

enum AVAudioSessionInterruptionType : unsigned long
{
    AVAudioSessionInterruptionTypeEnded = 0,
    AVAudioSessionInterruptionTypeBegan = 1,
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

    // Tests: the next call of the setter fails with the code (0 clears the failure).
    void failNextSetCategory(long errorCode) { _categoryFailure = errorCode; }
    void failNextSetActive(long errorCode) { _activeFailure = errorCode; }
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
};
} // namespace oskit
