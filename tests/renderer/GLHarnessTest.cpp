// The GL function table, the recording layer and the headless harness that every GL test stands on.

// The routed names must survive system headers that come after them.
#include "kite/renderer/GLFunctions.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <SDL2/SDL.h>
#include <png.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/GLRecorder.h"
#include "tests/support/GLTestHarness.h"

namespace kite::test
{
namespace
{

// Clears the frame to opaque teal, then a scissored patch near the bottom left (in GL's terms) to
// orange, so the reference also pins which way up the frame is read.
constexpr int kPatchX = 6;
constexpr int kPatchY = 4;
constexpr int kPatchWidth = 20;
constexpr int kPatchHeight = 10;

// Teal fills the whole frame, then orange covers GL columns 6 to 25 and GL rows 4 to 13. GL counts
// rows from the bottom, so in a frame 48 high the patch lies on image rows 34 to 43. The
// clear_frame reference is compared with what this draws, so a change to a colour or to the box
// needs a new reference.
void drawClearFrame()
{
    // glClear obeys the scissor test, so a box still enabled from earlier drawing would keep the
    // teal from reaching the whole frame.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0.0f, 0.5f, 0.5f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(kPatchX, kPatchY, kPatchWidth, kPatchHeight);
    glClearColor(1.0f, 0.5f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
}

// Packed with red in the top byte and alpha in the lowest; a channel cleared to 0.5 is expected to
// read back as 0x80.
constexpr std::uint32_t kTeal = 0x008080FF;
constexpr std::uint32_t kOrange = 0xFF8000FF;

// Keeps KITE_UPDATE_GOLDEN away from tests that must not write references, and puts it back.
class ScopedNoGoldenUpdate
{
public:
    ScopedNoGoldenUpdate()
    {
        // The text is copied into _saved before unsetenv, which may invalidate the pointer that
        // getenv returned.
        if (const char* value = std::getenv("KITE_UPDATE_GOLDEN"))
        {
            _saved = value;
            unsetenv("KITE_UPDATE_GOLDEN");
        }
    }
    ~ScopedNoGoldenUpdate()
    {
        if (_saved)
        {
            setenv("KITE_UPDATE_GOLDEN", _saved->c_str(), 1);
        }
    }

private:
    // Empty when the variable was not set at all, which is not the same as set to an empty string;
    // the destructor then leaves the environment alone.
    std::optional<std::string> _saved;
};

// Puts the live table back after a test edits it by hand.
class ScopedTable
{
public:
    // gl::table() hands out the live table by reference, so the member keeps a full copy and the
    // destructor assigns it back whole.
    ScopedTable() : _saved(gl::table()) {}
    ~ScopedTable() { gl::table() = _saved; }

private:
    gl::Table _saved;
};

using GLHarnessTest = GLTest;

TEST_F(GLHarnessTest, ClearedFrameMatchesReferenceTopRowFirst)
{
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    drawClearFrame();
    const RGBAImage frame = readFrame();
    ASSERT_EQ(frame.width, 64);
    ASSERT_EQ(frame.height, 48);

    // GL row kPatchY is image row height - 1 - kPatchY.
    EXPECT_EQ(frame.at(kPatchX, frame.height - 1 - kPatchY), kOrange);
    // The opposite corner of the patch: column 6 + 20 - 1 = 25 and image row 48 - 4 - 10 = 34,
    // which is GL row 13. A frame read upside down would show teal here.
    EXPECT_EQ(frame.at(kPatchX + kPatchWidth - 1, frame.height - kPatchY - kPatchHeight), kOrange);
    // Image row 44 is GL row 3, just below the patch, and the next check takes column 5, just left
    // of it. Both must still be teal, so the box can't be one pixel too large on those sides.
    EXPECT_EQ(frame.at(kPatchX, frame.height - kPatchY), kTeal);
    EXPECT_EQ(frame.at(kPatchX - 1, frame.height - 1 - kPatchY), kTeal);
    EXPECT_EQ(frame.at(0, 0), kTeal);

    EXPECT_TRUE(frameMatchesGolden("clear_frame"));
}

TEST_F(GLHarnessTest, ResizedFrameReadsBackAtTheNewSize)
{
    ASSERT_TRUE(context().resize(17, 9));
    glClearColor(1.0f, 0.5f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    const RGBAImage frame = readFrame();
    ASSERT_EQ(frame.width, 17);
    ASSERT_EQ(frame.height, 9);
    ASSERT_EQ(frame.pixels.size(), 17u * 9u * 4u);
    EXPECT_EQ(frame.at(16, 8), kOrange);
    EXPECT_FALSE(context().resize(0, 9));
}

TEST_F(GLHarnessTest, RecorderCountsForwardsAndRestoresTheTable)
{
    const gl::Table before = gl::table();
    {
        // The recorder lives in a block of its own so that its destructor has run before the table
        // is compared with the copy taken above.
        GLRecorder rec;
        glClearColor(1.0f, 0.5f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glBindTexture(GL_TEXTURE_2D, 0);
        glClear(GL_COLOR_BUFFER_BIT);

        EXPECT_EQ(rec.count("glClear"), 2);
        EXPECT_EQ(rec.count("glUseProgram"), 0);
        const std::vector<std::string> expectedNames{"glClearColor", "glClear", "glBindTexture", "glClear"};
        EXPECT_EQ(rec.names(), expectedNames);
        // Integers are recorded, floats are not.
        EXPECT_EQ(rec.calls()[0], (GLCall{"glClearColor", {}}));
        EXPECT_EQ(rec.calls()[2], (GLCall{"glBindTexture", {GL_TEXTURE_2D, 0}}));

        rec.clear();
        // Clearing empties the log but leaves the recorder in place: the glGetError below is
        // logged again. Its count is 1 only as long as readFrame makes no glGetError call through
        // the table.
        EXPECT_EQ(rec.size(), 0u);
        // Forwarded: the clears reached the context, and queries return real answers.
        EXPECT_EQ(readFrame().at(0, 0), kOrange);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_EQ(rec.count("glGetError"), 1);
    }
    EXPECT_EQ(gl::table().Clear, before.Clear);
    EXPECT_EQ(gl::table().GetError, before.GetError);
    EXPECT_EQ(gl::table().GenVertexArraysOES, before.GenVertexArraysOES);
    // One more call through the restored entry, now that the recorder is gone.
    glClear(GL_COLOR_BUFFER_BIT);
}

TEST_F(GLHarnessTest, ExtensionEntriesFollowTheContextsExtensionString)
{
    // Both sides are compared as booleans, so the test holds on a driver with the extension and on
    // one without it.
    EXPECT_EQ(glGenVertexArraysOES != nullptr, gl::hasExtension("GL_OES_vertex_array_object"));
    EXPECT_EQ(glBindVertexArrayOES != nullptr, gl::hasExtension("GL_OES_vertex_array_object"));
    EXPECT_EQ(glMapBufferOES != nullptr, gl::hasExtension("GL_OES_mapbuffer"));
    EXPECT_EQ(glDiscardFramebufferEXT != nullptr, gl::hasExtension("GL_EXT_discard_framebuffer"));
    EXPECT_FALSE(gl::hasExtension("GL_KITE_no_such_extension"));
    // A prefix shared by real extension names is not an extension itself, so a plain substring
    // search would fail here.
    EXPECT_FALSE(gl::hasExtension("GL_OES"));

    if (glGenVertexArraysOES != nullptr)
    {
        GLuint vao = 0;
        glGenVertexArraysOES(1, &vao);
        EXPECT_NE(vao, 0u);
        glDeleteVertexArraysOES(1, &vao);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

TEST_F(GLHarnessTest, GoldenComparisonReportsMismatchesAndHonoursTolerance)
{
    ScopedNoGoldenUpdate noUpdate;
    drawClearFrame();
    const RGBAImage frame = readFrame();
    // The cases below alter copies of this frame, so their results mean something only if the
    // unaltered frame matches exactly.
    ASSERT_TRUE(matchesGolden(frame, "clear_frame"));

    auto withChangedPixels = [&](int count, int delta)
    {
        RGBAImage changed = frame;
        for (int i = 0; i < count; ++i)
        {
            // Picks the red byte of every seventh pixel: i = 5 gives pixel 35. With at most six
            // changes they all stay in the top row, which is teal with red 0, so adding 100 gives
            // 100 and never wraps.
            std::uint8_t& red = changed.pixels[static_cast<size_t>(i) * 4 * 7];
            red = static_cast<std::uint8_t>(red + delta);
        }
        return changed;
    };

    struct Case
    {
        const char* what;
        int pixels;
        int delta;
        GoldenTolerance tolerance;
        bool matches;
    };
    // Five pixels of 64 * 48 = 3072 are about 0.16 percent, which the text tolerance lets through
    // even when they are far off. GoldenTolerance{0, 5, 0.0} forgives no channel difference but
    // allows five differing pixels, so the sixth one tips the result.
    const Case cases[] = {
        {"one channel off by one fails exact", 1, 1, GoldenTolerance::exact(), false},
        {"small channel differences pass the text tolerance", 5, 6, GoldenTolerance::text(), true},
        {"a few far-off pixels pass within the fraction", 5, 100, GoldenTolerance::text(), true},
        {"far-off pixels fail with no fraction", 5, 100, GoldenTolerance::text(8, 0.0), false},
        {"far-off pixels pass within a pixel count", 5, 100, GoldenTolerance{0, 5, 0.0}, true},
        {"one more than the pixel count fails", 6, 100, GoldenTolerance{0, 5, 0.0}, false},
    };
    for (const Case& c : cases)
    {
        // AssertionResult converts to bool only explicitly, hence the cast.
        EXPECT_EQ(static_cast<bool>(
                      matchesGolden(withChangedPixels(c.pixels, c.delta), "clear_frame", c.tolerance)),
                  c.matches)
            << c.what;
    }

    // Pictures from an earlier run or from the failing cases above could satisfy the checks below,
    // so they go first. The error_code overload keeps a file that isn't there from throwing.
    std::error_code ec;
    const std::string base = goldenFailureDir() + "/clear_frame";
    for (const char* suffix : {"-actual.png", "-expected.png", "-diff.png"})
    {
        std::filesystem::remove(base + suffix, ec);
    }
    const ::testing::AssertionResult result = matchesGolden(withChangedPixels(1, 50), "clear_frame");
    ASSERT_FALSE(result);
    EXPECT_NE(std::string(result.message()).find(goldenFailureDir()), std::string::npos) << result.message();
    RGBAImage diff;
    ASSERT_TRUE(readPng(base + "-diff.png", diff));
    EXPECT_EQ(diff.at(0, 0), 0xFF0000FFu);
    RGBAImage actual;
    ASSERT_TRUE(readPng(base + "-actual.png", actual));
    // The lambda gives the same bytes for the same arguments, so the expected picture is simply
    // built again.
    EXPECT_EQ(actual.pixels, withChangedPixels(1, 50).pixels);
    EXPECT_TRUE(std::filesystem::exists(base + "-expected.png"));
}

TEST(GoldenImages, MissingReferenceOrBadNameFailsWithoutWritingAnything)
{
    ScopedNoGoldenUpdate noUpdate;
    const RGBAImage image{2, 1, {1, 2, 3, 4, 5, 6, 7, 8}};

    const ::testing::AssertionResult missing = matchesGolden(image, "kite_no_such_reference");
    EXPECT_FALSE(missing);
    EXPECT_NE(std::string(missing.message()).find("no reference image"), std::string::npos)
        << missing.message();
    EXPECT_FALSE(std::filesystem::exists(goldenPath("kite_no_such_reference")));

    // The name becomes part of a file path, so one with a separator, an empty one or one with a
    // leading dot has to be refused.
    for (const char* name : {"../escape", "sub/dir", "", ".hidden"})
    {
        EXPECT_FALSE(matchesGolden(image, name)) << name;
    }
    EXPECT_FALSE(matchesGolden(RGBAImage{}, "clear_frame"));
}

TEST(PngFiles, RoundTripKeepsEveryChannelIncludingAlpha)
{
    RGBAImage image{3, 2, {}};
    for (int i = 0; i < 3 * 2 * 4; ++i)
    {
        // The step of 37 is odd, so the 24 bytes all differ even after wrapping at 256 (i = 7
        // gives 260, stored as 4). Any swapped channel, pixel or row shows up.
        image.pixels.push_back(static_cast<std::uint8_t>(i * 37 + 1));
    }
    image.pixels[3] = 0; // a fully transparent pixel keeps its colour
    const std::string path = std::string(KITE_BINARY_DIR) + "/test-output/png-roundtrip/image.png";
    std::string error;
    ASSERT_TRUE(writePng(path, image, &error)) << error;

    RGBAImage back;
    ASSERT_TRUE(readPng(path, back, &error)) << error;
    EXPECT_EQ(back.width, 3);
    EXPECT_EQ(back.height, 2);
    EXPECT_EQ(back.pixels, image.pixels);

    EXPECT_FALSE(readPng(path + ".missing", back, &error));
    EXPECT_FALSE(error.empty());
}

TEST(GLRecording, RecordOnlyModeNeedsNoContext)
{
    // In this mode calls stop at the recorder, which is why a plain TEST without the GL fixture is
    // enough and glGetError answers 0.
    GLRecorder rec(GLRecorder::Mode::RecordOnly);
    glBindTexture(GL_TEXTURE_2D, 7);
    glUniform1i(3, -2);
    EXPECT_EQ(glGetError(), 0u);
    const std::vector<GLCall> expected{
        {"glBindTexture", {GL_TEXTURE_2D, 7}},
        {"glUniform1i", {3, -2}},
        {"glGetError", {}},
    };
    EXPECT_EQ(rec.calls(), expected);
}

TEST(GLExtensions, OnlyWholeTokensOfTheExtensionStringCount)
{
    struct Case
    {
        const char* list;
        const char* name;
        bool found;
    };
    // GL_AB starts with GL_A, and the empty name is a substring of every string, so strstr alone
    // would get both wrong. The doubled and the trailing space check that gaps between tokens do
    // no harm.
    const Case cases[] = {
        {"GL_A GL_B GL_C", "GL_B", true},
        {"GL_A GL_B GL_C", "GL_C", true},
        {"GL_A GL_B GL_C ", "GL_A", true},
        {"GL_A  GL_B", "GL_B", true},
        {"GL_AB GL_C", "GL_A", false},
        {"GL_A GL_BC", "GL_C", false},
        {"", "GL_A", false},
        {"GL_A", "", false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(gl::extensionListContains(c.list, c.name), c.found) << '"' << c.list << "\" / " << c.name;
    }
}

const GLubyte* GL_APIENTRY fakeExtensionString(GLenum name)
{
    // Only the first name is a real match. The other two carry an extra ending, so a prefix match
    // would wrongly load their entries.
    static const char* const kList =
        "GL_OES_vertex_array_object GL_OES_mapbufferX GL_EXT_discard_framebuffer_2";
    return name == GL_EXTENSIONS ? reinterpret_cast<const GLubyte*>(kList) : nullptr;
}

// Only its address matters. The table would call it with other signatures, so the test compares
// the entries and never calls them.
void GL_APIENTRY fakeEntry() {}

TEST(GLExtensions, AnExtensionNotNamedGetsANullEntryEvenWhenTheLoaderHasOne)
{
    ScopedTable restore;
    // loadExtensions reads the extension string through this entry, so the fake has to be in place
    // before the call.
    gl::table().GetString = &fakeExtensionString;
    int lookups = 0;
    // Like eglGetProcAddress: an address for every name, present or not.
    gl::loadExtensions(
        [&](const char*) -> gl::ProcAddress
        {
            ++lookups;
            return &fakeEntry;
        });
    EXPECT_NE(gl::table().GenVertexArraysOES, nullptr);
    EXPECT_NE(gl::table().IsVertexArrayOES, nullptr);
    EXPECT_EQ(gl::table().MapBufferOES, nullptr);
    EXPECT_EQ(gl::table().UnmapBufferOES, nullptr);
    EXPECT_EQ(gl::table().DiscardFramebufferEXT, nullptr);
    // The four vertex array entries (Gen, Bind, Delete, Is) are the only lookups: for an extension
    // that isn't named the loader is not even asked.
    EXPECT_EQ(lookups, 4);

    gl::clearExtensions();
    EXPECT_EQ(gl::table().GenVertexArraysOES, nullptr);
    // Clearing touches the extension entries only; a core entry such as Clear keeps its default.
    EXPECT_EQ(gl::table().Clear, gl::defaultTable().Clear);
}

} // namespace
} // namespace kite::test
