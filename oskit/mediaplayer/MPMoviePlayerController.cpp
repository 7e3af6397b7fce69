// The movie player controller: its views, its clock on the host clock, and its notifications.
#include "oskit/mediaplayer/MPMoviePlayerController.h"

#include "oskit/foundation/HostClock.h"
#include "oskit/foundation/NSLog.h"
#include "oskit/foundation/NSNotificationCenter.h"
#include "oskit/mediaplayer/MovieDecoder.h"
#include "oskit/mediaplayer/MovieSoundDevice.h"
#include "oskit/uikit/UIGraphics.h"

// Plays a movie by tying a decoder, a sound device and a picture view to a clock derived from the
// host clock. Setting the content creates the decoder; its signals and the times from
// nextTickDate() make the Ticker call tick() on the main run loop, which starts the clock, hands
// due pictures to the view and detects failure or the end. Position is held as a base time plus
// the host time since the clock started, so pausing, seeking and looping all work by rewriting
// that pair. State changes are stored before observers are notified, since observers may call back
// into the player.
extern "C"
{
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

namespace oskit
{
const std::string MPMoviePlayerPlaybackDidFinishNotification = "MPMoviePlayerPlaybackDidFinishNotification";
const std::string MPMoviePlayerPlaybackStateDidChangeNotification =
    "MPMoviePlayerPlaybackStateDidChangeNotification";
const std::string MPMoviePlayerPlaybackDidFinishReasonUserInfoKey =
    "MPMoviePlayerPlaybackDidFinishReasonUserInfoKey";
const std::string MPMoviePlayerPlaybackErrorUserInfoKey = "error";

namespace
{
// The player's own view: keeps its background and picture filling it.
class MoviePlayerView : public UIView
{
public:
    void layoutSubviews() override
    {
        for (const auto& subview : subviews())
        {
            subview->setFrame(bounds());
        }
    }
};
} // namespace

MoviePictureView::~MoviePictureView()
{
    sws_freeContext(_scaler);
}

// Replaces the current picture; null clears it, and drawRect then draws nothing.
void MoviePictureView::showPicture(std::shared_ptr<AVFrame> picture)
{
    _picture = std::move(picture);
    setNeedsDisplay();
}

void MoviePictureView::setScalingMode(MPMovieScalingMode mode)
{
    if (mode != _scalingMode)
    {
        _scalingMode = mode;
        setNeedsDisplay();
    }
}

void MoviePictureView::drawRect(const CGRect& rect)
{
    (void)rect;
    CGContext* context = UIGraphicsGetCurrentContext();
    if (context == nullptr || !_picture || _picture->width <= 0 || _picture->height <= 0)
    {
        return;
    }
    // The picture's shape, its pixels widened or narrowed by their aspect.
    double pictureWidth = _picture->width;
    const double pictureHeight = _picture->height;
    // Non-square pixels change only the width: 720x576 with an aspect of 16:15 is shown as
    // 768x576. An unset aspect counts as square.
    if (_picture->sample_aspect_ratio.num > 0 && _picture->sample_aspect_ratio.den > 0)
    {
        pictureWidth *= av_q2d(_picture->sample_aspect_ratio);
    }
    const CGRect area = bounds();
    double width = area.size.width;
    double height = area.size.height;
    switch (_scalingMode)
    {
    case MPMovieScalingMode::Fill:
        break;
    case MPMovieScalingMode::AspectFit:
    case MPMovieScalingMode::AspectFill:
    {
        // A 1920x1080 picture in a 480x320 area has ratios 0.25 and about 0.296. AspectFit takes
        // the smaller and gives 480x270; AspectFill takes the larger and gives about 569x320,
        // overflowing at the sides.
        const double fitX = area.size.width / pictureWidth;
        const double fitY = area.size.height / pictureHeight;
        const double scale =
            _scalingMode == MPMovieScalingMode::AspectFit ? std::min(fitX, fitY) : std::max(fitX, fitY);
        width = pictureWidth * scale;
        height = pictureHeight * scale;
        break;
    }
    case MPMovieScalingMode::None:
        // One picture pixel covers one device pixel, so at a scale factor of 2 a 640-pixel width
        // takes 320 points.
        width = pictureWidth / contentScaleFactor();
        height = pictureHeight / contentScaleFactor();
        break;
    }
    // Centres the picture; the offsets turn negative when it is larger than the area.
    const CGPoint topLeft{area.origin.x + (area.size.width - width) / 2,
                          area.origin.y + (area.size.height - height) / 2};
    const CGPoint a = context->ctm().apply(topLeft);
    const CGPoint b = context->ctm().apply({topLeft.x + width, topLeft.y + height});
    // The transform may flip an axis, hence the min and max. Context y grows upwards while bitmap
    // rows run from the top, so in a context 100 high, y from 10 to 40 becomes rows 60 to 90.
    const int x0 = static_cast<int>(std::lround(std::min(a.x, b.x)));
    const int x1 = static_cast<int>(std::lround(std::max(a.x, b.x)));
    const int y0 = static_cast<int>(std::lround(context->height() - std::max(a.y, b.y)));
    const int y1 = static_cast<int>(std::lround(context->height() - std::min(a.y, b.y)));
    const int outWidth = x1 - x0;
    const int outHeight = y1 - y0;
    if (outWidth <= 0 || outHeight <= 0)
    {
        return;
    }
    // The cached call returns the same scaler while sizes and format match; otherwise it frees the
    // old one and makes another. Its result must therefore replace _scaler, even when null.
    _scaler = sws_getCachedContext(_scaler, _picture->width, _picture->height,
                                   static_cast<AVPixelFormat>(_picture->format), outWidth, outHeight,
                                   AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (_scaler == nullptr)
    {
        return;
    }
    // sws_scale writes the whole output rectangle without clipping, so it may target the bitmap
    // directly only when all four edges lie inside. Otherwise it fills a tightly packed scratch
    // buffer first.
    const bool inside = x0 >= 0 && y0 >= 0 && x1 <= context->width() && y1 <= context->height();
    const std::size_t rowBytes = inside ? context->bytesPerRow() : static_cast<std::size_t>(outWidth) * 4;
    std::uint8_t* out = nullptr;
    if (inside)
    {
        // Straight into the view's bitmap: the picture is opaque.
        out = context->data() + static_cast<std::size_t>(y0) * rowBytes + static_cast<std::size_t>(x0) * 4;
    }
    else
    {
        _scratch.resize(rowBytes * outHeight);
        out = _scratch.data();
    }
    std::uint8_t* planes[4] = {out, nullptr, nullptr, nullptr};
    const int strides[4] = {static_cast<int>(rowBytes), 0, 0, 0};
    sws_scale(_scaler, _picture->data, _picture->linesize, 0, _picture->height, planes, strides);
    if (!inside)
    {
        // Only the part inside the bounds shows.
        const int left = std::max(0, x0);
        const int right = std::min(context->width(), x1);
        // With x0 = -44, x1 = 524 and a context 480 wide, columns 0 to 479 are copied, starting at
        // scratch column 44. The left < right test covers a picture lying wholly to one side,
        // where the byte count would otherwise be negative.
        for (int y = std::max(0, y0); y < std::min(context->height(), y1) && left < right; ++y)
        {
            std::memcpy(context->data() + static_cast<std::size_t>(y) * context->bytesPerRow() + left * 4,
                        _scratch.data() + static_cast<std::size_t>(y - y0) * rowBytes + (left - x0) * 4,
                        static_cast<std::size_t>(right - left) * 4);
        }
    }
}

// Performs the player's clock on the main run loop: at the next picture's time, or when the decoder
// signals news.
class MPMoviePlayerController::Ticker : public NSRunLoopSource
{
public:
    // The player owns its ticker, so a bare pointer is enough here; a shared one would keep the
    // player alive through its own member.
    explicit Ticker(MPMoviePlayerController* player) : _player(player) {}
    double nextFireDate() const override { return _player->nextTickDate(); }
    void perform() override { _player->tick(); }

private:
    MPMoviePlayerController* _player;
};

MPMoviePlayerController::MPMoviePlayerController()
{
    commonInit();
}

MPMoviePlayerController::MPMoviePlayerController(const NSURL& url)
{
    commonInit();
    setContentURL(url);
}

MPMoviePlayerController::~MPMoviePlayerController()
{
    // Dropping the decoder here, while the ticker still exists, matters because the decoder's
    // callback holds a bare pointer to the ticker.
    closeContent();
    if (_fullscreenView)
    {
        // The fullscreen view hangs in the window, not in _view, so it has to be taken out
        // explicitly.
        _fullscreenView->removeFromSuperview();
    }
}

void MPMoviePlayerController::commonInit()
{
    _view = std::make_shared<MoviePlayerView>();
    _view->initWithFrame(CGRectMake(0, 0, 0, 0));
    _view->setBackgroundColor(UIColor::blackColor());
    _backgroundView = std::make_shared<UIView>();
    _backgroundView->initWithFrame(CGRectMake(0, 0, 0, 0));
    _pictureView = std::make_shared<MoviePictureView>();
    _pictureView->initWithFrame(CGRectMake(0, 0, 0, 0));
    _pictureView->setScalingMode(_scalingMode);
    // Added first, the background lies beneath the picture. Both start with empty frames and are
    // sized by the player view's layout.
    _view->addSubview(_backgroundView);
    _view->addSubview(_pictureView);
    _ticker = std::make_unique<Ticker>(this);
    NSRunLoop::mainRunLoop()->addSource(_ticker.get(), NSRunLoopCommonModes);
}

void MPMoviePlayerController::setContentURL(const std::optional<NSURL>& url)
{
    // Observers told by stop() may release the last outside reference, so this one holds the
    // player until the method returns. In a constructor, or for a player not held by a shared_ptr,
    // it is simply null.
    const std::shared_ptr<MPMoviePlayerController> keep = weak_from_this().lock();
    if (_state != MPMoviePlaybackState::Stopped)
    {
        // Stopping first lets observers hear about the old content's end; closeContent() resets
        // the state without posting anything.
        stop();
    }
    closeContent();
    _contentURL = url;
    openContent();
}

void MPMoviePlayerController::openContent()
{
    if (!_contentURL)
    {
        return;
    }
    std::string source;
    bool network = false;
    // The declared source type can veto a URL: a file URL marked Streaming, or a web URL marked
    // File, ends in the refusal below. No decoder is then made, which play() later reports as an
    // error.
    if (_contentURL->isFileURL() && _sourceType != MPMovieSourceType::Streaming)
    {
        source = _contentURL->path();
    }
    else if (_contentURL->isHTTPURL() && _sourceType != MPMovieSourceType::File)
    {
        // Streams come from the web only: nothing else the player could be handed is fetched.
        source = _contentURL->absoluteString();
        network = true;
    }
    else
    {
        NSLog("MediaPlayer: cannot play %s: only files, and streams over http(s), play",
              _contentURL->loggableString().c_str());
        return;
    }
    _sound = MovieSoundDevice::acquire();
    Ticker* ticker = _ticker.get();
    // The callback only signals the ticker, leaving player state to be changed by tick() on the
    // main run loop.
    _decoder = std::make_unique<MovieDecoder>(source, network, _sound, [ticker] { ticker->signal(); });
}

void MPMoviePlayerController::closeContent()
{
    _decoder.reset();
    _sound.reset();
    _pictureView->showPicture(nullptr);
    _state = MPMoviePlaybackState::Stopped;
    _clockBase = 0;
    _clockRunning = false;
    _atEnd = false;
    _failed = false;
    _showPictureAtClock = false;
}

void MPMoviePlayerController::setScalingMode(MPMovieScalingMode mode)
{
    _scalingMode = mode;
    _pictureView->setScalingMode(mode);
}

void MPMoviePlayerController::setFullscreen(bool fullscreen, bool animated)
{
    (void)animated; // shown at once
    if (fullscreen == _fullscreen)
    {
        return;
    }
    if (fullscreen)
    {
        const std::shared_ptr<UIWindow> window = UIWindow::keyWindow();
        if (!window)
        {
            // Without a key window _fullscreen stays false, so a later call can try again.
            return;
        }
        _fullscreenView = std::make_shared<MoviePlayerView>();
        _fullscreenView->initWithFrame(window->bounds());
        _fullscreenView->setBackgroundColor(UIColor::blackColor());
        // A view has one superview, so adding the picture view here also takes it out of _view;
        // leaving fullscreen moves it back the same way.
        _fullscreenView->addSubview(_pictureView);
        _pictureView->setFrame(_fullscreenView->bounds());
        window->addSubview(_fullscreenView);
    }
    else
    {
        _view->addSubview(_pictureView);
        _pictureView->setFrame(_view->bounds());
        if (_fullscreenView)
        {
            _fullscreenView->removeFromSuperview();
            _fullscreenView.reset();
        }
    }
    _pictureView->setNeedsDisplay();
    _fullscreen = fullscreen;
}

void MPMoviePlayerController::prepareToPlay()
{
    // Decoding starts as soon as the content is set; nothing more to do.
}

void MPMoviePlayerController::play()
{
    const std::shared_ptr<MPMoviePlayerController> keep = weak_from_this().lock();
    if (!_decoder)
    {
        // A URL without a decoder means openContent() refused it, so each call reports an error;
        // with no URL at all the call does nothing.
        if (_contentURL)
        {
            postFinish(MPMovieFinishReason::PlaybackError, "the movie cannot be played");
        }
        return;
    }
    if (_failed)
    {
        postFinish(MPMovieFinishReason::PlaybackError, _decoder->status().error);
        return;
    }
    if (_state == MPMoviePlaybackState::Playing)
    {
        // Going on would clear _clockRunning and disturb a movie already under way.
        return;
    }
    if (_atEnd)
    {
        _decoder->seekTo(0);
        _clockBase = 0;
        _atEnd = false;
    }
    // The clock starts at the first tick at which the movie is ready.
    _clockRunning = false;
    setState(MPMoviePlaybackState::Playing);
    // On a real clock nextTickDate() gives no date until the clock runs, so this signal is what
    // makes the first tick happen if the movie is already ready.
    _ticker->signal();
}

void MPMoviePlayerController::pause()
{
    const std::shared_ptr<MPMoviePlayerController> keep = weak_from_this().lock();
    if (_state != MPMoviePlaybackState::Playing)
    {
        return;
    }
    // Read before _clockRunning is cleared, as currentPlaybackTime() would otherwise return the
    // old base and lose the time played since.
    _clockBase = currentPlaybackTime();
    _clockRunning = false;
    _decoder->setSoundPlaying(false);
    setState(MPMoviePlaybackState::Paused);
}

void MPMoviePlayerController::stop()
{
    // Works from Playing and Paused; an already stopped player posts no second finish
    // notification.
    const std::shared_ptr<MPMoviePlayerController> keep = weak_from_this().lock();
    if (_state == MPMoviePlaybackState::Stopped || !_decoder)
    {
        return;
    }
    _clockRunning = false;
    _decoder->setSoundPlaying(false);
    _decoder->seekTo(0);
    _clockBase = 0;
    _atEnd = false;
    setState(MPMoviePlaybackState::Stopped);
    postFinish(MPMovieFinishReason::UserExited);
}

double MPMoviePlayerController::currentPlaybackTime() const
{
    if (!_clockRunning)
    {
        return _clockBase;
    }
    // With a base of 12 and a clock started at host time 100, host time 103.5 gives position 15.5.
    return _clockBase + (HostClock::now() - _clockHostStart);
}

void MPMoviePlayerController::setCurrentPlaybackTime(double seconds)
{
    if (!_decoder || !std::isfinite(seconds))
    {
        return;
    }
    // Negative times become 0; there is no upper limit here.
    seconds = std::max(0.0, seconds);
    _decoder->seekTo(seconds);
    _clockBase = seconds;
    // Base and host start change together, or a running clock would add the time played before the
    // seek to the new position.
    _clockHostStart = HostClock::now();
    _atEnd = false;
    // While playing, the regular ticks fetch the new picture; otherwise this flag asks tick() for
    // a single picture at the new position.
    _showPictureAtClock = _state != MPMoviePlaybackState::Playing;
    _ticker->signal();
}

double MPMoviePlayerController::duration() const
{
    if (!_decoder)
    {
        return 0;
    }
    const MovieDecoder::Status status = _decoder->status();
    // Once decoding has ended the real end is known and may exceed the declared length: 10.0
    // declared and 10.2 reached gives 10.2.
    return status.ended ? std::max(status.duration, status.endTime) : status.duration;
}

CGSize MPMoviePlayerController::naturalSize() const
{
    if (!_decoder)
    {
        return CGSize{0, 0};
    }
    const MovieDecoder::Status status = _decoder->status();
    return CGSize{static_cast<double>(status.width), static_cast<double>(status.height)};
}

void MPMoviePlayerController::setState(MPMoviePlaybackState state)
{
    if (state == _state)
    {
        return;
    }
    _state = state;
    NSNotificationCenter::defaultCenter().postNotificationName(
        MPMoviePlayerPlaybackStateDidChangeNotification, this);
}

void MPMoviePlayerController::postFinish(MPMovieFinishReason reason, const std::string& error)
{
    NSDictionary info;
    info[MPMoviePlayerPlaybackDidFinishReasonUserInfoKey] = NSNumber::numberWithInt(static_cast<int>(reason));
    if (reason == MPMovieFinishReason::PlaybackError)
    {
        info[MPMoviePlayerPlaybackErrorUserInfoKey] = error;
    }
    NSNotificationCenter::defaultCenter().postNotificationName(MPMoviePlayerPlaybackDidFinishNotification,
                                                               this, std::move(info));
}

double MPMoviePlayerController::hostTimeOf(double movieTime) const
{
    // Inverse of currentPlaybackTime(): with base 12 and host start 100, movie time 15.5 falls at
    // host time 103.5.
    return _clockHostStart + (movieTime - _clockBase);
}

// Tells the run loop when tick() is next due. The distant future means no timed tick, leaving it
// to a signal from the decoder or from the player itself.
double MPMoviePlayerController::nextTickDate() const
{
    if (!_decoder || _failed)
    {
        return NSRunLoopSource::kDistantFuture;
    }
    const bool virtualClock = HostClock::isVirtual();
    if (_state == MPMoviePlaybackState::Playing)
    {
        if (!_clockRunning)
        {
            // On a virtual clock the tick itself waits for the movie to be ready.
            return virtualClock ? HostClock::now() : NSRunLoopSource::kDistantFuture;
        }
        if (const std::optional<double> next = _decoder->nextPictureTime())
        {
            return hostTimeOf(*next);
        }
        const MovieDecoder::Status status = _decoder->status();
        if (status.ended)
        {
            // No pictures remain, so one last tick at the end time lets tick() loop or report the
            // end.
            return hostTimeOf(status.endTime);
        }
        // The decoder is behind: on a virtual clock the tick at the next picture's time waits for it.
        return virtualClock ? hostTimeOf(currentPlaybackTime() + status.frameInterval)
                            : NSRunLoopSource::kDistantFuture;
    }
    if (_showPictureAtClock)
    {
        return virtualClock ? HostClock::now() : NSRunLoopSource::kDistantFuture;
    }
    return NSRunLoopSource::kDistantFuture;
}

void MPMoviePlayerController::tick()
{
    const std::shared_ptr<MPMoviePlayerController> keep = weak_from_this().lock();
    if (!_decoder || _failed)
    {
        return;
    }
    const bool virtualClock = HostClock::isVirtual();
    auto reportFailure = [this]() -> bool
    {
        // Kept as a local because observers of the state change below may replace the content, and
        // the error text is still needed afterwards.
        const MovieDecoder::Status status = _decoder->status();
        if (!status.failed)
        {
            return false;
        }
        // A failure stops the player before its end is reported.
        _failed = true;
        _clockBase = currentPlaybackTime();
        _clockRunning = false;
        _decoder->setSoundPlaying(false);
        setState(MPMoviePlaybackState::Stopped);
        postFinish(MPMovieFinishReason::PlaybackError, status.error);
        return true;
    };
    if (reportFailure())
    {
        return;
    }
    if (_state == MPMoviePlaybackState::Playing)
    {
        if (!_clockRunning)
        {
            if (virtualClock)
            {
                _decoder->waitUntilReady();
            }
            // The order counts: after a reported failure observers may have removed the decoder,
            // so its status must not be read again.
            if (reportFailure() || !_decoder->status().ready)
            {
                return;
            }
            // Clock and sound start together, and only once the movie is ready, so preparation
            // time does not count as played time.
            _clockRunning = true;
            _clockHostStart = HostClock::now();
            _decoder->setSoundPlaying(true);
        }
        const double now = currentPlaybackTime();
        if (std::shared_ptr<AVFrame> picture = _decoder->takePictureDueAt(now, virtualClock))
        {
            _pictureView->showPicture(std::move(picture));
        }
        // A failure can also surface while the picture is being fetched, so it is checked again
        // before the end is considered.
        if (reportFailure())
        {
            return;
        }
        const MovieDecoder::Status status = _decoder->status();
        // The tick is scheduled by converting endTime to host time and back, which can round to
        // slightly less than endTime; the tolerance still accepts that as the end.
        if (status.ended && !_decoder->nextPictureTime() && now >= status.endTime - 1e-9)
        {
            if (_repeatMode == MPMovieRepeatMode::One)
            {
                // Looping rewinds decoder and clock but stays in Playing, so no notification is
                // posted between rounds.
                _decoder->seekTo(0);
                _clockBase = 0;
                _clockHostStart = HostClock::now();
                return;
            }
            // At the end the player pauses on its last picture, then reports the end.
            _clockBase = status.endTime;
            _clockRunning = false;
            // Set before the notifications, so an observer that calls play() at once restarts from
            // the beginning.
            _atEnd = true;
            _decoder->setSoundPlaying(false);
            setState(MPMoviePlaybackState::Paused);
            postFinish(MPMovieFinishReason::PlaybackEnded);
        }
        return;
    }
    if (_showPictureAtClock)
    {
        if (std::shared_ptr<AVFrame> picture = _decoder->takePictureDueAt(_clockBase, virtualClock))
        {
            _pictureView->showPicture(std::move(picture));
            // Cleared only when a picture came; on a real clock the flag otherwise stays set and
            // the decoder's next signal tries again.
            _showPictureAtClock = false;
        }
        else if (virtualClock)
        {
            // Given up on a virtual clock, where nextTickDate() returns the current time while the
            // flag is set and the tick would be due again immediately.
            _showPictureAtClock = false;
        }
    }
}
} // namespace oskit
