// The decoder: what it reads, and the line it prints for every way a file or a call can be wrong.
#include "kite/audio/AudioDecoder.h"
#include "oskit/audiotoolbox/ExtAudioFile.h"
#include "tests/support/SoundFixtures.h"
#include "tests/support/TempDirectory.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using kite::experimental::AudioDecoder;
using kite::test::Signal;
using kite::test::SoundFormat;

namespace
{
// Checks the decoder against small WAV files written into a temporary directory, and against an
// open whose status is scripted. One test follows a decoder through open, seek, read and close,
// comparing counts and samples. The others capture stdout and compare it with the expected failure
// text. Each test builds its own decoders, while the fixture supplies the directory and clears the
// scripts afterwards.
class AudioDecoderTest : public ::testing::Test
{
protected:
    // Scripts are registered by path through a free function, not held by the fixture, so they are
    // cleared here to keep one test's script from reaching the next.
    void TearDown() override { oskit::ExtAudioFileClearScripts(); }
    kite::test::TempDirectory dir;
};
} // namespace

TEST_F(AudioDecoderTest, ReadsExactFramesAndFillsWhatTheFileLacksWithZeros)
{
    const Signal ramp = kite::test::rampSignal(1000, 2, 22050, 250, 8000);
    const std::string path = dir / "ramp.wav";
    kite::test::writeSound(path, SoundFormat::WAV, ramp);

    AudioDecoder decoder;
    ASSERT_TRUE(decoder.open(path.c_str()));
    EXPECT_EQ(decoder.getTotalFrames(), 1000u);
    // Two channels of 16-bit samples: 2 * 2 = 4 bytes.
    EXPECT_EQ(decoder.getBytesPerFrame(), 4u);
    EXPECT_EQ(decoder.getSampleRate(), 22050u);
    EXPECT_EQ(decoder.getChannelCount(), 2u);

    // Seeking to 900 of 1000 frames leaves 100, so the request for 300 below has to run past the
    // end of the file.
    ASSERT_TRUE(decoder.seek(900));
    // The buffer starts at 77, not 0, so the zeros checked below must have been written by the
    // decoder.
    std::vector<int16_t> out(2 * 300, 77);
    EXPECT_EQ(decoder.readExactFrames(300, reinterpret_cast<char*>(out.data())), 100u);
    // Offsets count samples, not frames: 100 stereo frames are 200 samples, and frame 900 starts
    // at sample 900 * 2 = 1800. The other 400 samples of the buffer are the filled part.
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 200, ramp.samples.begin() + 1800));
    EXPECT_TRUE(std::all_of(out.begin() + 200, out.end(), [](int16_t s) { return s == 0; }));

    // Closing also resets the frame count, so a closed decoder does not report the length of its
    // last file.
    decoder.close();
    EXPECT_FALSE(decoder.isOpened());
    EXPECT_EQ(decoder.getTotalFrames(), 0u);
}

TEST_F(AudioDecoderTest, EveryFailurePrintsItsLine)
{
    const std::string threeChannels = dir / "three.wav";
    kite::test::writeSound(threeChannels, SoundFormat::WAV,
                           kite::test::sineSignal(100, 3, 44100, 440.0, 1000.0));
    // A WAV file with a format but no samples, so the open gets as far as the frame count check.
    const std::string empty = dir / "empty.wav";
    kite::test::writeSound(empty, SoundFormat::WAV, Signal{44100, 1, {}});
    const std::string mono = dir / "mono.wav";
    kite::test::writeSound(mono, SoundFormat::WAV, kite::test::sineSignal(100, 1, 44100, 440.0, 1000.0));
    char buffer[64];

    // The actions run in the loop below, not while the table is built, and some capture the paths
    // and the buffer by reference, so those locals must outlive the table. The expected text
    // includes the number in parentheses, so a change to that number in the log fails the case
    // too. The "no frames" entry leaves out the prefix and stops before the end of the message.
    struct Case
    {
        const char* name;
        std::function<void()> act;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"null path", [] { AudioDecoder().open(nullptr); },
         "E/AudioDecoder (57): (path == nullptr || strlen(path) == 0) failed, message: Invalid path!\n"},
        {"empty path", [] { AudioDecoder().open(""); },
         "E/AudioDecoder (57): (path == nullptr || strlen(path) == 0) failed, message: Invalid path!\n"},
        {"path not UTF-8", [] { AudioDecoder().open("/tmp/\xFF.wav"); },
         "E/AudioDecoder (62): (fileURL == nullptr) failed, message: Converting path to CFURLRef failed!\n"},
        {"missing file", [] { AudioDecoder().open("/nonexistent/a.wav"); },
         "E/AudioDecoder (65): (status != noErr) failed, message: ExtAudioFileOpenURL FAILED, Error = "
         "-50001\n"},
        {"three channels", [&] { AudioDecoder().open(threeChannels.c_str()); },
         "E/AudioDecoder (73): (fileFormat.mChannelsPerFrame > 2) failed, message: Unsupported Format, "
         "channel "
         "count is greater than stereo!\n"},
        {"no frames", [&] { AudioDecoder().open(empty.c_str()); },
         "(totalFrames <= 0) failed, message: Total frames is 0, it's an invalid audio file: "},
        {"read unopened", [&] { AudioDecoder().read(1, buffer); },
         "E/AudioDecoder (136): (!isOpened()) failed, message: decoder isn't openned\n"},
        {"read nothing",
         [&]
         {
             // The file is opened first because an unopened decoder prints a different line, as
             // the "read unopened" case shows.
             AudioDecoder d;
             d.open(mono.c_str());
             d.read(0, buffer);
         },
         "E/AudioDecoder (138): (framesToRead == 0) failed, message: frameToRead is 0\n"},
        {"read invalid count",
         [&]
         {
             AudioDecoder d;
             d.open(mono.c_str());
             d.read(AudioDecoder::INVALID_FRAME_INDEX, buffer);
         },
         "E/AudioDecoder (137): (framesToRead == INVALID_FRAME_INDEX) failed, message: frameToRead is "
         "INVALID_FRAME_INDEX\n"},
        {"read into null",
         [&]
         {
             AudioDecoder d;
             d.open(mono.c_str());
             d.read(1, nullptr);
         },
         "E/AudioDecoder (139): (pcmBuf == nullptr) failed, message: pcmBuf is nullptr\n"},
        {"seek unopened", [] { AudioDecoder().seek(0); },
         "E/AudioDecoder (179): (!isOpened()) failed, message: decoder isn't openned\n"},
        {"seek invalid",
         [&]
         {
             // As with the reads, a valid open comes first so that the offset is what gets
             // refused.
             AudioDecoder d;
             d.open(mono.c_str());
             d.seek(AudioDecoder::INVALID_FRAME_INDEX);
         },
         "E/AudioDecoder (180): (frameOffset == INVALID_FRAME_INDEX) failed, message: frameIndex is "
         "INVALID_FRAME_INDEX\n"},
    };
    for (const Case& c : cases)
    {
        ::testing::internal::CaptureStdout();
        // Return values are ignored here. Capturing afresh for each case keeps one case's output
        // from satisfying another.
        c.act();
        const std::string printed = ::testing::internal::GetCapturedStdout();
        EXPECT_NE(printed.find(c.line), std::string::npos) << c.name << " printed: " << printed;
    }
}

TEST_F(AudioDecoderTest, AFailedOpenLeavesNothingOpen)
{
    oskit::ExtAudioFileScript script;
    script.openStatus = -7;
    // No sound is written at this path: the scripted status decides the result, and -7 must come
    // back in the printed message.
    oskit::ExtAudioFileSetScript(dir / "refused.wav", script);
    AudioDecoder decoder;
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(decoder.open((dir / "refused.wav").c_str()));
    EXPECT_EQ(
        ::testing::internal::GetCapturedStdout(),
        "E/AudioDecoder (65): (status != noErr) failed, message: ExtAudioFileOpenURL FAILED, Error = -7\n");
    EXPECT_FALSE(decoder.isOpened());
    // A failed open leaves the sample rate at 0.
    EXPECT_EQ(decoder.getSampleRate(), 0u);
}
