// The audio engine fixture.
#include "tests/support/AudioEngineFixture.h"

#include "kite/audio/AudioEngine.h"
#include "kite/audio/AudioEngineImpl.h"
#include "kite/audio/AudioEngineSessionHandler.h"
#include "kite/audio/AudioPlayer.h"
#include "kite/director/Director.h"
#include "kite/core/Scheduler.h"
#include "oskit/audiotoolbox/ExtAudioFile.h"
#include "oskit/avfoundation/AVAudioSession.h"
#include "oskit/openal/OpenALDevice.h"
#include "oskit/openal/SourceNotifications.h"
#include "tests/support/DirectorDriver.h"

#include <chrono>
#include <thread>

namespace kite::test
{
using experimental::AudioEngine;
using experimental::AudioEngineImpl;
using experimental::AudioEngineSessionHandler;

// Drives the audio engine deterministically while its decode and streaming threads run for real.
// Sound output is pulled by render instead of played, scheduler time moves only through tick, and
// waits poll a condition against a 30 second real-time limit. Gates hold scripted reads so that a
// test can act in the middle of a decode. SetUp and TearDown put the process-wide audio switches
// back, so one test's settings do not reach the next.
bool AudioEngineTest::s_applicationActive = true;

// Counts the caller and wakes waitForArrivals before blocking; the wait gives up the mutex, so
// others can arrive or open the gate meanwhile. Once open, the gate stays open and later callers
// pass straight through, still counted.
void Gate::arrive()
{
    std::unique_lock<std::mutex> lock(_mutex);
    ++_arrivals;
    _changed.notify_all();
    _changed.wait(lock, [this] { return _open; });
}

void Gate::open()
{
    {
        // The flag changes under the mutex, so a thread that has just found the gate closed cannot
        // miss the notification that follows.
        std::lock_guard<std::mutex> lock(_mutex);
        _open = true;
    }
    _changed.notify_all();
}

bool Gate::waitForArrivals(int count)
{
    std::unique_lock<std::mutex> lock(_mutex);
    // The count is of all arrivals so far, not of threads held at this moment.
    return _changed.wait_for(lock, std::chrono::seconds(30), [&] { return _arrivals >= count; });
}

void AudioEngineTest::SetUp()
{
    oskit::OpenALOutput::select(oskit::AudioOutput::SteppedLoopback);
    oskit::OpenALOutput::setDeviceUnavailable(false);
    oskit::SourceNotifications::setEventExtensionsHidden(false);
    oskit::AVAudioSession::sharedInstance()->reset();
    AudioEngineSessionHandler::resetFlags();
    s_applicationActive = true;
    // The query reads the static flag on each call, so a test can flip it while the engine runs.
    AudioEngineSessionHandler::setApplicationActiveQuery([] { return s_applicationActive; });
    scheduler = Director::getInstance()->getScheduler();
}

void AudioEngineTest::TearDown()
{
    for (auto& gate : _gates)
    {
        gate->open();
    }
    AudioEngine::shutdown();
    // Scripts are cleared only after the shutdown, so they stay in place while the engine winds
    // down.
    oskit::ExtAudioFileClearScripts();
    AudioEngineSessionHandler::setApplicationActiveQuery(nullptr);
    AudioEngineSessionHandler::resetFlags();
    oskit::SourceNotifications::setEventExtensionsHidden(false);
    oskit::OpenALOutput::setDeviceUnavailable(false);
    oskit::OpenALOutput::select(oskit::AudioOutput::System);
    // Goes last, keeping the scheduler alive through the shutdown; the scheduler pointer is not
    // valid after this.
    destroyDirectorForTests();
}

void AudioEngineTest::tick()
{
    scheduler->update(AudioEngineImpl::kUpdateInterval);
}

namespace
{
// Tests the condition before the deadline and before any step, so one that already holds returns
// true without a tick. A timeout records a non-fatal failure, so callers continue and can read the
// result. An empty step means polling only.
bool waitWith(const std::function<bool()>& condition, const char* what, const std::function<void()>& step)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            ADD_FAILURE() << "still waiting for: " << what;
            return false;
        }
        // Hands the processor to the decode and streaming threads this waits on.
        std::this_thread::yield();
        if (step)
        {
            step();
        }
    }
    return true;
}
} // namespace

bool AudioEngineTest::waitUntil(const std::function<bool()>& condition, const char* what)
{
    return waitWith(condition, what, [this] { tick(); });
}

bool AudioEngineTest::waitFor(const std::function<bool()>& condition, const char* what)
{
    return waitWith(condition, what, nullptr);
}

std::vector<int16_t> AudioEngineTest::render(int frames)
{
    return oskit::OpenALOutput::render(frames);
}

std::vector<int16_t> AudioEngineTest::renderStream(experimental::AudioPlayer* player, int frames,
                                                   int chunkFrames)
{
    std::vector<int16_t> out;
    const ALuint source = player->getSource();
    // Two samples make one frame, hence the halving. With 1000 frames in chunks of 400, the rounds
    // render 400, 400 and 200. The chunk size must be above zero or the loop would not advance.
    while (static_cast<int>(out.size()) / 2 < frames)
    {
        std::vector<int16_t> block = render(std::min(chunkFrames, frames - static_cast<int>(out.size()) / 2));
        out.insert(out.end(), block.begin(), block.end());
        // Uses the wait that does not tick, so the scheduler gets no turn while the raw player
        // pointer is in use.
        waitFor(
            [&]
            {
                ALint processed = 0;
                alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
                return processed == 0 || player->isStreamThreadExited();
            },
            "the streaming thread to refill its buffers");
    }
    return out;
}

bool AudioEngineTest::preload(const std::string& path)
{
    bool done = false;
    // Stays false if the callback never comes, so false means either a failed load or a timeout.
    bool loaded = false;
    AudioEngine::preload(path,
                         [&](bool ok)
                         {
                             done = true;
                             loaded = ok;
                         });
    waitUntil([&] { return done; }, "the preload's callback");
    return loaded;
}

std::string AudioEngineTest::writeFixture(const std::string& name, SoundFormat format, const Signal& signal)
{
    const std::string path = dir / name;
    writeSound(path, format, signal);
    return path;
}

std::string AudioEngineTest::touchFixture(const std::string& name)
{
    const std::string path = dir / name;
    writeFile(path, "");
    return path;
}

std::shared_ptr<Gate> AudioEngineTest::makeGate()
{
    _gates.push_back(std::make_shared<Gate>());
    return _gates.back();
}

std::string AudioEngineTest::scriptedSound(const std::string& name, const Signal& signal,
                                           std::shared_ptr<Gate> gate)
{
    const std::string path = touchFixture(name);
    oskit::ExtAudioFileScript script;
    script.sampleRate = signal.rate;
    script.channels = static_cast<uint32_t>(signal.channels);
    script.declaredFrames = signal.frames();
    script.deliveredFrames = signal.frames();
    // The signal is captured by value because the script is used after this call has returned.
    script.sample = [signal](int64_t frame, uint32_t channel)
    { return signal.at(frame, static_cast<int>(channel)); };
    if (gate)
    {
        // Runs before each read, on the reading thread, and shares ownership of the gate.
        script.beforeRead = [gate] { gate->arrive(); };
    }
    oskit::ExtAudioFileSetScript(path, script);
    return path;
}

experimental::AudioEngineImpl* AudioEngineTest::impl() const
{
    return AudioEngine::getImpl();
}

ALuint AudioEngineTest::sourceOf(int audioID) const
{
    experimental::AudioPlayer* player = impl() ? impl()->findPlayer(audioID) : nullptr;
    // Zero stands for no engine or no such player; OpenAL gives no source that name.
    return player ? player->getSource() : 0;
}

ALint AudioEngineTest::sourceState(int audioID) const
{
    // A failed query leaves this at 0, which is none of OpenAL's source states, so an ended player
    // differs from a stopped one.
    ALint state = 0;
    alGetSourcei(sourceOf(audioID), AL_SOURCE_STATE, &state);
    return state;
}
} // namespace kite::test
