// A fixture for the older audio stack: the stepped loopback device in place of a sound card, a fresh
// audio session, a scratch folder for sound files, and the waits and renders its tests share.
#pragma once

#include "tests/support/SoundFixtures.h"
#include "tests/support/TempDirectory.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace kite::test
{
// Counts one notification name on the default centre, from any thread.
class NotificationCounter
{
public:
    explicit NotificationCounter(const std::string& name);
    ~NotificationCounter();
    NotificationCounter(const NotificationCounter&) = delete;
    NotificationCounter& operator=(const NotificationCounter&) = delete;

    int count() const;
    // Waits until `count` have come; false after 30 s.
    bool waitFor(int count) const;

private:
    mutable std::mutex _mutex;
    mutable std::condition_variable _changed;
    int _count = 0;
};

class OlderAudioTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes a sound into the scratch folder through libsndfile with the given container and sample
    // type (SF_FORMAT_* values); its absolute path.
    std::string writeSound(const std::string& name, int sndfileFormat, const Signal& signal);
    // A 16-bit WAV file.
    std::string writeWav(const std::string& name, const Signal& signal);

    // The next frames of the loopback output, interleaved stereo.
    static std::vector<int16_t> render(int frames);
    // The loudest sample of the next frames.
    static int renderPeak(int frames);
    // Whether the output is silent (dither aside) once the short fade OpenAL gives a stopped or paused
    // sound, or a changed gain, has passed.
    static bool rendersSilence(int frames);
    // Turns the main run loop until the condition holds; false (with a failure) after 10 s.
    static bool turnMainLoopUntil(const std::function<bool()>& condition, const char* what);

    TempDirectory dir;
};
} // namespace kite::test
