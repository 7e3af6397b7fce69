// Movies made in the test process with libavcodec and libavformat: MPEG-4 or Motion JPEG pictures with
// 16-bit PCM sound in Matroska. A picture is either one flat colour per frame (easy to tell apart after
// lossy coding) or a moving pattern (for timing the decoder on real work).
#pragma once

#include <cstdint>
#include <string>

namespace kite::test
{
struct MovieRecipe
{
    enum class Codec
    {
        MPEG4,
        MJPEG,
    };
    enum class Picture
    {
        FlatColours,
        MovingPattern,
    };

    int width = 160;
    int height = 90;
    int frames = 10;
    int framesPerSecond = 10;
    Codec codec = Codec::MPEG4;
    Picture picture = Picture::FlatColours;
    // Sound: a sine of this pitch (0: silence) at the rate, mono; no sound track when the rate is 0.
    double toneHz = 440;
    int soundRate = 22050;
};

// The colour (0xRRGGBB) of frame `index` of a flat-colour movie.
std::uint32_t movieFrameColour(int index);

// Writes the movie; an empty string when it worked, else what failed.
std::string writeMovie(const std::string& path, const MovieRecipe& recipe);
} // namespace kite::test
