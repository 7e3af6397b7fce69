// The video player's native half on the headless program: a clip made here plays in the frame set before
// its URL, reports playing, paused, stopped and completed when due, stops before it reports a failure, is
// silenced and forgotten when a new URL comes, plays as a stream from the loopback server, and is let go at
// once while its stream's host name is looked up. The movie decoder refuses a local source that is no
// regular file, and is let go while its open waits on a peer, even on a host name lookup that no interrupt
// reaches.
#include "kite/platform/ios/KTEAGLView.h"
#include "kite/platform/ios/UIVideoViewWrapperIos.h"
#include "oskit/foundation/HostClock.h"
#include "oskit/foundation/NSNotificationCenter.h"
#include "oskit/mediaplayer/MovieDecoder.h"
#include "oskit/openal/OpenALDevice.h"
#include "tests/support/HeadlessApp.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/MovieFixtures.h"
#include "tests/support/TempDirectory.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <iterator>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kite::test
{
namespace
{
// Host name lookups of names under kHeldDomain are held until the test answers them, as a lookup waits on
// a name server that never replies. ".invalid" names no resolver knows, so nothing else is held.
constexpr const char* kHeldDomain = ".unanswered.invalid";

struct HeldLookups
{
    std::mutex mutex;
    std::condition_variable changed;
    int asked = 0;
    bool answered = false;
    // A held lookup gave up unanswered (the test went on without it).
    bool gaveUp = false;
};

// Never freed: a lookup may still be held in a thread no one waits for.
HeldLookups& heldLookups()
{
    static HeldLookups* const held = new HeldLookups;
    return *held;
}

bool isHeldName(const char* name)
{
    const std::size_t length = std::strlen(name);
    const std::size_t domain = std::strlen(kHeldDomain);
    return length > domain && std::strcmp(name + length - domain, kHeldDomain) == 0;
}

// Holds lookups of kHeldDomain names for its lifetime; they fail once it answers them or goes.
class HeldLookup
{
public:
    HeldLookup()
    {
        std::lock_guard<std::mutex> lock(_held.mutex);
        _held.asked = 0;
        _held.answered = false;
        _held.gaveUp = false;
    }
    ~HeldLookup() { answer(); }
    HeldLookup(const HeldLookup&) = delete;
    HeldLookup& operator=(const HeldLookup&) = delete;

    // Waits (within 10 s) until a held name is looked up.
    bool waitUntilAsked()
    {
        std::unique_lock<std::mutex> lock(_held.mutex);
        return _held.changed.wait_for(lock, std::chrono::seconds(10), [&] { return _held.asked > 0; });
    }
    // Whether a lookup was asked and is held still (a lookup gives up unanswered after 10 s).
    bool held()
    {
        std::lock_guard<std::mutex> lock(_held.mutex);
        return _held.asked > 0 && !_held.answered && !_held.gaveUp;
    }
    void answer()
    {
        std::lock_guard<std::mutex> lock(_held.mutex);
        _held.answered = true;
        _held.changed.notify_all();
    }

private:
    HeldLookups& _held = heldLookups();
};
} // namespace
} // namespace kite::test

// The program's own definition comes before the C library's for every caller, libavformat's included: held
// names wait here, every other name goes on to the next definition (the sanitizer's or the C library's).
extern "C" int getaddrinfo(const char* name, const char* service, const addrinfo* hints, addrinfo** result)
{
    if (name != nullptr && kite::test::isHeldName(name))
    {
        kite::test::HeldLookups& held = kite::test::heldLookups();
        std::unique_lock<std::mutex> lock(held.mutex);
        ++held.asked;
        held.changed.notify_all();
        if (!held.changed.wait_for(lock, std::chrono::seconds(10), [&] { return held.answered; }))
        {
            held.gaveUp = true;
        }
        return EAI_AGAIN;
    }
    using Lookup = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    static const auto next = reinterpret_cast<Lookup>(::dlsym(RTLD_NEXT, "getaddrinfo"));
    return next(name, service, hints, result);
}

namespace kite
{
namespace
{
using PlayEvent = experimental::ui::VideoPlayer::EventType;
constexpr int kPlaying = static_cast<int>(PlayEvent::PLAYING);
constexpr int kPaused = static_cast<int>(PlayEvent::PAUSED);
constexpr int kStopped = static_cast<int>(PlayEvent::STOPPED);
constexpr int kCompleted = static_cast<int>(PlayEvent::COMPLETED);
// The backdrop of the headless program's scene.
constexpr std::uint32_t kBackdrop = 0x285A46FFu;

class RecordingVideoPlayer : public experimental::ui::VideoPlayer
{
public:
    void onPlayEvent(int event) override
    {
        events.push_back(event);
        if (onEvent)
        {
            onEvent(event);
        }
    }
    std::vector<int> events;
    std::function<void(int)> onEvent;
};

// Whether the pixel (0xRRGGBBAA) is the colour (0xRRGGBB) within what lossy coding changes.
::testing::AssertionResult looksLike(std::uint32_t pixel, std::uint32_t colour)
{
    for (int shift : {16, 8, 0})
    {
        const int got = static_cast<int>((pixel >> (shift + 8)) & 0xFF);
        const int want = static_cast<int>((colour >> shift) & 0xFF);
        if (std::abs(got - want) > 12)
        {
            char text[64];
            std::snprintf(text, sizeof(text), "pixel %08X is not colour %06X", pixel, colour);
            return ::testing::AssertionFailure() << text;
        }
    }
    return ::testing::AssertionSuccess();
}

// Loudness of interleaved samples.
double rms(const std::vector<std::int16_t>& samples)
{
    double sum = 0;
    for (std::int16_t s : samples)
    {
        sum += static_cast<double>(s) * s;
    }
    return samples.empty() ? 0 : std::sqrt(sum / samples.size());
}

// Waits on a condition that other threads make true; false after 30 s.
bool waitFor(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

class VideoTest : public test::HeadlessAppTest
{
protected:
    void SetUp() override
    {
        oskit::OpenALOutput::select(oskit::AudioOutput::SteppedLoopback);
        HeadlessAppTest::SetUp();
        if (HasFatalFailure())
        {
            return;
        }
        clip = movie("clip.mkv", test::MovieRecipe{});
        wrapper = std::make_unique<UIVideoViewWrapperIos>(&engineSide);
    }

    void TearDown() override
    {
        wrapper.reset();
        HeadlessAppTest::TearDown();
        oskit::OpenALOutput::select(oskit::AudioOutput::System);
    }

    std::string movie(const std::string& name, const test::MovieRecipe& recipe)
    {
        const std::string path = folder.path() + "/" + name;
        const std::string error = test::writeMovie(path, recipe);
        EXPECT_EQ(error, "");
        return path;
    }

    // The movie's picture in the middle of the view's frame.
    std::uint32_t pictureAt(int x, int y) const { return presentedFrame().at(x, y); }

    test::TempDirectory folder;
    std::string clip;
    RecordingVideoPlayer engineSide;
    std::unique_ptr<UIVideoViewWrapperIos> wrapper;
};

TEST_F(VideoTest, TheClipPlaysInTheFrameSetBeforeItsURLPictureByPicture)
{
    wrapper->setFrame(40, 60, 160, 90);
    wrapper->setURL(0, clip);
    wrapper->play();
    runFor(0.05);
    EXPECT_TRUE(looksLike(pictureAt(120, 105), test::movieFrameColour(0)));
    EXPECT_TRUE(looksLike(pictureAt(41, 61), test::movieFrameColour(0)));
    EXPECT_TRUE(looksLike(pictureAt(198, 148), test::movieFrameColour(0)));
    EXPECT_EQ(pictureAt(38, 58), kBackdrop) << "nothing outside the frame";
    EXPECT_EQ(pictureAt(202, 152), kBackdrop);

    // Ten pictures a second: each in its own tenth of a second.
    for (int picture : {1, 2, 5, 9})
    {
        runFor(picture * 0.1 + 0.05 - wrapper->moviePlayer()->currentPlaybackTime());
        EXPECT_TRUE(looksLike(pictureAt(120, 105), test::movieFrameColour(picture))) << "picture " << picture;
    }
    ASSERT_TRUE(backend->writeLastFrame(folder.path() + "/last.png", nullptr));
}

// Pictures of the other codec the Debian build writes and reads, in another frame, shown as they come.
TEST_F(VideoTest, AMotionJPEGClipPlaysToo)
{
    test::MovieRecipe recipe;
    recipe.codec = test::MovieRecipe::Codec::MJPEG;
    recipe.width = 96;
    recipe.height = 96;
    recipe.soundRate = 0;
    wrapper->setFrame(200, 300, 96, 96);
    wrapper->setURL(0, movie("jpeg.mkv", recipe));
    wrapper->play();
    for (int picture : {0, 4, 7})
    {
        runFor(picture * 0.1 + 0.05 - wrapper->moviePlayer()->currentPlaybackTime());
        EXPECT_TRUE(looksLike(pictureAt(248, 348), test::movieFrameColour(picture))) << "picture " << picture;
    }
    runFor(0.5);
    EXPECT_EQ(engineSide.events, (std::vector<int>{kPlaying, kPaused, kCompleted}))
        << "a clip without sound ends too";
}

TEST_F(VideoTest, PlayEventsComeWhenDue)
{
    wrapper->setFrame(0, 0, 160, 90);
    wrapper->setURL(0, clip);
    EXPECT_TRUE(engineSide.events.empty()) << "setting the URL plays nothing";

    wrapper->play();
    EXPECT_EQ(engineSide.events, (std::vector<int>{kPlaying}));
    runFor(0.3);
    wrapper->pause();
    EXPECT_EQ(engineSide.events, (std::vector<int>{kPlaying, kPaused}));
    const double pausedAt = wrapper->moviePlayer()->currentPlaybackTime();
    runFor(0.5);
    EXPECT_DOUBLE_EQ(wrapper->moviePlayer()->currentPlaybackTime(), pausedAt)
        << "the clock holds while paused";
    EXPECT_TRUE(looksLike(pictureAt(80, 45), test::movieFrameColour(3)));

    wrapper->resume();
    EXPECT_EQ(engineSide.events, (std::vector<int>{kPlaying, kPaused, kPlaying}));
    // The clip lasts 1 s; 0.3 s of it were played before the pause.
    runFor(0.6);
    EXPECT_EQ(engineSide.events.size(), 3u) << "not finished before its end";
    runFor(0.2);
    // At its end the player rests on the last picture, then reports the completion.
    EXPECT_EQ(engineSide.events, (std::vector<int>{kPlaying, kPaused, kPlaying, kPaused, kCompleted}));
    EXPECT_TRUE(looksLike(pictureAt(80, 45), test::movieFrameColour(9)));

    wrapper->stop();
    EXPECT_EQ(engineSide.events.back(), kStopped);
    EXPECT_EQ(engineSide.events.size(), 6u) << "a stop does not complete the clip";
}

TEST_F(VideoTest, ResumeDoesNothingWhenStopped)
{
    wrapper->setFrame(0, 0, 160, 90);
    wrapper->setURL(0, clip);
    wrapper->play();
    runFor(0.25);
    wrapper->stop();
    ASSERT_EQ(engineSide.events, (std::vector<int>{kPlaying, kStopped}));

    wrapper->resume();
    runFor(0.3);
    EXPECT_EQ(engineSide.events, (std::vector<int>{kPlaying, kStopped}));
    EXPECT_EQ(wrapper->moviePlayer()->playbackState(), oskit::MPMoviePlaybackState::Stopped);
    EXPECT_EQ(wrapper->moviePlayer()->currentPlaybackTime(), 0.0) << "stopping rewinds";

    // Played again, it starts over.
    wrapper->play();
    runFor(0.05);
    EXPECT_TRUE(looksLike(presentedFrame().at(80, 45), test::movieFrameColour(0)));
}

TEST_F(VideoTest, SettingsMadeBeforeTheURLApplyToTheNewPlayer)
{
    wrapper->setFrame(0, 100, 160, 160);
    wrapper->setKeepRatioEnabled(true);
    wrapper->setRepeatMode(1);
    wrapper->setControlStyle(0);
    wrapper->setUserInteractionEnabled(false);
    wrapper->setURL(0, clip);
    const auto& player = wrapper->moviePlayer();
    EXPECT_EQ(player->scalingMode(), oskit::MPMovieScalingMode::AspectFit);
    EXPECT_EQ(player->repeatMode(), oskit::MPMovieRepeatMode::One);
    EXPECT_EQ(player->controlStyle(), oskit::MPMovieControlStyle::None);
    EXPECT_FALSE(player->allowsAirPlay());
    EXPECT_FALSE(player->view()->isUserInteractionEnabled());
    for (const auto& subview : player->view()->subviews())
    {
        EXPECT_FALSE(subview->isUserInteractionEnabled());
    }
    EXPECT_EQ(player->view()->superview(), eaglView.get());

    wrapper->play();
    runFor(0.05);
    // A 16:9 picture kept in shape in a square: 90 points high in the middle, the scene above and below.
    EXPECT_TRUE(looksLike(pictureAt(80, 180), test::movieFrameColour(0)));
    EXPECT_TRUE(looksLike(pictureAt(80, 137), test::movieFrameColour(0)));
    EXPECT_EQ(pictureAt(80, 132), kBackdrop);
    EXPECT_EQ(pictureAt(80, 227), kBackdrop);

    // Repeating, the clip starts over at its end without completing.
    runFor(1.2);
    EXPECT_TRUE(looksLike(pictureAt(80, 180), test::movieFrameColour(2)));
    EXPECT_EQ(engineSide.events, (std::vector<int>{kPlaying}));

    // Filling the frame instead.
    wrapper->setKeepRatioEnabled(false);
    runFor(0.02);
    EXPECT_FALSE(pictureAt(80, 105) == kBackdrop);
}

TEST_F(VideoTest, SeekingWhilePausedShowsThePictureAtThatTime)
{
    wrapper->setFrame(0, 0, 160, 90);
    wrapper->setURL(0, clip);
    wrapper->play();
    runFor(0.05);
    wrapper->pause();
    wrapper->seekTo(0.65f);
    runFor(0.05);
    EXPECT_TRUE(looksLike(pictureAt(80, 45), test::movieFrameColour(6)));
    EXPECT_NEAR(wrapper->moviePlayer()->currentPlaybackTime(), 0.65, 1e-6);
}

TEST_F(VideoTest, FullScreenShowsThePictureOverTheWholeWindow)
{
    wrapper->setFrame(0, 0, 80, 45);
    wrapper->setKeepRatioEnabled(true);
    wrapper->setURL(0, clip);
    EXPECT_FALSE(wrapper->isFullScreenEnabled());
    wrapper->play();
    wrapper->setFullScreenEnabled(true);
    EXPECT_TRUE(wrapper->isFullScreenEnabled());
    runFor(0.05);
    // Fitted to the 400-point width and centred; black above and below.
    EXPECT_TRUE(looksLike(pictureAt(200, 320), test::movieFrameColour(0)));
    EXPECT_EQ(pictureAt(200, 20), 0x000000FFu);

    wrapper->setFullScreenEnabled(false);
    runFor(0.02);
    EXPECT_EQ(pictureAt(200, 320), kBackdrop);
    EXPECT_FALSE(pictureAt(40, 22) == kBackdrop);
}

// Broken content of each kind: the player stops, then reports the end; the engine side hears it stopped,
// never completed.
TEST_F(VideoTest, AFailureStopsThePlayerBeforeItsFinishNotice)
{
    test::LoopbackServer server;
    const std::string garbage = folder.path() + "/garbage.mkv";
    std::ofstream(garbage) << std::string(4096, 'x');
    struct Case
    {
        const char* what;
        int source;
        std::string url;
    };
    const Case cases[] = {
        {"a file that is no movie", 0, garbage},
        {"a missing file", 0, folder.path() + "/missing.mkv"},
        {"a stream the server does not have", 1, server.url("/missing.mkv")},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        engineSide.events.clear();
        wrapper->setURL(c.source, c.url);
        std::vector<std::pair<std::string, oskit::MPMoviePlaybackState>> notices;
        const void* player = wrapper->moviePlayer().get();
        oskit::NSNotificationCenter::defaultCenter().addObserver(
            this, "", player,
            [&](const oskit::NSNotification& n)
            { notices.emplace_back(n.name, wrapper->moviePlayer()->playbackState()); });
        wrapper->play();
        runFor(0.1);
        oskit::NSNotificationCenter::defaultCenter().removeObserver(this);

        EXPECT_EQ(engineSide.events, (std::vector<int>{kPlaying, kStopped}));
        ASSERT_EQ(notices.size(), 3u);
        EXPECT_EQ(notices[1].first, oskit::MPMoviePlayerPlaybackStateDidChangeNotification);
        EXPECT_EQ(notices[2].first, oskit::MPMoviePlayerPlaybackDidFinishNotification);
        EXPECT_EQ(notices[2].second, oskit::MPMoviePlaybackState::Stopped);
    }
}

TEST_F(VideoTest, ANewURLSilencesTheOldPlayerAndItsNotices)
{
    test::MovieRecipe quiet;
    quiet.toneHz = 0;
    const std::string silent = movie("silent.mkv", quiet);
    wrapper->setFrame(0, 0, 160, 90);
    wrapper->setURL(0, clip);
    wrapper->play();
    runFor(0.05);
    oskit::MovieDecoder* decoder = wrapper->moviePlayer()->decoder();
    ASSERT_TRUE(waitFor([&] { return decoder->queuedSoundFrames() >= 8192; }));
    EXPECT_GT(rms(oskit::OpenALOutput::render(4410)), 4000) << "the tone plays";
    const std::weak_ptr<oskit::UIView> oldView = wrapper->moviePlayer()->view();

    wrapper->setURL(0, silent);
    EXPECT_EQ(engineSide.events, (std::vector<int>{kPlaying})) << "the old player's stop is not heard";
    EXPECT_TRUE(oldView.expired()) << "the old player's view is gone";
    EXPECT_EQ(eaglView->subviews().size(), 1u);
    wrapper->play();
    runFor(0.05);
    decoder = wrapper->moviePlayer()->decoder();
    ASSERT_TRUE(waitFor([&] { return decoder->queuedSoundFrames() >= 8192; }));
    EXPECT_LT(rms(oskit::OpenALOutput::render(4410)), 50) << "nothing of the old tone is left";
    EXPECT_EQ(engineSide.events, (std::vector<int>{kPlaying, kPlaying}));

    // Let go, the player's view leaves and its notices stop.
    const std::weak_ptr<oskit::UIView> view = wrapper->moviePlayer()->view();
    wrapper.reset();
    EXPECT_TRUE(view.expired());
    EXPECT_EQ(engineSide.events, (std::vector<int>{kPlaying, kPlaying}));
}

TEST_F(VideoTest, TheEngineSideMayLetThePlayerGoWhileHearingAnEvent)
{
    for (int event : {kPlaying, kPaused, kCompleted, kStopped})
    {
        SCOPED_TRACE(event);
        engineSide.events.clear();
        wrapper = std::make_unique<UIVideoViewWrapperIos>(&engineSide);
        wrapper->setFrame(0, 0, 160, 90);
        wrapper->setURL(0, clip);
        engineSide.onEvent = [&](int heard)
        {
            if (heard == event)
            {
                wrapper.reset();
            }
        };
        // Played to its end, then stopped.
        wrapper->play();
        runFor(1.2);
        if (wrapper)
        {
            wrapper->stop();
        }
        runFor(0.1);
        EXPECT_EQ(wrapper, nullptr);
        EXPECT_EQ(engineSide.events.back(), event) << "nothing is heard once the player is let go";
        EXPECT_TRUE(eaglView->subviews().empty());
    }
    engineSide.onEvent = nullptr;
}

TEST_F(VideoTest, TheLoopbackServerStreamsTheClip)
{
    std::ifstream file(clip, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    test::LoopbackServer server;
    test::ServerReply reply;
    reply.body = bytes;
    reply.ranges = true;
    reply.headers = {{"Content-Type", "video/x-matroska"}};
    server.route("/clip.mkv", reply);

    wrapper->setFrame(40, 60, 160, 90);
    wrapper->setURL(1, server.url("/clip.mkv"));
    wrapper->play();
    runFor(0.25);
    EXPECT_TRUE(looksLike(pictureAt(120, 105), test::movieFrameColour(2)));
    runFor(0.8);
    EXPECT_EQ(engineSide.events, (std::vector<int>{kPlaying, kPaused, kCompleted}));
    EXPECT_GE(server.requestCount("/clip.mkv"), 1);
}

TEST_F(VideoTest, ThePlayerIsLetGoAtOnceWhileItsStreamsHostNameIsLookedUp)
{
    test::HeldLookup lookup;
    wrapper->setFrame(0, 0, 160, 90);
    wrapper->setURL(1, std::string("http://movie") + test::kHeldDomain + "/clip.mkv");
    wrapper->play();
    ASSERT_TRUE(lookup.waitUntilAsked());
    const std::vector<int> heard = engineSide.events;

    wrapper.reset();
    EXPECT_TRUE(lookup.held()) << "letting go waited on the name server";
    EXPECT_TRUE(eaglView->subviews().empty());
    // The lookup fails at last: nothing of it reaches the gone player.
    lookup.answer();
    EXPECT_TRUE(oskit::MovieDecoder::waitForThreadsLetGo());
    runFor(0.1);
    EXPECT_EQ(engineSide.events, heard);
}

TEST_F(VideoTest, OnlyWebStreamsAreFetched)
{
    wrapper->setURL(1, "file://" + clip);
    wrapper->play();
    runFor(0.1);
    EXPECT_EQ(wrapper->moviePlayer()->decoder(), nullptr) << "a file URL is not opened as a stream";
    EXPECT_TRUE(engineSide.events.empty());
}
// Lets go of the decoder on a thread of its own; whether that was over within 10 s (a release that hangs
// is left behind, and the test fails).
bool releasedPromptly(std::unique_ptr<oskit::MovieDecoder> decoder)
{
    struct Release
    {
        std::mutex mutex;
        std::condition_variable done;
        bool released = false;
    };
    auto release = std::make_shared<Release>();
    std::thread(
        [release, decoder = std::move(decoder)]() mutable
        {
            decoder.reset();
            std::lock_guard<std::mutex> lock(release->mutex);
            release->released = true;
            release->done.notify_all();
        })
        .detach();
    std::unique_lock<std::mutex> lock(release->mutex);
    return release->done.wait_for(lock, std::chrono::seconds(10), [&] { return release->released; });
}

TEST(MovieDecoderSourceTest, ALocalSourceThatIsNoRegularFileIsRefusedWithoutOpeningIt)
{
    test::TempDirectory folder;
    const std::string fifo = folder / "movie.mkv";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case
    {
        const char* what;
        std::string path;
    };
    const Case cases[] = {
        {"a FIFO no one writes to", fifo},
        {"a folder", folder.path()},
        {"a device", "/dev/zero"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto decoder = std::make_unique<oskit::MovieDecoder>(c.path, false, nullptr, [] {});
        decoder->waitUntilReady();
        const oskit::MovieDecoder::Status status = decoder->status();
        EXPECT_TRUE(status.failed);
        EXPECT_NE(status.error.find("not a regular file"), std::string::npos) << status.error;
        EXPECT_TRUE(releasedPromptly(std::move(decoder)));
    }
}

TEST(MovieDecoderSourceTest, ReleasingWhileTheOpenWaitsOnASilentServerReturns)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/movie.mkv";

    auto decoder = std::make_unique<oskit::MovieDecoder>(url, true, nullptr, [] {});
    // The request arrives and is never answered: the decoder's open waits on the server.
    pollfd waiting{listener, POLLIN, 0};
    ASSERT_EQ(::poll(&waiting, 1, 10000), 1);
    const int connection = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(connection, 0);
    pollfd request{connection, POLLIN, 0};
    ASSERT_EQ(::poll(&request, 1, 10000), 1);
    EXPECT_FALSE(decoder->status().ready);

    EXPECT_TRUE(releasedPromptly(std::move(decoder)));
    // The interrupt reaches the thread, which ends without the server ever answering.
    EXPECT_TRUE(oskit::MovieDecoder::waitForThreadsLetGo());
    ::close(connection);
    ::close(listener);
}

TEST(MovieDecoderSourceTest, ReleasingWhileTheHostNameLookupWaitsReturns)
{
    test::HeldLookup lookup;
    // Stands for the player the decoder reports to: a report after it is gone touches freed memory.
    auto player = std::make_unique<int>(0);
    auto decoder =
        std::make_unique<oskit::MovieDecoder>(std::string("http://movie") + test::kHeldDomain + "/movie.mkv",
                                              true, nullptr, [reports = player.get()] { ++*reports; });
    ASSERT_TRUE(lookup.waitUntilAsked()) << "the open looks the host name up";

    EXPECT_TRUE(releasedPromptly(std::move(decoder))) << "letting go waits on the name server";
    EXPECT_TRUE(lookup.held());
    player.reset();
    // The lookup fails at last; the thread ends without a word to the gone player.
    lookup.answer();
    EXPECT_TRUE(oskit::MovieDecoder::waitForThreadsLetGo());
}
} // namespace
} // namespace kite
