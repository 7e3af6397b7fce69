// Image files made in the tests: PNG, JPEG, TIFF and WebP written by the image libraries themselves,
// PVR, PKM, DDS, ATC and TGA containers built by hand, gzip and KTZ wrappers, the seed sets the fuzz
// entries start from, and libjpeg's own decode to compare with. Plain C++ (no test framework), so
// benchmarks and fuzz tools can use it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kite::test
{
using Bytes = std::vector<unsigned char>;

// Deterministic filler: pixels or blocks that vary in every byte.
Bytes patternBytes(size_t size, uint32_t seed = 1);

// PNG through libpng. `rows` holds height rows of packed samples as libpng takes them for the colour
// type and bit depth (16-bit samples big-endian). A palette (RGB triples) and tRNS alphas are
// written when given.
struct PngExtras
{
    Bytes palette;
    Bytes transparency;
    bool interlaced = false;
};
Bytes encodePng(int width, int height, int colorType, int bitDepth, const Bytes& rows,
                const PngExtras& extras = {});
// RGBA8 pixels as an RGBA PNG.
Bytes encodeRgbaPng(int width, int height, const Bytes& rgba);

// JPEG through libjpeg: 1 component (grey) or 3 (RGB).
Bytes encodeJpeg(int width, int height, int components, const Bytes& pixels, int quality = 92);
// A JPEG decoded by libjpeg called directly, as RGB or grey: the pixels (malloc'd; the caller frees
// them) and, when asked, their byte count.
unsigned char* decodeJpegDirectly(const Bytes& file, size_t* size = nullptr);
// TIFF through libtiff: 8-bit samples, 3 (RGB) or 4 (RGBA with unassociated alpha) per pixel.
Bytes encodeTiff(int width, int height, int samplesPerPixel, const Bytes& pixels);
// Lossless WebP through libwebp: RGBA (alpha kept) or RGB pixels.
Bytes encodeWebp(int width, int height, bool alpha, const Bytes& pixels);

Bytes gzipOf(const Bytes& bytes);
// The engine's plain KTZ container: 16-byte header ("KTZ!", compression 0, version 2, length) + zlib.
Bytes ktzOf(const Bytes& bytes);

// PVR version 2: the 52-byte header and the level data. The data length field defaults to the data's size.
Bytes pvrV2(uint32_t pixelType, uint32_t width, uint32_t height, const Bytes& levelData,
            int64_t declaredLength = -1);
// PVR version 3: the 52-byte header, metadata and the level data.
Bytes pvrV3(uint64_t pixelFormat, uint32_t width, uint32_t height, uint32_t mipmaps, const Bytes& levelData,
            uint32_t flags = 0, const Bytes& metadata = {});
// PKM: the 16-byte header (padded sizes default to the next multiples of 4) and the ETC1 blocks.
Bytes pkm(uint16_t width, uint16_t height, const Bytes& blocks, int paddedWidth = -1, int paddedHeight = -1,
          uint16_t dataType = 0);
// DDS: a 128-byte header with the size, mipmap count and FourCC, and the level data.
Bytes dds(const char* fourCC, uint32_t width, uint32_t height, uint32_t mipmapCount, const Bytes& levelData);
// The ATC container (a KTX-style file): 64-byte header, key-value bytes, then each level's 4-byte size
// and blocks.
Bytes atc(uint32_t internalFormat, uint32_t width, uint32_t height, const std::vector<Bytes>& levels,
          uint32_t keyValueBytes = 0, int32_t levelCountOverride = -1);

// TGA: the 18-byte header, an image ID of idLength bytes, an optional colour map, then `pixels` as given.
struct TgaHeader
{
    uint8_t type = 2;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t pixelDepth = 32;
    uint8_t descriptor = 0;
    uint8_t idLength = 0;
    uint16_t colorMapLength = 0;
    uint8_t colorMapEntryBits = 0;
};
Bytes tga(const TgaHeader& header, const Bytes& pixels);

// ETC1 blocks for a width x height image, random but deterministic.
Bytes etc1Blocks(int width, int height, uint32_t seed = 7);

using Seed = std::pair<std::string, Bytes>;
// A small file of every format the image entry reads (several kinds each), plain and wrapped.
std::vector<Seed> imageSeeds();
// TGA files: raw and run-length, every depth, flipped, with ID and colour map.
std::vector<Seed> tgaSeeds();
// ".9.png" files with marker borders.
std::vector<Seed> ninePatchSeeds();
} // namespace kite::test
