// A fixture for the audio engine: a director for its scheduler, the stepped loopback device in place of a
// sound card, a scratch folder for sound files, and the waits and renders the tests share.
#pragma once

#include "tests/support/SoundFixtures.h"
#include "tests/support/TempDirectory.h"

#include <AL/al.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kite
{
class Scheduler;
}

namespace kite::experimental
{
class AudioEngineImpl;
class AudioPlayer;
} // namespace kite::experimental

namespace kite::test
{
// Holds the threads that arrive until it opens (a scripted file's reads, to keep a decode at a known point).
class Gate
{
public:
    void arrive();
    void open();
    // Waits until `count` threads have arrived; false after 30 s.
    bool waitForArrivals(int count);

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    bool _open = false;
    int _arrivals = 0;
};

class AudioEngineTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // One scheduler tick of the reaper's interval: posted functions, then the reaper when it is due.
    void tick();
    // Ticks until the condition holds; false (with a failure) when it has not after 30 s.
    bool waitUntil(const std::function<bool()>& condition, const char* what);
    // The same without ticking: for conditions that only other threads make true.
    static bool waitFor(const std::function<bool()>& condition, const char* what);
    // The next frames of the loopback device, interleaved stereo.
    std::vector<int16_t> render(int frames);
    // Renders a streaming player's sound chunk by chunk, each time waiting until its streaming thread has
    // refilled what OpenAL finished (or has ended), until `frames` frames are out.
    std::vector<int16_t> renderStream(experimental::AudioPlayer* player, int frames, int chunkFrames);

    // Preloads the file and ticks until its load callback has come; what the callback answered.
    bool preload(const std::string& path);

    // Writes a sound into the scratch folder; its absolute path.
    std::string writeFixture(const std::string& name, SoundFormat format, const Signal& signal);
    // An empty file at the path (so the file layer finds a scripted sound); its absolute path.
    std::string touchFixture(const std::string& name);

    experimental::AudioEngineImpl* impl() const;
    ALuint sourceOf(int audioID) const;
    ALint sourceState(int audioID) const;

    // A closed gate that TearDown opens before it shuts the engine down, so no decode stays held.
    std::shared_ptr<Gate> makeGate();
    // A scripted sound of `frames` frames (declared and delivered) at a path the file layer finds, its
    // reads held by the gate when one is given; its absolute path.
    std::string scriptedSound(const std::string& name, const Signal& signal,
                              std::shared_ptr<Gate> gate = nullptr);

    // What the application's state query answers.
    static bool s_applicationActive;

    TempDirectory dir;
    Scheduler* scheduler = nullptr;

private:
    std::vector<std::shared_ptr<Gate>> _gates;
};
} // namespace kite::test
