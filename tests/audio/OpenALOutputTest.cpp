// The platform's OpenAL output: loopback devices stepped by hand or pumped in real time, and source
// notifications emulated on the buffer-completed event.
#include "oskit/openal/OpenALDevice.h"
#include "oskit/openal/SourceNotifications.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

using namespace oskit;

namespace
{
// Counts notifications per source; waits on them.
struct NotificationLog
{
    std::mutex mutex;
    std::condition_variable changed;
    std::map<ALuint, int> counts;

    static void record(ALuint source, ALuint notificationId, void* userData)
    {
        auto* log = static_cast<NotificationLog*>(userData);
        EXPECT_EQ(notificationId, static_cast<ALuint>(AL_BUFFERS_PROCESSED));
        {
            std::lock_guard<std::mutex> lock(log->mutex);
            ++log->counts[source];
        }
        log->changed.notify_all();
    }
    bool waitFor(ALuint source, int count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return counts[source] >= count; });
    }
    int count(ALuint source)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return counts[source];
    }
};

class OpenALOutputTest : public ::testing::Test
{
protected:
    void open(AudioOutput output)
    {
        OpenALOutput::select(output);
        device = oskit::alcOpenDevice(nullptr);
        ASSERT_NE(device, nullptr);
        context = oskit::alcCreateContext(device, nullptr);
        ASSERT_NE(context, nullptr);
        alcMakeContextCurrent(context);
    }
    void TearDown() override
    {
        if (context != nullptr)
        {
            alcMakeContextCurrent(nullptr);
            oskit::alcDestroyContext(context);
        }
        if (device != nullptr)
        {
            oskit::alcCloseDevice(device);
        }
        SourceNotifications::setEventExtensionsHidden(false);
        OpenALOutput::setDeviceUnavailable(false);
        OpenALOutput::select(AudioOutput::System);
    }
    // A source with three queued buffers of `frames` frames of a constant level.
    ALuint queuedSource(int frames, ALuint buffers[3])
    {
        ALuint source = 0;
        alGenSources(1, &source);
        alGenBuffers(3, buffers);
        std::vector<int16_t> pcm(frames, 4000);
        for (int i = 0; i < 3; ++i)
        {
            alBufferData(buffers[i], AL_FORMAT_MONO16, pcm.data(), frames * 2, OpenALOutput::kLoopbackRate);
        }
        alSourceQueueBuffers(source, 3, buffers);
        return source;
    }

    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
};
} // namespace

TEST(SourceNotificationsTest, TheBufferCompletedEventIsChosenByTheExtensionString)
{
    EXPECT_EQ(SourceNotifications::bufferCompletedEvent(true, true), 0x19A4);
    EXPECT_EQ(SourceNotifications::bufferCompletedEvent(true, false), 0x19A4);
    EXPECT_EQ(SourceNotifications::bufferCompletedEvent(false, true), 0x1222);
    EXPECT_EQ(SourceNotifications::bufferCompletedEvent(false, false), 0);
}

TEST_F(OpenALOutputTest, ASteppedDeviceRendersOnlyWhenAskedAndNotifiesOnlyRegisteredSources)
{
    open(AudioOutput::SteppedLoopback);
    auto add = reinterpret_cast<AddSourceNotificationFunc>(
        oskit::alcGetProcAddress(device, "alSourceAddNotification"));
    auto remove = reinterpret_cast<RemoveSourceNotificationFunc>(
        oskit::alcGetProcAddress(device, "alSourceRemoveNotification"));
    ASSERT_NE(add, nullptr) << "OpenAL Soft 1.19 names AL_SOFTX_events";
    ASSERT_NE(remove, nullptr);

    NotificationLog log;
    ALuint watchedBuffers[3];
    ALuint otherBuffers[3];
    const ALuint watched = queuedSource(441, watchedBuffers);
    const ALuint other = queuedSource(441, otherBuffers);
    EXPECT_EQ(add(watched, AL_BUFFERS_PROCESSED, NotificationLog::record, &log), AL_NO_ERROR);
    EXPECT_EQ(add(watched, AL_SOURCE_STATE, NotificationLog::record, &log), AL_INVALID_ENUM);
    alSourcePlay(watched);
    alSourcePlay(other);

    ALint processed = -1;
    alGetSourcei(watched, AL_BUFFERS_PROCESSED, &processed);
    EXPECT_EQ(processed, 0) << "nothing plays until the test renders";

    // One notification per render that completed a buffer (OpenAL reports a render's buffers together).
    const std::vector<int16_t> out = OpenALOutput::render(441 + 50);
    ASSERT_EQ(out.size(), size_t(2 * (441 + 50)));
    EXPECT_TRUE(log.waitFor(watched, 1));
    OpenALOutput::render(441);
    EXPECT_TRUE(log.waitFor(watched, 2));
    alGetSourcei(watched, AL_BUFFERS_PROCESSED, &processed);
    EXPECT_EQ(processed, 2);

    remove(watched, AL_BUFFERS_PROCESSED, NotificationLog::record, &log);
    const int before = log.count(watched);
    OpenALOutput::render(441);
    alGetSourcei(watched, AL_BUFFERS_PROCESSED, &processed);
    EXPECT_EQ(processed, 3);
    EXPECT_EQ(log.count(watched), before) << "no notification after the removal has returned";
    EXPECT_EQ(log.count(other), 0);

    alDeleteSources(1, &watched);
    alDeleteSources(1, &other);
    alDeleteBuffers(3, watchedBuffers);
    alDeleteBuffers(3, otherBuffers);
}

TEST_F(OpenALOutputTest, WithTheEventExtensionsHiddenNoNotificationIsOffered)
{
    open(AudioOutput::SteppedLoopback);
    SourceNotifications::setEventExtensionsHidden(true);
    EXPECT_EQ(oskit::alcGetProcAddress(device, "alSourceAddNotification"), nullptr);
    EXPECT_EQ(oskit::alcGetProcAddress(device, "alSourceRemoveNotification"), nullptr);
    EXPECT_NE(oskit::alcGetProcAddress(device, "alcRenderSamplesSOFT"), nullptr)
        << "OpenAL's own entries stay";
}

TEST_F(OpenALOutputTest, APumpedDevicePlaysOnTheWallClockWithoutATestStepping)
{
    open(AudioOutput::PumpedLoopback);
    EXPECT_TRUE(OpenALOutput::render(100).empty()) << "the pump owns a pumped device";
    const uint64_t pumpedBefore = OpenALOutput::pumpedFrames();
    ALuint buffers[3];
    const ALuint source = queuedSource(441, buffers);
    alSourcePlay(source);

    // Three 10 ms buffers play out in about 30 ms of real time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    ALint state = AL_PLAYING;
    while (state == AL_PLAYING && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::yield();
        alGetSourcei(source, AL_SOURCE_STATE, &state);
    }
    EXPECT_EQ(state, AL_STOPPED);
    // The third block may still be on its way out when the source reports that it stopped.
    EXPECT_GE(OpenALOutput::pumpedFrames() - pumpedBefore, 2u * 441u);
    alDeleteSources(1, &source);
    alDeleteBuffers(3, buffers);
}

TEST(OpenALDeviceTest, AnUnavailableDeviceDoesNotOpen)
{
    OpenALOutput::setDeviceUnavailable(true);
    for (AudioOutput output :
         {AudioOutput::System, AudioOutput::SteppedLoopback, AudioOutput::PumpedLoopback})
    {
        OpenALOutput::select(output);
        EXPECT_EQ(oskit::alcOpenDevice(nullptr), nullptr);
    }
    OpenALOutput::setDeviceUnavailable(false);
    OpenALOutput::select(AudioOutput::System);
}
