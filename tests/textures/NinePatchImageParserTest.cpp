// The nine-patch parser over decoded ".9.png" pixels: marker runs on the top row and left column,
// runs that reach the frame's end, alpha in the image's own format, rotated frames, frames that
// overhang the image.
#include "kite/renderer/textures/NinePatchImageParser.h"

#include "kite/director/Director.h"
#include "kite/renderer/textures/Image.h"

#include <gtest/gtest.h>
#include <png.h>

#include <vector>

#include "tests/support/DirectorDriver.h"
#include "tests/support/GLTestHarness.h"
#include "tests/support/ImageFixtures.h"

namespace kite
{
namespace
{
using test::Bytes;

TEST(NinePatchImageParserTest, NamesEndInDotNinePng)
{
    const struct
    {
        const char* path;
        bool ninePatch;
    } cases[] = {{"button.9.png", true},  {"a.9.png", true},     {".9.png", false},
                 {"button.9.PNG", false}, {"button.png", false}, {"dir/x.9.png", true}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(NinePatchImageParser::isNinePatchImage(c.path), c.ninePatch) << c.path;
    }
}

// An RGBA image of w x h, transparent, with markers where `marked` says (x, y pairs).
Image* rgbaImage(int w, int h, const std::vector<std::pair<int, int>>& marked)
{
    Bytes rgba(static_cast<size_t>(w) * h * 4, 0);
    for (auto [x, y] : marked)
    {
        rgba[(static_cast<size_t>(y) * w + x) * 4 + 3] = 255;
    }
    auto* image = new Image();
    EXPECT_TRUE(image->initWithImageData(test::encodeRgbaPng(w, h, rgba).data(),
                                         static_cast<ssize_t>(test::encodeRgbaPng(w, h, rgba).size())));
    return image;
}

std::vector<std::pair<int, int>> row(int y, int from, int to)
{
    std::vector<std::pair<int, int>> out;
    for (int x = from; x < to; ++x)
    {
        out.push_back({x, y});
    }
    return out;
}

std::vector<std::pair<int, int>> column(int x, int from, int to)
{
    std::vector<std::pair<int, int>> out;
    for (int y = from; y < to; ++y)
    {
        out.push_back({x, y});
    }
    return out;
}

std::vector<std::pair<int, int>> both(std::vector<std::pair<int, int>> a,
                                      const std::vector<std::pair<int, int>>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The insets are divided by the director's content scale factor, hence a director.
class NinePatchInsetsTest : public test::GLTest
{
protected:
    void TearDown() override
    {
        test::destroyDirectorForTests();
        test::GLTest::TearDown();
    }

    static Rect insets(Image* image, const Rect& frame, bool rotated)
    {
        const Rect result = NinePatchImageParser(image, frame, rotated).parseCapInset();
        image->release();
        return result;
    }
};

TEST_F(NinePatchInsetsTest, MarkerRunsBecomeInsetsInPoints)
{
    Director::getInstance()->setContentScaleFactor(2.0f);
    // Top row marked at 3..6, left column at 2..4: (3, 2, 4, 3) pixels, halved.
    EXPECT_EQ(insets(rgbaImage(12, 8, both(row(0, 3, 7), column(0, 2, 5))), Rect(0, 0, 12, 8), false),
              Rect(1.5f, 1.0f, 2.0f, 1.5f));
    Director::getInstance()->setContentScaleFactor(1.0f);

    const struct
    {
        const char* name;
        Image* image;
        Rect frame;
        bool rotated;
        Rect expected;
    } cases[] = {
        {"no markers at all", rgbaImage(8, 8, {}), Rect(0, 0, 8, 8), false, Rect(0, 0, 0, 0)},
        // A run reaching the end of the line ends at the line's length, not at 0.
        {"runs to the edge", rgbaImage(8, 8, both(row(0, 5, 8), column(0, 6, 8))), Rect(0, 0, 8, 8), false,
         Rect(5, 6, 3, 2)},
        // The frame's own length is scanned: a marker just outside it does not extend the run.
        {"frame inside a wider image", rgbaImage(10, 6, both(row(0, 4, 7), column(0, 1, 3))),
         Rect(0, 0, 6, 6), false, Rect(4, 1, 2, 2)},
        // A frame that claims more than the image is cut at the image's edge.
        {"frame overhanging", rgbaImage(6, 6, both(row(1, 2, 6), column(1, 2, 5))), Rect(1, 1, 40, 40), false,
         Rect(1, 1, 4, 3)},
        {"frame outside", rgbaImage(4, 4, row(0, 0, 4)), Rect(9, 9, 2, 2), false, Rect(0, 0, 0, 0)},
        // A frame stored rotated clockwise: its original top row is the right-most column of the 5-wide
        // region (markers at 2..5), its left column is the top row reversed (markers at 1..2 of 5).
        {"rotated", rgbaImage(5, 8, both(column(4, 2, 6), row(0, 1, 3))), Rect(0, 0, 8, 5), true,
         Rect(2, 2, 4, 2)},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(insets(c.image, c.frame, c.rotated), c.expected) << c.name;
    }
}

TEST_F(NinePatchInsetsTest, AlphaIsReadInTheImagesOwnFormat)
{
    // Grey with alpha: two bytes a pixel, alpha second.
    Bytes greyAlpha(6 * 4 * 2, 0);
    for (int x = 1; x < 4; ++x)
    {
        greyAlpha[x * 2 + 1] = 255;
    }
    greyAlpha[2 * 6 * 2 + 1] = 255;
    auto* ai88 = new Image();
    const Bytes file = test::encodePng(6, 4, PNG_COLOR_TYPE_GRAY_ALPHA, 8, greyAlpha);
    ASSERT_TRUE(ai88->initWithImageData(file.data(), static_cast<ssize_t>(file.size())));
    ASSERT_EQ(ai88->getRenderFormat(), PixelFormat::AI88);
    EXPECT_EQ(insets(ai88, Rect(0, 0, 6, 4), false), Rect(1, 2, 3, 1));

    // Without alpha every pixel is a marker: one run over each whole line.
    auto* rgb = new Image();
    const Bytes rgbFile = test::encodePng(5, 3, PNG_COLOR_TYPE_RGB, 8, Bytes(5 * 3 * 3, 0));
    ASSERT_TRUE(rgb->initWithImageData(rgbFile.data(), static_cast<ssize_t>(rgbFile.size())));
    EXPECT_EQ(insets(rgb, Rect(0, 0, 5, 3), false), Rect(0, 0, 5, 3));
}
} // namespace
} // namespace kite
