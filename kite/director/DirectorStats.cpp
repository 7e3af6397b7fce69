// The director's statistics overlay: frame rate and time per frame, draw calls and vertices, drawn
// with character-map labels over the glyph strip built into the program.
#include "kite/director/Director.h"

#include "kite/director/StatsImage.h"
#include "kite/core/files/FileUtils.h"
#include "kite/renderer/Renderer.h"
#include "kite/renderer/textures/Image.h"
#include "kite/renderer/textures/Texture2D.h"
#include "kite/renderer/textures/TextureCache.h"
#include "kite/scene/text/LabelAtlas.h"

#include <cstdio>
#include <new>

namespace kite
{
namespace
{
// Counts frames and elapsed time, smooths the time per frame and draws the figures as three rows
// of text. Each call of drawStats first rebuilds the labels if asked, then counts the frame,
// refreshes the texts that are due and visits the labels. The labels are made and released as a
// set of three, so a rebuild tests one to know about the others. The counts last shown must match
// the label texts, since an equal count leaves its label untouched.
const char* const kStatsTextureKey = "/kt_fps_images";
constexpr int kStatsItemWidth = 12;
constexpr int kStatsItemHeight = 32;
constexpr int kStatsFirstChar = '.';
// The texts are formatted into a buffer of this size.
constexpr size_t kStatsBufferSize = 30;

// Shown last by the overlay, and the smoothed time per frame before this frame's; process-wide.
unsigned long s_shownDrawCalls = 0;
unsigned long s_shownVertices = 0;
float s_previousSecondsPerFrame = 0.0f;
} // namespace

// Gives up the reference makeLabel took on each label. With the pointers cleared, drawStats
// returns early and a second call here finds nothing to release.
void Director::releaseStatsLabels()
{
    for (LabelAtlas** label : {&_FPSLabel, &_drawnBatchesLabel, &_drawnVerticesLabel})
    {
        if (*label)
        {
            (*label)->release();
            *label = nullptr;
        }
    }
}

void Director::calculateMPF()
{
    // One tenth of the new frame time is mixed with nine tenths of the last result, so one slow
    // frame barely shows: 0.016 before and a frame of 0.026 give 0.017.
    _secondsPerFrame = _deltaTime * 0.1f + s_previousSecondsPerFrame * 0.9f;
    s_previousSecondsPerFrame = _secondsPerFrame;
}

void Director::drawStats()
{
    if (_isStatusLabelUpdated)
    {
        createStatsLabels();
        _isStatusLabelUpdated = false;
    }
    // Counted before the early return, so frames and time keep adding up while the overlay is
    // hidden.
    ++_frames;
    _accumDt += _deltaTime;
    if (!_displayStats || !_FPSLabel || !_drawnBatchesLabel || !_drawnVerticesLabel)
    {
        return;
    }

    char buffer[kStatsBufferSize];
    // The rate is an average over more than half a second: 30 frames in 0.6 seconds show as 50.0.
    if (_accumDt > 0.5f)
    {
        std::snprintf(buffer, sizeof(buffer), "%.1f / %.3f", static_cast<double>(_frames / _accumDt),
                      static_cast<double>(_secondsPerFrame));
        _FPSLabel->setString(buffer);
        _accumDt = 0.0f;
        _frames = 0;
    }
    const auto drawCalls = static_cast<unsigned long>(_renderer->getDrawnBatches());
    const auto vertices = static_cast<unsigned long>(_renderer->getDrawnVertices());
    if (drawCalls != s_shownDrawCalls)
    {
        // The longest text still fits: 9 characters, up to 20 digits and the terminator make 30.
        std::snprintf(buffer, sizeof(buffer), "GL calls:%6lu", drawCalls);
        _drawnBatchesLabel->setString(buffer);
        s_shownDrawCalls = drawCalls;
    }
    if (vertices != s_shownVertices)
    {
        std::snprintf(buffer, sizeof(buffer), "GL verts:%6lu", vertices);
        _drawnVerticesLabel->setString(buffer);
        s_shownVertices = vertices;
    }

    _drawnVerticesLabel->visit(_renderer, Mat4::IDENTITY, 0);
    _drawnBatchesLabel->visit(_renderer, Mat4::IDENTITY, 0);
    _FPSLabel->visit(_renderer, Mat4::IDENTITY, 0);
}

void Director::createStatsLabels()
{
    std::string fpsString = "00.0";
    std::string drawBatchString = "000";
    std::string drawVerticesString = "00000";
    if (_FPSLabel)
    {
        // The texts are read before the release. The shown counts are left alone in this branch
        // because they still describe these texts.
        fpsString = _FPSLabel->getString();
        drawBatchString = _drawnBatchesLabel->getString();
        drawVerticesString = _drawnVerticesLabel->getString();
        releaseStatsLabels();
        _textureCache->removeTextureForKey(kStatsTextureKey);
        FileUtils::getInstance()->purgeSearchCache();
    }
    else
    {
        // New labels show the placeholder texts: the next counts must replace them.
        s_shownDrawCalls = 0;
        s_shownVertices = 0;
    }

    const Texture2D::PixelFormat currentFormat = Texture2D::getDefaultAlphaPixelFormat();
    // The default is a shared setting, so each way out below puts the old one back.
    Texture2D::setDefaultAlphaPixelFormat(Texture2D::PixelFormat::RGBA4444);

    auto* image = new (std::nothrow) Image();
    if (!image || !image->initWithImageData(kStatsImagePng, static_cast<ssize_t>(kStatsImagePngSize)))
    {
        if (image)
        {
            image->release();
        }
        // The labels stay null here, and drawStats clears its update flag all the same, so it does
        // not retry on the next frame by itself.
        Texture2D::setDefaultAlphaPixelFormat(currentFormat);
        return;
    }
    Texture2D* texture = _textureCache->addImageWithKey(image, kStatsTextureKey);
    image->release();
    if (!texture)
    {
        Texture2D::setDefaultAlphaPixelFormat(currentFormat);
        return;
    }

    const float scale = 1.0f / _contentScaleFactor;
    auto makeLabel = [&](const std::string& text)
    {
        LabelAtlas* label = LabelAtlas::create();
        label->retain();
        label->setIgnoreContentScaleFactor(true);
        label->initWithStringAndTexture(text, texture, kStatsItemWidth, kStatsItemHeight, kStatsFirstChar);
        label->setScale(scale);
        return label;
    };
    _FPSLabel = makeLabel(fpsString);
    _drawnBatchesLabel = makeLabel(drawBatchString);
    _drawnVerticesLabel = makeLabel(drawVerticesString);

    Texture2D::setDefaultAlphaPixelFormat(currentFormat);

    // Cut to whole units: a scale factor of 1 gives 22, 2 gives 11 and 3 gives 7 (from 7.33).
    const float spacing = static_cast<float>(static_cast<int>(22 / _contentScaleFactor));
    const Vec2 origin = getVisibleOrigin();
    _drawnVerticesLabel->setPosition(Vec2(0, spacing * 2) + origin);
    _drawnBatchesLabel->setPosition(Vec2(0, spacing) + origin);
    _FPSLabel->setPosition(origin);
}
} // namespace kite
