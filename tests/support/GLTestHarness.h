// Headless GL test support: the GL test environment, a fixture with an llvmpipe context, frame
// read-back, PNG reading and writing, and comparison with reference images in tests/golden.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kite/renderer/GLFunctions.h"
#include "oskit/eagl/HeadlessGLContext.h"

namespace kite::test
{

// An RGBA8 image, rows from top to bottom.
struct RGBAImage
{
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    bool empty() const { return width <= 0 || height <= 0; }
    // The pixel at (x, y), y counted from the top, as 0xRRGGBBAA.
    std::uint32_t at(int x, int y) const;
};

// Sets LP_NUM_THREADS=2, MESA_SHADER_CACHE_DISABLE=true and LIBGL_ALWAYS_SOFTWARE=1 where the
// environment does not set them already. Must run before EGL initialises; the fixture calls it.
void setGLTestEnvironment();

// Keeps Mesa's driver and LLVM loaded until exit once a context has loaded them, so that their own
// leaks keep resolvable stack frames and tests/lsan.supp can tell them from the project's. Call it
// after creating a context by other means than createTestContext (which calls it).
void keepGLDriverLoaded();

// A context for tests: sets the environment, creates the context and checks that it renders with
// llvmpipe (golden images are only reproducible there). Null plus a message in `error` otherwise.
std::unique_ptr<oskit::HeadlessGLContext> createTestContext(int width, int height, std::string& error);

// PNG files through libpng. Writing creates missing parent folders.
bool writePng(const std::string& path, const RGBAImage& image, std::string* error = nullptr);
bool readPng(const std::string& path, RGBAImage& image, std::string* error = nullptr);

// How far a frame may stray from its reference. The default is exact; text rendering gets a little
// room for anti-aliased edges.
struct GoldenTolerance
{
    // A pixel differs when any channel differs by more than this.
    int channel = 0;
    // The comparison passes while at most max(maxPixels, maxFraction * pixel count) pixels differ.
    std::size_t maxPixels = 0;
    double maxFraction = 0.0;

    static GoldenTolerance exact() { return {}; }
    static GoldenTolerance text(int channel = 8, double maxFraction = 0.01)
    {
        return {channel, 0, maxFraction};
    }
};

// tests/golden/<name>.png in the source tree; <build>/golden-failures where mismatches are written.
std::string goldenPath(const std::string& name);
std::string goldenFailureDir();

// Compares `actual` with tests/golden/<name>.png. On a mismatch it writes <name>-actual.png,
// <name>-expected.png and <name>-diff.png (differing pixels red, within-tolerance ones yellow) under
// goldenFailureDir() and names them in the failure. The reference is written only when the
// environment sets KITE_UPDATE_GOLDEN=1, and then the result is a failure that says so, so an update
// run never passes unnoticed. A missing reference is a failure.
::testing::AssertionResult matchesGolden(const RGBAImage& actual, const std::string& name,
                                         const GoldenTolerance& tolerance = GoldenTolerance::exact());

// A test with a fresh headless context current for its duration. Override frameWidth() and
// frameHeight() for another frame size. Fails at once, with the reason, when no llvmpipe context
// can be had (and every later test of the process fails the same way without retrying).
class GLTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    virtual int frameWidth() const { return 64; }
    virtual int frameHeight() const { return 48; }

    oskit::HeadlessGLContext& context() { return *_context; }
    virtual RGBAImage readFrame() const;
    ::testing::AssertionResult
    frameMatchesGolden(const std::string& name,
                       const GoldenTolerance& tolerance = GoldenTolerance::exact()) const
    {
        return matchesGolden(readFrame(), name, tolerance);
    }

private:
    std::unique_ptr<oskit::HeadlessGLContext> _context;
};

} // namespace kite::test
