// The headless GL test harness: environment, llvmpipe context, PNG files and golden comparison.
#include "tests/support/GLTestHarness.h"

#include "kite/director/Director.h"

#include <dlfcn.h>
#include <link.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace kite::test
{

std::uint32_t RGBAImage::at(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width || y >= height)
    {
        return 0;
    }
    const std::uint8_t* p = pixels.data() + (static_cast<size_t>(y) * width + x) * 4;
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

void setGLTestEnvironment()
{
    // llvmpipe renders bit-identically for any thread count; two keeps CI machines responsive.
    setenv("LP_NUM_THREADS", "2", 0);
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    // On a machine with a GPU the surfaceless platform would pick its driver; references are llvmpipe's.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
}

namespace
{

// Mesa unloads its driver (and LLVM with it) when the last display is terminated, and drawing loads
// helpers of its own that go with the last context. Whatever they leak is then reported with stack
// frames that no longer resolve, so the LeakSanitizer suppressions, which match library names,
// cannot tell it from a leak of ours. Keeping every loaded library until exit keeps those frames
// named; project code is linked statically into the test, so its leaks are reported as before.
int pinLibrary(dl_phdr_info* info, size_t, void*)
{
    if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0')
    {
        dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }
    return 0;
}

} // namespace

void keepGLDriverLoaded()
{
    dl_iterate_phdr(&pinLibrary, nullptr);
}

std::unique_ptr<oskit::HeadlessGLContext> createTestContext(int width, int height, std::string& error)
{
    setGLTestEnvironment();
    auto context = oskit::HeadlessGLContext::create(width, height, &error);
    if (!context)
    {
        return nullptr;
    }
    keepGLDriverLoaded();
    gl::loadExtensions(oskit::HeadlessGLContext::getProcAddress);
    const std::string renderer = context->renderer();
    if (renderer.find("llvmpipe") == std::string::npos)
    {
        error = "GL tests need Mesa's llvmpipe, but GL_RENDERER is \"" + renderer +
                "\"; reference images only match llvmpipe output";
        return nullptr;
    }
    return context;
}

bool writePng(const std::string& path, const RGBAImage& image, std::string* error)
{
    if (image.empty() || image.pixels.size() != static_cast<size_t>(image.width) * image.height * 4)
    {
        if (error != nullptr)
        {
            *error = "writePng: image has no pixels or a wrong buffer size: " + path;
        }
        return false;
    }
    std::error_code ec;
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty())
    {
        std::filesystem::create_directories(parent, ec);
    }

    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&png, path.c_str(), 0, image.pixels.data(), 0, nullptr))
    {
        if (error != nullptr)
        {
            *error = "writePng: " + path + ": " + png.message;
        }
        png_image_free(&png);
        return false;
    }
    return true;
}

bool readPng(const std::string& path, RGBAImage& image, std::string* error)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str()))
    {
        if (error != nullptr)
        {
            *error = "readPng: " + path + ": " + png.message;
        }
        return false;
    }
    png.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr))
    {
        if (error != nullptr)
        {
            *error = "readPng: " + path + ": " + png.message;
        }
        png_image_free(&png);
        return false;
    }
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.pixels = std::move(pixels);
    return true;
}

std::string goldenPath(const std::string& name)
{
    return std::string(KITE_SOURCE_DIR) + "/tests/golden/" + name + ".png";
}

std::string goldenFailureDir()
{
    return std::string(KITE_BINARY_DIR) + "/golden-failures";
}

namespace
{

bool isPlainName(const std::string& name)
{
    // A reference name becomes a file name in the source tree: no folders, no way out of it.
    return !name.empty() && name[0] != '.' &&
           std::all_of(name.begin(), name.end(),
                       [](char c)
                       {
                           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                  (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
                       });
}

struct Difference
{
    std::size_t pixels = 0;
    int largestChannel = 0;
    int firstX = -1;
    int firstY = -1;
    RGBAImage diff;
};

Difference compare(const RGBAImage& actual, const RGBAImage& expected, int channelTolerance)
{
    Difference result;
    result.diff.width = actual.width;
    result.diff.height = actual.height;
    result.diff.pixels.resize(actual.pixels.size());
    for (int y = 0; y < actual.height; ++y)
    {
        for (int x = 0; x < actual.width; ++x)
        {
            const size_t i = (static_cast<size_t>(y) * actual.width + x) * 4;
            int largest = 0;
            for (int c = 0; c < 4; ++c)
            {
                largest =
                    std::max(largest, std::abs(int(actual.pixels[i + c]) - int(expected.pixels[i + c])));
            }
            std::uint8_t* out = result.diff.pixels.data() + i;
            if (largest > channelTolerance)
            {
                if (result.pixels == 0)
                {
                    result.firstX = x;
                    result.firstY = y;
                }
                ++result.pixels;
                out[0] = 255, out[1] = 0, out[2] = 0, out[3] = 255;
            }
            else if (largest > 0)
            {
                out[0] = 255, out[1] = 255, out[2] = 0, out[3] = 255;
            }
            else
            {
                // Matching pixels as a faint grey copy, so the red ones can be placed in the picture.
                const int grey = (expected.pixels[i] + expected.pixels[i + 1] + expected.pixels[i + 2]) / 3;
                out[0] = out[1] = out[2] = static_cast<std::uint8_t>(64 + grey / 4);
                out[3] = 255;
            }
            result.largestChannel = std::max(result.largestChannel, largest);
        }
    }
    return result;
}

std::string hex(std::uint32_t rgba)
{
    char buffer[16];
    std::snprintf(buffer, sizeof(buffer), "0x%08X", rgba);
    return buffer;
}

} // namespace

::testing::AssertionResult matchesGolden(const RGBAImage& actual, const std::string& name,
                                         const GoldenTolerance& tolerance)
{
    if (!isPlainName(name))
    {
        return ::testing::AssertionFailure()
               << "golden name \"" << name << "\" must be a plain file name (letters, digits, '_', '-', '.')";
    }
    if (actual.empty() || actual.pixels.size() != static_cast<size_t>(actual.width) * actual.height * 4)
    {
        return ::testing::AssertionFailure()
               << "golden \"" << name << "\": the frame to compare has no pixels";
    }
    const std::string reference = goldenPath(name);

    const char* update = std::getenv("KITE_UPDATE_GOLDEN");
    if (update != nullptr && std::string(update) == "1")
    {
        std::string error;
        if (!writePng(reference, actual, &error))
        {
            return ::testing::AssertionFailure()
                   << "KITE_UPDATE_GOLDEN=1: could not write the reference: " << error;
        }
        return ::testing::AssertionFailure()
               << "KITE_UPDATE_GOLDEN=1: wrote the reference " << reference
               << "; look at it, commit it, and run again without KITE_UPDATE_GOLDEN";
    }

    if (!std::filesystem::exists(reference))
    {
        return ::testing::AssertionFailure()
               << "golden \"" << name << "\": no reference image at " << reference
               << "; make it once with KITE_UPDATE_GOLDEN=1, look at it and commit it";
    }
    RGBAImage expected;
    std::string error;
    if (!readPng(reference, expected, &error))
    {
        return ::testing::AssertionFailure()
               << "golden \"" << name << "\": cannot read the reference: " << error;
    }

    const std::string base = goldenFailureDir() + "/" + name;
    if (expected.width != actual.width || expected.height != actual.height)
    {
        writePng(base + "-actual.png", actual);
        writePng(base + "-expected.png", expected);
        return ::testing::AssertionFailure()
               << "golden \"" << name << "\": frame is " << actual.width << "x" << actual.height << " but "
               << reference << " is " << expected.width << "x" << expected.height << "; wrote " << base
               << "-actual.png and " << base << "-expected.png";
    }

    Difference difference = compare(actual, expected, tolerance.channel);
    const std::size_t total = static_cast<size_t>(actual.width) * actual.height;
    const std::size_t allowed = std::max(
        tolerance.maxPixels, static_cast<std::size_t>(tolerance.maxFraction * static_cast<double>(total)));
    if (difference.pixels <= allowed)
    {
        return ::testing::AssertionSuccess();
    }

    writePng(base + "-actual.png", actual);
    writePng(base + "-expected.png", expected);
    writePng(base + "-diff.png", difference.diff);
    std::ostringstream message;
    message << "golden \"" << name << "\": " << difference.pixels << " of " << total
            << " pixels differ by more than " << tolerance.channel << " (allowed " << allowed
            << "; largest channel difference " << difference.largestChannel << "); first at ("
            << difference.firstX << ", " << difference.firstY << ") from the top left: got "
            << hex(actual.at(difference.firstX, difference.firstY)) << ", expected "
            << hex(expected.at(difference.firstX, difference.firstY)) << ". Wrote " << base << "-actual.png, "
            << base << "-expected.png and " << base << "-diff.png";
    return ::testing::AssertionFailure() << message.str();
}

namespace
{
// The first failure to get an llvmpipe context; later tests fail with it instead of retrying.
std::string& contextFailure()
{
    static std::string failure;
    return failure;
}
} // namespace

void GLTest::SetUp()
{
    ASSERT_TRUE(contextFailure().empty()) << contextFailure();
    std::string error;
    _context = createTestContext(frameWidth(), frameHeight(), error);
    if (!_context)
    {
        contextFailure() = error.empty() ? "no headless GL context" : error;
        FAIL() << contextFailure();
    }
}

void GLTest::TearDown()
{
    // A director made while this context was current owns buffers and programs in it: it goes first,
    // so that the next test never tears it down on another context, or on none.
    Director::destroyInstanceForTests();
    // Drawing may have loaded more of the driver since the context was made.
    keepGLDriverLoaded();
    gl::clearExtensions();
    _context.reset();
}

RGBAImage GLTest::readFrame() const
{
    RGBAImage image;
    if (_context)
    {
        image.width = _context->width();
        image.height = _context->height();
        image.pixels = _context->readPixels();
    }
    return image;
}

} // namespace kite::test
