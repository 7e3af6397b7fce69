// Images the widget tests draw, made in the test (quarters, a checkered panel, a ".9.png", a segmented
// bar), a scene whose points are pixels to show them in, and the goldens' dark stage.
#pragma once

#include "kite/scene/Layer.h"
#include "tests/sprites/SpriteTestSupport.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/TempDirectory.h"

#include <cstdint>
#include <functional>
#include <string>

namespace kite::test
{
struct Rgba
{
    uint8_t r, g, b, a;
};

inline Bytes paint(int width, int height, const std::function<Rgba(int x, int y)>& colourAt)
{
    Bytes pixels(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            const Rgba c = colourAt(x, y);
            uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
            p[3] = c.a;
        }
    }
    return pixels;
}

inline std::string writeImage(const TempDirectory& folder, const std::string& name, int width, int height,
                              const std::function<Rgba(int x, int y)>& colourAt)
{
    const Bytes png = encodeRgbaPng(width, height, paint(width, height, colourAt));
    const std::string path = folder / name;
    writeFile(path, std::string(png.begin(), png.end()));
    return path;
}

// 100 x 60: red top left, green top right, blue bottom left, yellow bottom right (rows from the top).
inline std::string quartersImage(const TempDirectory& folder)
{
    return writeImage(folder, "quarters.png", 100, 60,
                      [](int x, int y)
                      {
                          const bool left = x < 50;
                          const bool top = y < 30;
                          if (top)
                          {
                              return left ? Rgba{220, 40, 40, 255} : Rgba{40, 200, 60, 255};
                          }
                          return left ? Rgba{40, 70, 220, 255} : Rgba{240, 220, 40, 255};
                      });
}

// 90 x 90 in thirds: corners checkered in 6-pixel squares, edges orange, the centre white.
inline std::string panelImage(const TempDirectory& folder)
{
    return writeImage(folder, "panel.png", 90, 90,
                      [](int x, int y)
                      {
                          const bool middleX = x >= 30 && x < 60;
                          const bool middleY = y >= 30 && y < 60;
                          if (middleX && middleY)
                          {
                              return Rgba{250, 250, 250, 255};
                          }
                          if (middleX || middleY)
                          {
                              return Rgba{240, 140, 30, 255};
                          }
                          return ((x / 6 + y / 6) % 2) ? Rgba{30, 40, 120, 255} : Rgba{150, 200, 250, 255};
                      });
}

// 32 x 32 with the one-pixel marker border: the stretchable middle is inner pixels 10 to 19 on both
// axes; inner corners red, edges green, the centre white; the rest of the border transparent.
inline std::string ninePatchImage(const TempDirectory& folder)
{
    return writeImage(folder, "patch.9.png", 32, 32,
                      [](int x, int y)
                      {
                          const bool border = x == 0 || y == 0 || x == 31 || y == 31;
                          if (border)
                          {
                              const bool marker =
                                  (y == 0 && x >= 11 && x <= 20) || (x == 0 && y >= 11 && y <= 20);
                              return marker ? Rgba{0, 0, 0, 255} : Rgba{0, 0, 0, 0};
                          }
                          const bool middleX = x >= 11 && x <= 20;
                          const bool middleY = y >= 11 && y <= 20;
                          if (middleX && middleY)
                          {
                              return Rgba{250, 250, 250, 255};
                          }
                          return (middleX || middleY) ? Rgba{40, 180, 70, 255} : Rgba{210, 40, 40, 255};
                      });
}

// 200 x 40 in eight 25-pixel segments of different colours, each with a dark tick at its left edge.
inline std::string barImage(const TempDirectory& folder)
{
    static const Rgba segments[8] = {{230, 50, 50, 255},  {240, 150, 40, 255}, {240, 230, 50, 255},
                                     {80, 200, 80, 255},  {50, 200, 200, 255}, {60, 110, 230, 255},
                                     {150, 80, 220, 255}, {230, 90, 180, 255}};
    return writeImage(folder, "bar.png", 200, 40,
                      [](int x, int y)
                      {
                          if (x % 25 < 3 && y > 8 && y < 32)
                          {
                              return Rgba{20, 20, 20, 255};
                          }
                          return segments[x / 25];
                      });
}

// A running scene whose points are pixels (2D projection) and the images above in a scratch folder.
class WidgetImageTest : public SpriteSceneTest
{
protected:
    void SetUp() override
    {
        SpriteSceneTest::SetUp();
        if (HasFatalFailure())
        {
            return;
        }
        quarters = quartersImage(dir);
        panel = panelImage(dir);
        patch = ninePatchImage(dir);
        bar = barImage(dir);
    }

    std::string quarters;
    std::string panel;
    std::string patch;
    std::string bar;
};

// The widget goldens' stage: 640 x 480 on a dark ground, so that the edges of what is drawn show.
class WidgetGoldenStage : public WidgetImageTest
{
protected:
    int width() const override { return 640; }
    int height() const override { return 480; }

    void SetUp() override
    {
        WidgetImageTest::SetUp();
        if (HasFatalFailure())
        {
            return;
        }
        scene->addChildWithZOrder(LayerColor::createWithColor(Color4B(40, 44, 52, 255)), -10);
    }
};
} // namespace kite::test
