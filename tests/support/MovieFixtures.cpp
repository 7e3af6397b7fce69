// Encoding the test movies: each picture and each block of sound is encoded and the packets interleaved
// in time order into the container.
#include "tests/support/MovieFixtures.h"

// Builds a Matroska movie from a recipe, with pictures and sound computed on the spot. writeMovie
// opens the encoders and tracks, writes the header, then repeatedly makes a picture or a block of
// sound, whichever is due first, and passes it to Output::encode, which hands the packets to the
// muxer. Both encoders are flushed before the trailer, because they may still hold packets. An
// early return with an error text leaves the clean-up to Output's destructor. Flat pictures take
// their colour from movieFrameColour, so a test can work out which colour a decoded frame should
// have.
extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <cmath>
#include <memory>

namespace kite::test
{
namespace
{
constexpr std::uint32_t kColours[] = {0xE02020, 0x20C040, 0x2040E0, 0xE0E020, 0x20E0E0,
                                      0xE020E0, 0xF0F0F0, 0x808080, 0xF08020, 0x602080};

std::string describe(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof(text));
    return text;
}

// BT.601 YCbCr: studio range for MPEG-4, full range for JPEG, as their decoders read them.
void toYCbCr(std::uint32_t rgb, bool fullRange, int& y, int& cb, int& cr)
{
    // The inputs are 0 to 255 per channel: 0xE02020 splits into r 224, g 32, b 32.
    const double r = (rgb >> 16) & 0xFF;
    const double g = (rgb >> 8) & 0xFF;
    const double b = rgb & 0xFF;
    if (fullRange)
    {
        y = static_cast<int>(std::lround(0.299 * r + 0.587 * g + 0.114 * b));
        cb = static_cast<int>(std::lround(128 - 0.168736 * r - 0.331264 * g + 0.5 * b));
        cr = static_cast<int>(std::lround(128 + 0.5 * r - 0.418688 * g - 0.081312 * b));
        return;
    }
    // The luma weights add up to 219, so black gives 16 and white 235. 0xE02020 becomes y 93, cb
    // 100, cr 212 here, while the full-range branch gives it y 89.
    y = static_cast<int>(std::lround(16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255));
    cb = static_cast<int>(std::lround(128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255));
    cr = static_cast<int>(std::lround(128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255));
}

// Owns the FFmpeg objects of one movie. The pointers start null and the free calls accept null, so
// destruction works from any stage of the set-up. The two streams belong to the format context and
// are freed with it.
struct Output
{
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;

    ~Output()
    {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        if (format != nullptr)
        {
            // avformat_free_context does not close a file opened with avio_open, so that has to
            // happen first.
            if (format->pb != nullptr)
            {
                avio_closep(&format->pb);
            }
            avformat_free_context(format);
        }
    }

    // Sends a frame (null to flush) and writes what comes out.
    int encode(AVCodecContext* codec, AVStream* stream, AVFrame* input)
    {
        int result = avcodec_send_frame(codec, input);
        if (result < 0)
        {
            return result;
        }
        // One frame in can mean no packet or several out, because B-frames make the encoder hold
        // pictures back; hence the loop.
        while ((result = avcodec_receive_packet(codec, packet)) == 0)
        {
            // The header may have replaced the stream's time base: Matroska counts milliseconds,
            // so picture 3 at 10 per second goes from 3 to 300.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // The muxer takes over the packet's data and leaves the packet blank, ready for the
            // next receive.
            if ((result = av_interleaved_write_frame(format, packet)) < 0)
            {
                return result;
            }
        }
        // EAGAIN means the encoder wants another frame and EOF that a flush is complete; both are
        // normal ends.
        return result == AVERROR(EAGAIN) || result == AVERROR_EOF ? 0 : result;
    }
};
} // namespace

std::uint32_t movieFrameColour(int index)
{
    // The palette repeats after ten entries: index 12 gives entry 2, 0x2040E0.
    return kColours[static_cast<std::size_t>(index) % (sizeof(kColours) / sizeof(kColours[0]))];
}

std::string writeMovie(const std::string& path, const MovieRecipe& recipe)
{
    Output out;
    int result = avformat_alloc_output_context2(&out.format, nullptr, "matroska", path.c_str());
    if (result < 0)
    {
        return "no Matroska muxer: " + describe(result);
    }
    const bool jpeg = recipe.codec == MovieRecipe::Codec::MJPEG;
    const AVCodec* videoCodec = avcodec_find_encoder(jpeg ? AV_CODEC_ID_MJPEG : AV_CODEC_ID_MPEG4);
    if (videoCodec == nullptr)
    {
        return "no picture encoder";
    }
    out.video = avcodec_alloc_context3(videoCodec);
    out.video->width = recipe.width;
    out.video->height = recipe.height;
    // One tick per picture, so a picture's timestamp is simply its index. This needs a frame rate
    // above zero.
    out.video->time_base = AVRational{1, recipe.framesPerSecond};
    out.video->framerate = AVRational{recipe.framesPerSecond, 1};
    // YUVJ420P is the full-range form of the same layout; it must agree with the range flag given
    // to toYCbCr below.
    out.video->pix_fmt = jpeg ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
    out.video->gop_size = 12;
    out.video->max_b_frames = jpeg ? 0 : 2;
    // Asks for a fixed quantiser of 3 instead of a target bit rate; FF_QP2LAMBDA converts it to
    // the encoder's lambda units.
    out.video->flags |= AV_CODEC_FLAG_QSCALE;
    out.video->global_quality = FF_QP2LAMBDA * 3;
    // Matroska keeps the codec's set-up data in its own header, so the encoder must be told before
    // it opens to put that data in extradata.
    if (out.format->oformat->flags & AVFMT_GLOBALHEADER)
    {
        out.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    if ((result = avcodec_open2(out.video, videoCodec, nullptr)) < 0)
    {
        return "the picture encoder does not open: " + describe(result);
    }
    out.videoStream = avformat_new_stream(out.format, nullptr);
    out.videoStream->time_base = out.video->time_base;
    // Copied after the encoder has opened, because opening fills in the extradata the muxer needs.
    avcodec_parameters_from_context(out.videoStream->codecpar, out.video);

    if (recipe.soundRate > 0)
    {
        const AVCodec* audioCodec = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
        out.audio = avcodec_alloc_context3(audioCodec);
        out.audio->sample_rate = recipe.soundRate;
        out.audio->sample_fmt = AV_SAMPLE_FMT_S16;
        av_channel_layout_default(&out.audio->ch_layout, 1);
        out.audio->time_base = AVRational{1, recipe.soundRate};
        if ((result = avcodec_open2(out.audio, audioCodec, nullptr)) < 0)
        {
            return "the sound encoder does not open: " + describe(result);
        }
        out.audioStream = avformat_new_stream(out.format, nullptr);
        out.audioStream->time_base = out.audio->time_base;
        avcodec_parameters_from_context(out.audioStream->codecpar, out.audio);
    }

    if ((result = avio_open(&out.format->pb, path.c_str(), AVIO_FLAG_WRITE)) < 0)
    {
        return "cannot write " + path + ": " + describe(result);
    }
    if ((result = avformat_write_header(out.format, nullptr)) < 0)
    {
        return "the header cannot be written: " + describe(result);
    }
    out.frame = av_frame_alloc();
    out.packet = av_packet_alloc();

    const double length = static_cast<double>(recipe.frames) / recipe.framesPerSecond;
    const int soundBlock = 1024;
    // The sound lasts as long as the pictures: 10 frames at 10 per second and 22050 Hz make 22050
    // samples, which is 21 blocks of 1024 and a last one of 546.
    const std::int64_t soundFrames = recipe.soundRate > 0 ? std::llround(length * recipe.soundRate) : 0;
    std::int64_t soundDone = 0;
    int picturesDone = 0;
    while (picturesDone < recipe.frames || soundDone < soundFrames)
    {
        const double pictureTime = static_cast<double>(picturesDone) / recipe.framesPerSecond;
        // Without sound this is the movie's length, which is later than any remaining picture, so
        // the picture branch is taken each time.
        const double soundTime =
            recipe.soundRate > 0 ? static_cast<double>(soundDone) / recipe.soundRate : length;
        // The encoder may still hold a reference to the last buffers, so each turn drops ours and
        // allocates new ones. It also clears the fields, as the one frame serves pictures and
        // sound in turn.
        av_frame_unref(out.frame);
        // A tie goes to the picture. With the default recipe, picture 0 is followed by three sound
        // blocks, which reach 0.139 s, and then by picture 1 at 0.1 s.
        if (picturesDone < recipe.frames && (pictureTime <= soundTime || soundDone >= soundFrames))
        {
            out.frame->format = out.video->pix_fmt;
            out.frame->width = recipe.width;
            out.frame->height = recipe.height;
            av_frame_get_buffer(out.frame, 0);
            int y = 0;
            int cb = 0;
            int cr = 0;
            toYCbCr(movieFrameColour(picturesDone), jpeg, y, cb, cr);
            for (int row = 0; row < recipe.height; ++row)
            {
                // Rows are linesize bytes apart, which can be more than the width because of
                // alignment padding.
                std::uint8_t* line = out.frame->data[0] + row * out.frame->linesize[0];
                for (int col = 0; col < recipe.width; ++col)
                {
                    // The pattern is a diagonal gradient that shifts by four levels per picture,
                    // under a checkerboard of 16-pixel squares that adds 64. It stays between 16
                    // and 207, so the cast loses nothing.
                    line[col] =
                        recipe.picture == MovieRecipe::Picture::FlatColours
                            ? static_cast<std::uint8_t>(y)
                            : static_cast<std::uint8_t>(16 + ((col + row * 2 + picturesDone * 4) & 0x7F) +
                                                        ((col / 16 + row / 16) % 2) * 64);
                }
            }
            // Chroma has half the resolution both ways, rounded up so that an odd last row or
            // column is covered. The pattern's values stay between 96 and 159.
            for (int row = 0; row < (recipe.height + 1) / 2; ++row)
            {
                for (int col = 0; col < (recipe.width + 1) / 2; ++col)
                {
                    const bool flat = recipe.picture == MovieRecipe::Picture::FlatColours;
                    out.frame->data[1][row * out.frame->linesize[1] + col] =
                        static_cast<std::uint8_t>(flat ? cb : 128 + ((col + picturesDone) % 64) - 32);
                    out.frame->data[2][row * out.frame->linesize[2] + col] =
                        static_cast<std::uint8_t>(flat ? cr : 128 + ((row * 3) % 64) - 32);
                }
            }
            out.frame->pts = picturesDone++;
            if ((result = out.encode(out.video, out.videoStream, out.frame)) < 0)
            {
                return "a picture does not encode: " + describe(result);
            }
        }
        else
        {
            const int count = static_cast<int>(std::min<std::int64_t>(soundBlock, soundFrames - soundDone));
            out.frame->format = AV_SAMPLE_FMT_S16;
            out.frame->sample_rate = recipe.soundRate;
            av_channel_layout_default(&out.frame->ch_layout, 1);
            out.frame->nb_samples = count;
            av_frame_get_buffer(out.frame, 0);
            auto* samples = reinterpret_cast<std::int16_t*>(out.frame->data[0]);
            for (int i = 0; i < count; ++i)
            {
                // Time runs on from soundDone, so the wave has no jump between blocks.
                const double t = static_cast<double>(soundDone + i) / recipe.soundRate;
                samples[i] =
                    static_cast<std::int16_t>(std::lround(12000 * std::sin(2 * M_PI * recipe.toneHz * t)));
            }
            // The sound time base is one tick per sample, so the timestamp is the count of samples
            // before this block.
            out.frame->pts = soundDone;
            soundDone += count;
            if ((result = out.encode(out.audio, out.audioStream, out.frame)) < 0)
            {
                return "sound does not encode: " + describe(result);
            }
        }
    }
    // A null frame starts the flush, which writes the pictures still held back for B-frames; it
    // has to come before the trailer.
    if ((result = out.encode(out.video, out.videoStream, nullptr)) < 0 ||
        (out.audio != nullptr && (result = out.encode(out.audio, out.audioStream, nullptr)) < 0))
    {
        return "the encoders do not flush: " + describe(result);
    }
    if ((result = av_write_trailer(out.format)) < 0)
    {
        return "the trailer cannot be written: " + describe(result);
    }
    return {};
}
} // namespace kite::test
