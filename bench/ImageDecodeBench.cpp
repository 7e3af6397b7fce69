// Image decoding through kite::Image::initWithImageData against libpng and libjpeg called directly with
// the same transforms (premultiplication included): 1024 x 1024 PNGs (RGBA, RGB, palette with tRNS), a
// 2048 x 2048 colour JPEG and a 1024 x 1024 grey JPEG. Each benchmark also reports the heap it needed
// at its peak (the decoded pixels included): the image path should need no more than the direct one.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <vector>

#include <png.h>

#include "kite/renderer/textures/Image.h"
#include "tests/support/ImageFixtures.h"

// Heap accounting: every allocation of the process goes through these, which count the bytes in use
// and the peak since the last reset.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void __libc_free(void*);
extern "C" void* __libc_memalign(size_t, size_t);

namespace
{
// The constructor is constexpr, so both counters are ready before dynamic initialisers run;
// allocations made during start-up are counted too.
std::atomic<int64_t> g_inUse{0};
// Only raised by noteAllocated, never lowered by a free; measure sets it back to the current use
// before the decode it examines.
std::atomic<int64_t> g_peak{0};

// Counts the usable size of the block, not the size asked for, because noteFreed can ask the
// allocator for that same figure later and the two cancel out. It runs inside malloc, so nothing
// in here may allocate: that would recurse.
void noteAllocated(void* p)
{
    if (p)
    {
        // fetch_add returns the total before the addition, so the block's size is added once more
        // to get the new total.
        const int64_t now = g_inUse.fetch_add(static_cast<int64_t>(malloc_usable_size(p))) +
                            static_cast<int64_t>(malloc_usable_size(p));
        int64_t peak = g_peak.load();
        // A failed exchange reloads peak with the value another thread stored, and the loop ends
        // as soon as that value is at least now.
        while (now > peak && !g_peak.compare_exchange_weak(peak, now))
        {
        }
    }
}

// Must run before the block is really released, since its size is read from the live block.
void noteFreed(void* p)
{
    if (p)
    {
        g_inUse.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)));
    }
}
} // namespace

// The replacements call the __libc_ entry points because calling malloc or free by name would come
// straight back here.
extern "C" void* malloc(size_t size)
{
    void* p = __libc_malloc(size);
    noteAllocated(p);
    return p;
}

extern "C" void* calloc(size_t count, size_t size)
{
    void* p = __libc_calloc(count, size);
    noteAllocated(p);
    return p;
}

extern "C" void* realloc(void* old, size_t size)
{
    // The old block is taken off first, while its size can still be read; after the call it may be
    // gone.
    noteFreed(old);
    void* p = __libc_realloc(old, size);
    // When a non-zero request fails, the old block is still alive and is counted again. With size
    // 0 a null result means the block was freed, so nothing is added back.
    noteAllocated(p ? p : (size ? old : nullptr));
    return p;
}

extern "C" void free(void* p)
{
    noteFreed(p);
    __libc_free(p);
}

extern "C" void* memalign(size_t alignment, size_t size)
{
    void* p = __libc_memalign(alignment, size);
    noteAllocated(p);
    return p;
}

extern "C" int posix_memalign(void** out, size_t alignment, size_t size)
{
    *out = __libc_memalign(alignment, size);
    noteAllocated(*out);
    return *out ? 0 : ENOMEM;
}

extern "C" void* aligned_alloc(size_t alignment, size_t size)
{
    void* p = __libc_memalign(alignment, size);
    noteAllocated(p);
    return p;
}

namespace
{
using kite::test::Bytes;

// A picture that compresses like art: smooth gradients, a few hard edges and a little noise.
Bytes picture(int w, int h, int channels)
{
    Bytes pixels(static_cast<size_t>(w) * h * channels);
    uint32_t noise = 12345;
    for (int y = 0; y < h; ++y)
    {
        for (int x = 0; x < w; ++x)
        {
            // Unsigned arithmetic wraps by definition and the seed is fixed, so each run encodes
            // the same pictures.
            noise = noise * 1103515245u + 12345u;
            const int n = static_cast<int>((noise >> 16) & 7);
            // Diagonal bands of 128-pixel blocks: block sums 0, 3, 6 and so on are inside. At y =
            // 0, x = 0 is inside, x = 128 is not, and x = 384 is again.
            const bool inside = ((x / 128) + (y / 128)) % 3 == 0;
            // The noise can push a gradient past 255, and the mask wraps it: x = 1023 of 1024
            // gives 254, plus 7 is 261, stored as 5. The last two channels carry no noise and stay
            // within a byte.
            const int values[4] = {(x * 255 / w + n) & 0xFF, (y * 255 / h + n) & 0xFF,
                                   inside ? 40 : ((x + y) * 255 / (w + h)),
                                   inside ? 128 : 255 - (y * 255 / h)};
            unsigned char* p = pixels.data() + (static_cast<size_t>(y) * w + x) * channels;
            for (int c = 0; c < channels; ++c)
            {
                p[c] = static_cast<unsigned char>(values[channels == 1 ? 0 : c]);
            }
        }
    }
    return pixels;
}

struct Fixtures
{
    Bytes rgbaPng;
    Bytes rgbPng;
    Bytes palettePng;
    Bytes colorJpeg;
    Bytes greyJpeg;

    Fixtures()
    {
        rgbaPng = kite::test::encodePng(1024, 1024, PNG_COLOR_TYPE_RGB_ALPHA, 8, picture(1024, 1024, 4));
        rgbPng = kite::test::encodePng(1024, 1024, PNG_COLOR_TYPE_RGB, 8, picture(1024, 1024, 3));
        kite::test::PngExtras extras;
        for (int i = 0; i < 256; ++i)
        {
            // The third component wraps in the cast: entry 37 gives 259, stored as 3.
            extras.palette.insert(extras.palette.end(),
                                  {static_cast<unsigned char>(i), static_cast<unsigned char>(255 - i),
                                   static_cast<unsigned char>(i * 7)});
        }
        // Only the first 64 entries get an alpha, from 0 to 252 in steps of 4. PNG treats palette
        // entries beyond the tRNS list as opaque.
        for (int i = 0; i < 64; ++i)
        {
            extras.transparency.push_back(static_cast<unsigned char>(i * 4));
        }
        // The single channel serves as palette indices; any byte is valid because the palette has
        // all 256 entries.
        Bytes indices = picture(1024, 1024, 1);
        palettePng = kite::test::encodePng(1024, 1024, PNG_COLOR_TYPE_PALETTE, 8, indices, extras);
        colorJpeg = kite::test::encodeJpeg(2048, 2048, 3, picture(2048, 2048, 3), 90);
        greyJpeg = kite::test::encodeJpeg(1024, 1024, 1, picture(1024, 1024, 1), 90);
    }
};

const Fixtures& fixtures()
{
    // Built on the first call and kept, so the encoding happens once and the files are already on
    // the heap when measure takes its baseline.
    static const Fixtures f;
    return f;
}

// libpng called directly with the engine's transforms; returns the pixel buffer (malloc).
struct PngRead
{
    const Bytes* file;
    size_t offset;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t length)
{
    auto* read = static_cast<PngRead*>(png_get_io_ptr(png));
    // offset never exceeds the file size, so this subtraction cannot wrap. png_error does not
    // return, so the copy below is reached only when enough bytes remain.
    if (length > read->file->size() - read->offset)
    {
        png_error(png, "short read");
    }
    std::memcpy(out, read->file->data() + read->offset, length);
    read->offset += length;
}

unsigned char* decodePngDirectly(const Bytes& file)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    PngRead read{&file, 0};
    png_set_read_fn(png, &read, readFromMemory);
    png_read_info(png, info);
    const png_uint_32 h = png_get_image_height(png, info);
    const int colorType = png_get_color_type(png, info);
    // Transforms have to be requested after png_read_info and before png_read_update_info, which
    // works them into the row size and colour type read below.
    if (colorType == PNG_COLOR_TYPE_PALETTE)
    {
        png_set_palette_to_rgb(png);
    }
    if (png_get_valid(png, info, PNG_INFO_tRNS))
    {
        png_set_tRNS_to_alpha(png);
    }
    png_read_update_info(png, info);
    // Size of a row after the transforms: 1024 palette pixels with tRNS become RGBA, so 4096 bytes
    // instead of 1024.
    const size_t rowBytes = png_get_rowbytes(png, info);
    auto* pixels = static_cast<unsigned char*>(std::malloc(rowBytes * h));
    std::vector<png_bytep> rows(h);
    for (png_uint_32 y = 0; y < h; ++y)
    {
        rows[y] = pixels + rowBytes * y;
    }
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    // This is the colour type after the transforms, so a palette image with tRNS is premultiplied
    // as well, while plain RGB skips the pass.
    if (png_get_color_type(png, info) == PNG_COLOR_TYPE_RGB_ALPHA)
    {
        for (size_t i = 0; i < rowBytes * h; i += 4)
        {
            // Adding 1 lets a shift replace the division by 255: alpha 255 multiplies by 256 and
            // leaves the colour unchanged, alpha 0 gives 0, and colour 200 at alpha 128 gives 200
            // * 129 >> 8 = 100.
            const unsigned a = pixels[i + 3] + 1u;
            pixels[i] = static_cast<unsigned char>((pixels[i] * a) >> 8);
            pixels[i + 1] = static_cast<unsigned char>((pixels[i + 1] * a) >> 8);
            pixels[i + 2] = static_cast<unsigned char>((pixels[i + 2] * a) >> 8);
        }
    }
    // Frees libpng's structures only; the pixels belong to the caller, who releases them with
    // std::free.
    png_destroy_read_struct(&png, &info, nullptr);
    return pixels;
}

// Runs `decode` once per iteration and reports the peak heap one decode needed, as counters.
template <typename Decode>
void measure(benchmark::State& state, const Bytes& file, size_t outputBytes, Decode decode)
{
    for (auto _ : state)
    {
        decode(file);
    }
    // The heap is measured on one extra decode after the timed loop. Starting the peak at the
    // current use leaves the fixtures and other live blocks out of the difference.
    const int64_t before = g_inUse.load();
    g_peak.store(before);
    decode(file);
    const int64_t peak = g_peak.load() - before;
    state.counters["input_MB"] = static_cast<double>(file.size()) / (1024 * 1024);
    state.counters["output_MB"] = static_cast<double>(outputBytes) / (1024 * 1024);
    state.counters["peak_heap_MB"] = static_cast<double>(peak) / (1024 * 1024);
    // Throughput is counted in decoded bytes, so it does not depend on how well a file compressed.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(outputBytes));
}

void decodeWithImage(const Bytes& file)
{
    auto* image = new kite::Image();
    if (!image->initWithImageData(file.data(), static_cast<ssize_t>(file.size())))
    {
        // Stops the whole run, so a failed decode cannot pass for a fast one.
        std::abort();
    }
    benchmark::DoNotOptimize(image->getData());
    // Released inside the timed call, just as the direct path frees its pixels there, so both
    // sides include the cost of freeing.
    image->release();
}

enum Case
{
    RgbaPng,
    RgbPng,
    PalettePng,
    ColorJpeg,
    GreyJpeg
};

// The grey JPEG is the default here and in outputFor: a new Case without its own label in both
// would silently be measured as GreyJpeg.
const Bytes& fileFor(int which)
{
    const Fixtures& f = fixtures();
    switch (which)
    {
    case RgbaPng:
        return f.rgbaPng;
    case RgbPng:
        return f.rgbPng;
    case PalettePng:
        return f.palettePng;
    case ColorJpeg:
        return f.colorJpeg;
    default:
        return f.greyJpeg;
    }
}

// Width times height times channels after decoding. The palette PNG counts four channels because
// its tRNS turns it into RGBA: 4 MB, against 3 MB for plain RGB.
size_t outputFor(int which)
{
    switch (which)
    {
    case RgbaPng:
    case PalettePng:
        return 1024 * 1024 * 4;
    case RgbPng:
        return 1024 * 1024 * 3;
    case ColorJpeg:
        return 2048 * 2048 * 3;
    default:
        return 1024 * 1024;
    }
}

void BM_ImageDecode(benchmark::State& state, int which)
{
    // fileFor is evaluated before measure starts its loop, so building the fixtures on first use
    // is not timed.
    measure(state, fileFor(which), outputFor(which), decodeWithImage);
}

void BM_DirectDecode(benchmark::State& state, int which)
{
    const bool jpeg = which == ColorJpeg || which == GreyJpeg;
    measure(state, fileFor(which), outputFor(which),
            [jpeg](const Bytes& file)
            {
                unsigned char* pixels = jpeg ? kite::test::decodeJpegDirectly(file) : decodePngDirectly(file);
                benchmark::DoNotOptimize(pixels);
                std::free(pixels);
            });
}
} // namespace

// Each case's two ways run one after the other, so a pair is measured under the same load.
BENCHMARK_CAPTURE(BM_ImageDecode, rgba_png_1024, RgbaPng)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DirectDecode, rgba_png_1024, RgbaPng)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImageDecode, rgb_png_1024, RgbPng)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DirectDecode, rgb_png_1024, RgbPng)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImageDecode, palette_trns_png_1024, PalettePng)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DirectDecode, palette_trns_png_1024, PalettePng)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImageDecode, color_jpeg_2048, ColorJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DirectDecode, color_jpeg_2048, ColorJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImageDecode, grey_jpeg_1024, GreyJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DirectDecode, grey_jpeg_1024, GreyJpeg)->Unit(benchmark::kMillisecond);
