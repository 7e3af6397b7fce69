// The platform's OpenAL output: loopback devices stepped by hand or pumped in real time, and source
// notifications emulated on the buffer-completed event.
#include "oskit/foundation/ProcessEnvironment.h"
#include "oskit/openal/OpenALDevice.h"
#include "oskit/openal/SourceNotifications.h"
#include "tests/support/TempDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace oskit;

namespace
{
// Counts notifications per source; waits on them.
struct NotificationLog
{
    std::mutex mutex;
    std::condition_variable changed;
    // Guarded by mutex. Looking up a source that was never notified inserts a 0, so an absent
    // source reads as zero notifications.
    std::map<ALuint, int> counts;

    // Static so that it can be handed over as a plain function pointer. The log travels in
    // userData and must therefore outlive the registration.
    static void record(ALuint source, ALuint notificationId, void* userData)
    {
        auto* log = static_cast<NotificationLog*>(userData);
        EXPECT_EQ(notificationId, static_cast<ALuint>(AL_BUFFERS_PROCESSED));
        {
            std::lock_guard<std::mutex> lock(log->mutex);
            ++log->counts[source];
        }
        // The lock has already been released here, so a woken waiter does not immediately block on
        // a mutex the notifier still holds.
        log->changed.notify_all();
    }
    // Returns true at once if the count was reached before the call, and false after ten seconds.
    // The test is at least count, so an extra notification also satisfies it.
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

// Each test calls open() with the output it wants, since there is no SetUp, and TearDown releases
// whatever was opened. The output choice and the two test switches are static settings that
// outlive the fixture, so TearDown also puts them back for the next test.
class OpenALOutputTest : public ::testing::Test
{
protected:
    void open(AudioOutput output)
    {
        // The output is chosen before the device is opened, because the open call gets nullptr and
        // carries no choice of its own.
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
            // The order matters: a context must stop being current before it is destroyed, and a
            // device can be closed only once its contexts are gone. The null checks cover an
            // open() that stopped at one of its assertions.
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
            // A mono 16-bit frame is two bytes, so 441 frames are passed as 882 bytes. Using the
            // loopback rate makes one buffer frame last one rendered frame, which the frame counts
            // in the tests rely on.
            alBufferData(buffers[i], AL_FORMAT_MONO16, pcm.data(), frames * 2, OpenALOutput::kLoopbackRate);
        }
        alSourceQueueBuffers(source, 3, buffers);
        return source;
    }

    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
};
} // namespace

// Covers all four combinations. The first flag wins when both are set, the second flag's value
// appears only when it is set alone, and 0 means that there is no event to use.
TEST(SourceNotificationsTest, TheBufferCompletedEventIsChosenByTheExtensionString)
{
    EXPECT_EQ(SourceNotifications::bufferCompletedEvent(true, true), 0x19A4);
    EXPECT_EQ(SourceNotifications::bufferCompletedEvent(true, false), 0x19A4);
    EXPECT_EQ(SourceNotifications::bufferCompletedEvent(false, true), 0x1222);
    EXPECT_EQ(SourceNotifications::bufferCompletedEvent(false, false), 0);
}

// Two sources play identical queues but only one is registered, so a notification for the other
// would show that the filter by source is broken. Rendering in steps fixes which buffers are
// complete at each check.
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
    // AL_BUFFERS_PROCESSED is the type accepted above; asking for source state changes is refused
    // with an error code.
    EXPECT_EQ(add(watched, AL_SOURCE_STATE, NotificationLog::record, &log), AL_INVALID_ENUM);
    alSourcePlay(watched);
    alSourcePlay(other);

    // Starts at -1 so that a query which writes nothing cannot pass for the expected 0.
    ALint processed = -1;
    alGetSourcei(watched, AL_BUFFERS_PROCESSED, &processed);
    EXPECT_EQ(processed, 0) << "nothing plays until the test renders";

    // One notification per render that completed a buffer (OpenAL reports a render's buffers together).
    const std::vector<int16_t> out = OpenALOutput::render(441 + 50);
    // The rendered block holds two values per frame, so 491 frames give 982 values.
    ASSERT_EQ(out.size(), size_t(2 * (441 + 50)));
    EXPECT_TRUE(log.waitFor(watched, 1));
    // This brings the total to 491 + 441 = 932 frames, past the end of the second buffer at 882
    // and short of the third at 1323. The extra 50 frames keep each render from ending exactly on
    // a buffer edge.
    OpenALOutput::render(441);
    EXPECT_TRUE(log.waitFor(watched, 2));
    alGetSourcei(watched, AL_BUFFERS_PROCESSED, &processed);
    EXPECT_EQ(processed, 2);

    remove(watched, AL_BUFFERS_PROCESSED, NotificationLog::record, &log);
    // Read after remove() has returned, so a notification delivered before that point is part of
    // the baseline.
    const int before = log.count(watched);
    // The total is now 1373 frames, past 1323, so the third buffer completes and would have been
    // notified had the registration remained.
    OpenALOutput::render(441);
    alGetSourcei(watched, AL_BUFFERS_PROCESSED, &processed);
    EXPECT_EQ(processed, 3);
    EXPECT_EQ(log.count(watched), before) << "no notification after the removal has returned";
    EXPECT_EQ(log.count(other), 0);

    // The sources go first, because OpenAL refuses to delete a buffer that is still queued on a
    // source.
    alDeleteSources(1, &watched);
    alDeleteSources(1, &other);
    alDeleteBuffers(3, watchedBuffers);
    alDeleteBuffers(3, otherBuffers);
}

TEST_F(OpenALOutputTest, WithTheEventExtensionsHiddenNoNotificationIsOffered)
{
    open(AudioOutput::SteppedLoopback);
    // Set once the device is already open, so the lookups below have to take the switch into
    // account themselves.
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
    // The pump may have been running since open(), so progress is measured as a difference from
    // this reading.
    const uint64_t pumpedBefore = OpenALOutput::pumpedFrames();
    ALuint buffers[3];
    const ALuint source = queuedSource(441, buffers);
    alSourcePlay(source);

    // Three 10 ms buffers play out in about 30 ms of real time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    ALint state = AL_PLAYING;
    // The deadline keeps a stalled pump from hanging the test; in that case the state is still
    // AL_PLAYING and the check after the loop fails.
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

// Uses no fixture, so it has to restore both static settings itself. The loop shows that
// unavailability overrides every output choice.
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

namespace
{
// The child's side of the test below: the engine's retries, one per sound it was asked to play.
constexpr const char* kRetryChild = "KITE_SOUND_RETRY_CHILD";
// If each failure wrote its own line, the parent would count four newlines instead of one.
constexpr int kRetries = 4;

// Runs this test program as a child with only the named test and the extra environment; answers what
// it wrote on standard error, and its exit status.
std::string runChild(const std::string& filter, const std::vector<std::string>& extraEnvironment, int* status)
{
    // The environment is an array of raw pointers, so the strings behind it must stay alive and
    // unmoved until posix_spawn has returned.
    std::vector<std::string> storage;
    std::vector<char*> environment = ProcessEnvironment::forChildProcesses(storage);
    // Takes off the closing null pointer so that entries can be appended; it is put back after the
    // loop.
    environment.pop_back();
    std::vector<std::string> extra = extraEnvironment;
    for (std::string& entry : extra)
    {
        environment.push_back(entry.data());
    }
    environment.push_back(nullptr);
    const std::string filterArgument = "--gtest_filter=" + filter;
    // On Linux this link names the running executable, so the child is the same test program
    // wherever it was built.
    char program[] = "/proc/self/exe";
    char* argv[] = {program, const_cast<char*>(filterArgument.c_str()), nullptr};
    int fds[2];
    if (pipe(fds) != 0)
    {
        return "no pipe";
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    // The test framework reports on standard output, which is discarded so that only standard
    // error reaches the pipe.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, environment.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its own write end, or the read loop would never see end of file
    // after the child exits.
    close(fds[1]);
    std::string output;
    char buffer[4096];
    ssize_t got = 0;
    // The pipe is drained before waiting for the child, since a child blocked on a full pipe would
    // never exit.
    while (spawned == 0 && (got = read(fds[0], buffer, sizeof(buffer))) > 0)
    {
        output.append(buffer, static_cast<size_t>(got));
    }
    close(fds[0]);
    *status = -1;
    // After a failed spawn the status stays -1, which WIFEXITED does not count as a normal exit,
    // so the caller's check fails.
    if (spawned == 0)
    {
        waitpid(pid, status, 0);
    }
    return output;
}
} // namespace

// This test plays two roles. The parent starts the same test again with kRetryChild set, and the
// child makes the failing opens whose error output the parent inspects.
TEST(OpenALDeviceTest, WithoutASoundDeviceRetriesAreQuietAfterOneLine)
{
    // The child returns from this branch, which also keeps it from starting a child of its own.
    if (std::getenv(kRetryChild) != nullptr)
    {
        OpenALOutput::select(AudioOutput::System);
        for (int i = 0; i < kRetries; ++i)
        {
            EXPECT_EQ(oskit::alcOpenDevice(nullptr), nullptr);
        }
        return;
    }
    // OpenAL Soft on ALSA, with an ALSA that knows no device at all: the failure a machine without a
    // sound card has, whatever this one has.
    kite::test::TempDirectory folder;
    const std::string config = folder.path() + "/no-devices.conf";
    // Creates an empty configuration file.
    std::fclose(std::fopen(config.c_str(), "w"));
    int status = 0;
    // The filter must match this test's own name exactly, or the child would run no retries and
    // write no line.
    const std::string errors = runChild(
        "OpenALDeviceTest.WithoutASoundDeviceRetriesAreQuietAfterOneLine",
        {std::string(kRetryChild) + "=1", "ALSOFT_DRIVERS=alsa", "ALSA_CONFIG_PATH=" + config}, &status);
    // An exit status of 0 also means that the child's expectations held, so each of its opens did
    // return null.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_NE(errors.find("no audio output device could be opened"), std::string::npos) << errors;
    EXPECT_NE(errors.find("the program stays silent"), std::string::npos) << errors;
}
