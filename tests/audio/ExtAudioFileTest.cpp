// Extended audio files over libsndfile: formats, the one client format, lengths, reads and seeks, and the
// scripted files of the tests.
#include "oskit/audiotoolbox/ExtAudioFile.h"
#include "tests/support/SoundFixtures.h"
#include "tests/support/TempDirectory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace oskit;
using kite::test::Signal;
using kite::test::SoundFormat;

namespace
{
// Builds the client format that OpenedFile sets on a file after opening it: packed, signed 16-bit
// interleaved PCM at the file's own rate and channel count, so reads are neither resampled nor
// remixed. The tests write or script a sound, open it through OpenedFile, check status, and then
// compare what read() returns with known samples. The refusal test starts from this same
// description and changes one aspect per variant.
AudioStreamBasicDescription clientFormatFor(const AudioStreamBasicDescription& file)
{
    AudioStreamBasicDescription client;
    client.mSampleRate = file.mSampleRate;
    client.mFormatID = kAudioFormatLinearPCM;
    client.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
    // In linear PCM a packet is one frame, so both byte counts agree: two bytes per sample times
    // the channels, which is 4 for stereo and 2 for mono.
    client.mBytesPerPacket = 2 * file.mChannelsPerFrame;
    client.mFramesPerPacket = 1;
    client.mBytesPerFrame = 2 * file.mChannelsPerFrame;
    client.mChannelsPerFrame = file.mChannelsPerFrame;
    client.mBitsPerChannel = 16;
    return client;
}

// An opened file with the 16-bit client format set.
struct OpenedFile
{
    // The order matters: the format must be known before the client format can be derived from it,
    // and read() relies on the client format being set. When the open fails, the constructor stops
    // early with the error in status, so tests assert status before they use anything else.
    explicit OpenedFile(const std::string& path)
    {
        AudioFileURLRef url = AudioFileURLCreateWithPath(path.c_str());
        status = ExtAudioFileOpenURL(url, &file);
        // The URL serves the open call alone and is released on both the success and the failure
        // path.
        AudioFileURLRelease(url);
        if (status != noErr)
        {
            return;
        }
        uint32_t size = sizeof(format);
        ExtAudioFileGetProperty(file, kExtAudioFileProperty_FileDataFormat, &size, &format);
        // The size goes in by pointer and is set afresh, because the two properties have different
        // sizes.
        size = sizeof(length);
        ExtAudioFileGetProperty(file, kExtAudioFileProperty_FileLengthFrames, &size, &length);
        AudioStreamBasicDescription client = clientFormatFor(format);
        status =
            ExtAudioFileSetProperty(file, kExtAudioFileProperty_ClientDataFormat, sizeof(client), &client);
    }
    ~OpenedFile()
    {
        // After a failed open the handle is still null and there is nothing to dispose. The object
        // owns the handle, so it must stay a single local and not be copied.
        if (file != nullptr)
        {
            ExtAudioFileDispose(file);
        }
    }
    // Reads up to the given number of frames from the current position and returns the interleaved
    // samples that arrived. With 15 stereo frames left, read(100) returns 30 samples; at the end
    // of the file it returns an empty vector.
    std::vector<int16_t> read(uint32_t frames)
    {
        std::vector<int16_t> out(frames * format.mChannelsPerFrame);
        AudioBufferList list;
        list.mNumberBuffers = 1;
        list.mBuffers[0].mNumberChannels = format.mChannelsPerFrame;
        list.mBuffers[0].mDataByteSize = static_cast<uint32_t>(out.size() * 2);
        list.mBuffers[0].mData = out.data();
        // Goes in as the frames wanted and comes back as the frames delivered; the resize below
        // depends on the second meaning.
        uint32_t got = frames;
        EXPECT_EQ(ExtAudioFileRead(file, &got, &list), noErr);
        out.resize(got * format.mChannelsPerFrame);
        return out;
    }

    ExtAudioFileRef file = nullptr;
    // Holds the result of the open first and then that of setting the client format, so noErr
    // means that both worked.
    OSStatus status = noErr;
    AudioStreamBasicDescription format;
    int64_t length = 0;
};

// One row per container. The lossless flag decides what the decoded samples are compared with: the
// generated signal itself, or libsndfile's own decoding of the written file.
struct FormatCase
{
    const char* name;
    SoundFormat format;
    AudioFormatID formatId;
    bool lossless;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the short name in place
// of the struct's raw bytes.
void PrintTo(const FormatCase& c, std::ostream* os)
{
    *os << c.name;
}

class ExtAudioFileFormatTest : public ::testing::TestWithParam<FormatCase>
{
protected:
    kite::test::TempDirectory dir;
};
} // namespace

TEST_P(ExtAudioFileFormatTest, OpensReportsItsFormatAndLengthAndReadsAndSeeksAsSixteenBitFrames)
{
    const FormatCase& c = GetParam();
    // 22050 stereo frames at 44100 Hz, half a second.
    const Signal source = kite::test::chirpSignal(22050, 2, 44100, 200.0, 2000.0, 12000.0);
    const std::string path = dir / (std::string("sound.") + c.name);
    kite::test::writeSound(path, c.format, source);
    // What libsndfile itself decodes is the reference for the lossy formats.
    const Signal reference = c.lossless ? source : kite::test::readSound(path);

    OpenedFile file(path);
    ASSERT_EQ(file.status, noErr);
    EXPECT_EQ(file.format.mSampleRate, 44100.0);
    EXPECT_EQ(file.format.mChannelsPerFrame, 2u);
    EXPECT_EQ(file.format.mFormatID, c.formatId);
    EXPECT_EQ(file.length, reference.frames());

    // Asks for more than the file's 22050 frames, so one read drains it, and comparing whole
    // vectors checks the frame count along with the samples.
    const std::vector<int16_t> all = file.read(100000);
    EXPECT_EQ(all, reference.samples);
    EXPECT_TRUE(file.read(10).empty()) << "nothing past the end";

    ASSERT_EQ(ExtAudioFileSeek(file.file, 1000), noErr);
    const std::vector<int16_t> tail = file.read(3);
    // Frame 1000 of interleaved stereo starts at sample 2000, and three frames are six samples,
    // hence 2000 up to but not including 2006.
    EXPECT_EQ(tail, std::vector<int16_t>(reference.samples.begin() + 2000, reference.samples.begin() + 2006));
    EXPECT_EQ(ExtAudioFileSeek(file.file, file.length), noErr) << "the end is a position";
    EXPECT_NE(ExtAudioFileSeek(file.file, file.length + 10), noErr);
}

// Each name is used twice, as the file's extension and as the suffix of the test's name, so it
// must be unique and made of characters GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Formats, ExtAudioFileFormatTest,
                         ::testing::Values(FormatCase{"wav", SoundFormat::WAV, kAudioFormatLinearPCM, true},
                                           FormatCase{"mp3", SoundFormat::MP3, kAudioFormatMPEGLayer3, false},
                                           FormatCase{"ogg", SoundFormat::OGG, kAudioFormatVorbis, false},
                                           FormatCase{"flac", SoundFormat::FLAC, kAudioFormatFLAC, true},
                                           FormatCase{"caf", SoundFormat::CAF, kAudioFormatLinearPCM, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ExtAudioFileTest, OnlyTheSixteenBitInterleavedClientFormatIsAccepted)
{
    kite::test::TempDirectory dir;
    const std::string path = dir / "mono.wav";
    // Mono at 22050 Hz, so that both the 44100 Hz and the two-channel variants below really differ
    // from the file.
    kite::test::writeSound(path, SoundFormat::WAV, kite::test::sineSignal(100, 1, 22050, 440.0, 1000.0));
    OpenedFile file(path);
    ASSERT_EQ(file.status, noErr);

    AudioStreamBasicDescription floats = clientFormatFor(file.format);
    floats.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
    floats.mBitsPerChannel = 32;
    // One channel of 32 bits is 4 bytes. The description stays consistent in itself, so the
    // refusal is about the float samples and not about mismatched sizes.
    floats.mBytesPerFrame = floats.mBytesPerPacket = 4;
    AudioStreamBasicDescription resampled = clientFormatFor(file.format);
    resampled.mSampleRate = 44100;
    AudioStreamBasicDescription stereo = clientFormatFor(file.format);
    stereo.mChannelsPerFrame = 2;
    stereo.mBytesPerFrame = stereo.mBytesPerPacket = 4;
    for (const AudioStreamBasicDescription& refused : {floats, resampled, stereo})
    {
        EXPECT_EQ(ExtAudioFileSetProperty(file.file, kExtAudioFileProperty_ClientDataFormat, sizeof(refused),
                                          &refused),
                  kExtAudioFileError_InvalidDataFormat);
    }
}

TEST(ExtAudioFileTest, MissingFilesAndPathsThatAreNotUtf8FailToOpen)
{
    EXPECT_EQ(AudioFileURLCreateWithPath(nullptr), nullptr);
    EXPECT_EQ(AudioFileURLCreateWithPath(""), nullptr);
    // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is no continuation byte.
    EXPECT_EQ(AudioFileURLCreateWithPath("/tmp/\xC3\x28.wav"), nullptr);
    // These three bytes would decode to U+D800, a code point that UTF-8 does not allow.
    EXPECT_EQ(AudioFileURLCreateWithPath("/tmp/\xED\xA0\x80.wav"), nullptr) << "a surrogate";

    // A well-formed path gives a URL even though no such file exists; the failure shows up at the
    // open, which must leave the handle null.
    AudioFileURLRef url = AudioFileURLCreateWithPath("/nonexistent/sound.wav");
    ExtAudioFileRef file = nullptr;
    EXPECT_EQ(ExtAudioFileOpenURL(url, &file), kExtAudioFileError_OpenFailed);
    EXPECT_EQ(file, nullptr);
    AudioFileURLRelease(url);
}

TEST(ExtAudioFileTest, AScriptedFileDeclaresOneLengthAndDeliversAnother)
{
    ExtAudioFileScript script;
    script.sampleRate = 8000;
    script.channels = 2;
    script.declaredFrames = 10;
    script.deliveredFrames = 25;
    // Each sample encodes its own position: frame 10 gives 100 on the left and 101 on the right,
    // so a read shows exactly where it began.
    script.sample = [](int64_t frame, uint32_t channel)
    { return static_cast<int16_t>(frame * 10 + channel); };
    ExtAudioFileSetScript("/scripted/a.wav", script);

    OpenedFile file("/scripted/a.wav");
    ASSERT_EQ(file.status, noErr);
    EXPECT_EQ(file.length, 10);
    EXPECT_EQ(file.format.mSampleRate, 8000.0);
    // The declared length is a valid seek target although the script still has frames after it: 25
    // delivered less 10 leaves 15 frames, or 30 stereo samples.
    ASSERT_EQ(ExtAudioFileSeek(file.file, 10), noErr);
    const std::vector<int16_t> extra = file.read(100);
    ASSERT_EQ(extra.size(), 30u) << "15 frames past the declared end";
    EXPECT_EQ(extra[0], 100);
    EXPECT_EQ(extra[1], 101);
    EXPECT_EQ(ExtAudioFileOpenCount("/scripted/a.wav"), 1);
    // Scripts are registered by path outside this test's objects, so they are removed before the
    // next test opens files.
    ExtAudioFileClearScripts();
}
