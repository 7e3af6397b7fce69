// The older audio stack's fixture.
#include "tests/support/OlderAudioFixture.h"

#include "kite/audio/KSAudioManager.h"
#include "kite/audio/KSSoundEngine.h"
#include "kite/audio/SimpleAudioEngine.h"
#include "oskit/audiotoolbox/ExtAudioFile.h"
#include "oskit/avfoundation/AVAudioSession.h"
#include "oskit/foundation/HostClock.h"
#include "oskit/foundation/NSNotificationCenter.h"
#include "oskit/openal/OpenALDevice.h"
#include "oskit/openal/SourceNotifications.h"
#include "tests/support/RunLoopWait.h"

#include <AL/alc.h>
#include <sndfile.h>

#include <chrono>
#include <cstdlib>

namespace kite::test
{
// Gives tests of the older audio stack a controlled OpenAL output and a way to count
// notifications. SetUp selects the stepped loopback and resets process-wide settings, so a test
// gets its output by calling render, on which renderPeak and rendersSilence build. TearDown ends
// both engines and then puts the shared settings back for the next test. A NotificationCounter
// adds one under its mutex for each notification and wakes waitFor.
NotificationCounter::NotificationCounter(const std::string& name)
{
    oskit::NSNotificationCenter::defaultCenter().addObserver(this, name, nullptr,
                                                             [this](const oskit::NSNotification&)
                                                             {
                                                                 {
                                                                     std::lock_guard<std::mutex> lock(_mutex);
                                                                     ++_count;
                                                                 }
                                                                 // Notified after the lock is released, so a woken
                                                                 // waiter does not block on it at once.
                                                                 _changed.notify_all();
                                                             });
}

NotificationCounter::~NotificationCounter()
{
    // The observer's callback captures this, so it must be gone before the members are.
    oskit::NSNotificationCenter::defaultCenter().removeObserver(this);
}

int NotificationCounter::count() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _count;
}

bool NotificationCounter::waitFor(int count) const
{
    std::unique_lock<std::mutex> lock(_mutex);
    // The predicate is tested before any waiting, so notifications that came earlier count, and
    // more than the number asked for also satisfies it.
    return _changed.wait_for(lock, std::chrono::seconds(30), [&] { return _count >= count; });
}

void OlderAudioTest::SetUp()
{
    oskit::OpenALOutput::select(oskit::AudioOutput::SteppedLoopback);
    oskit::OpenALOutput::setDeviceUnavailable(false);
    oskit::OpenALOutput::setMixerOutputRate(0);
    oskit::SourceNotifications::setEventExtensionsHidden(false);
    oskit::AVAudioSession::sharedInstance()->reset();
    KSSoundEngine::setMixerSampleRate(0);
}

void OlderAudioTest::TearDown()
{
    // The engines end while the loopback is still selected; the context is cleared and the output
    // switched back only afterwards.
    SimpleAudioEngine::end();
    KSAudioManager::end();
    alcMakeContextCurrent(nullptr);
    oskit::ExtAudioFileClearScripts();
    oskit::AVAudioSession::sharedInstance()->reset();
    oskit::OpenALOutput::setMixerOutputRate(0);
    KSSoundEngine::setMixerSampleRate(0);
    oskit::SourceNotifications::setEventExtensionsHidden(false);
    oskit::OpenALOutput::select(oskit::AudioOutput::System);
    // SetUp does not touch the clock; this undoes a test's own switch to virtual time.
    oskit::HostClock::setVirtual(false);
}

std::string OlderAudioTest::writeSound(const std::string& name, int sndfileFormat, const Signal& signal)
{
    const std::string path = dir / name;
    SF_INFO info{};
    info.samplerate = signal.rate;
    info.channels = signal.channels;
    info.format = sndfileFormat;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value.
    // The path is returned even after a failure.
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    if (file != nullptr)
    {
        EXPECT_EQ(sf_writef_short(file, signal.samples.data(), signal.frames()), signal.frames());
        sf_close(file);
    }
    return path;
}

std::string OlderAudioTest::writeWav(const std::string& name, const Signal& signal)
{
    return writeSound(name, SF_FORMAT_WAV | SF_FORMAT_PCM_16, signal);
}

std::vector<int16_t> OlderAudioTest::render(int frames)
{
    return oskit::OpenALOutput::render(frames);
}

int OlderAudioTest::renderPeak(int frames)
{
    const std::vector<int16_t> out = render(frames);
    int loudest = 0;
    for (int16_t sample : out)
    {
        // Widened to int so that -32768 can count as 32768.
        loudest = std::max(loudest, std::abs(static_cast<int>(sample)));
    }
    return loudest;
}

bool OlderAudioTest::rendersSilence(int frames)
{
    constexpr int kFadeFrames = 4096;
    constexpr int kDither = 4;
    // These frames are rendered and dropped to let the fade pass. They still advance the output,
    // so a sound playing meanwhile moves on by 4096 frames as well.
    render(kFadeFrames);
    return renderPeak(frames) <= kDither;
}

bool OlderAudioTest::turnMainLoopUntil(const std::function<bool()>& condition, const char* what)
{
    if (runMainLoopUntil(condition, 10.0))
    {
        return true;
    }
    ADD_FAILURE() << "still waiting for: " << what;
    return false;
}
} // namespace kite::test
