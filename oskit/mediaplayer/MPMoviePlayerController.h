// The movie player controller: plays a movie file or an http(s) stream in a view of its own, with its
// sound through OpenAL, and reports its playback state and its end through two notifications posted on
// the main thread with the player as their object. Its clock is the host clock, so on a virtual clock a
// movie plays frame-exactly as time is advanced. Playback controls are not drawn.
#pragma once

#include "oskit/foundation/NSRunLoop.h"
#include "oskit/foundation/NSURL.h"
#include "oskit/uikit/UIView.h"

#include <memory>
#include <optional>
#include <string>

struct AVFrame;
struct SwsContext;

namespace oskit
{
class MovieDecoder;
class MovieSoundDevice;

enum class MPMovieSourceType : long
{
    Unknown = 0,
    File = 1,
    Streaming = 2,
};

enum class MPMovieControlStyle : long
{
    None = 0,
    Embedded = 1,
    Fullscreen = 2,
};

enum class MPMovieRepeatMode : long
{
    None = 0,
    One = 1,
};

enum class MPMovieScalingMode : long
{
    None = 0,
    AspectFit = 1,
    AspectFill = 2,
    Fill = 3,
};

enum class MPMoviePlaybackState : long
{
    Stopped = 0,
    Playing = 1,
    Paused = 2,
    Interrupted = 3,
    SeekingForward = 4,
    SeekingBackward = 5,
};

enum class MPMovieFinishReason : long
{
    PlaybackEnded = 0,
    PlaybackError = 1,
    UserExited = 2,
};

extern const std::string MPMoviePlayerPlaybackDidFinishNotification;
extern const std::string MPMoviePlayerPlaybackStateDidChangeNotification;
// In the finish notification's user information: the reason (a number), and the error text after a failure.
extern const std::string MPMoviePlayerPlaybackDidFinishReasonUserInfoKey;
extern const std::string MPMoviePlayerPlaybackErrorUserInfoKey;

// The view that shows the movie's current picture, placed in its bounds by the scaling mode.
class MoviePictureView : public UIView
{
public:
    ~MoviePictureView() override;
    void showPicture(std::shared_ptr<AVFrame> picture);
    const std::shared_ptr<AVFrame>& picture() const { return _picture; }
    void setScalingMode(MPMovieScalingMode mode);
    void drawRect(const CGRect& rect) override;

private:
    std::shared_ptr<AVFrame> _picture;
    MPMovieScalingMode _scalingMode = MPMovieScalingMode::AspectFit;
    SwsContext* _scaler = nullptr;
    std::vector<std::uint8_t> _scratch;
};

// An observer may let the player go while it hears a notification: a player held by a shared pointer
// lives until it has finished posting.
class MPMoviePlayerController : public std::enable_shared_from_this<MPMoviePlayerController>
{
public:
    // A player without content; set it with setContentURL before playing.
    MPMoviePlayerController();
    // A player of the movie at the URL: a file URL plays a local file, an http(s) URL a stream.
    explicit MPMoviePlayerController(const NSURL& url);
    ~MPMoviePlayerController();
    MPMoviePlayerController(const MPMoviePlayerController&) = delete;
    MPMoviePlayerController& operator=(const MPMoviePlayerController&) = delete;

    // Stops what was playing and takes the new content.
    void setContentURL(const std::optional<NSURL>& url);
    const std::optional<NSURL>& contentURL() const { return _contentURL; }
    MPMovieSourceType movieSourceType() const { return _sourceType; }
    void setMovieSourceType(MPMovieSourceType type) { _sourceType = type; }

    // What the player shows, with the background view and the picture inside it.
    const std::shared_ptr<UIView>& view() const { return _view; }
    const std::shared_ptr<UIView>& backgroundView() const { return _backgroundView; }
    const std::shared_ptr<MoviePictureView>& pictureView() const { return _pictureView; }

    bool allowsAirPlay() const { return _allowsAirPlay; }
    void setAllowsAirPlay(bool allows) { _allowsAirPlay = allows; }
    MPMovieControlStyle controlStyle() const { return _controlStyle; }
    void setControlStyle(MPMovieControlStyle style) { _controlStyle = style; }
    MPMovieRepeatMode repeatMode() const { return _repeatMode; }
    void setRepeatMode(MPMovieRepeatMode mode) { _repeatMode = mode; }
    MPMovieScalingMode scalingMode() const { return _scalingMode; }
    void setScalingMode(MPMovieScalingMode mode);

    // Full screen shows the picture over the whole key window; leaving it puts the picture back.
    bool isFullscreen() const { return _fullscreen; }
    void setFullscreen(bool fullscreen, bool animated);

    void prepareToPlay();
    // Plays from the current time (from the start again after the end).
    void play();
    void pause();
    // Stops and rewinds; the finish notification follows.
    void stop();
    MPMoviePlaybackState playbackState() const { return _state; }

    // Seconds from the movie's start.
    double currentPlaybackTime() const;
    void setCurrentPlaybackTime(double seconds);
    // 0 until known.
    double duration() const;
    // The movie's picture size in pixels; zero until known.
    CGSize naturalSize() const;

    // The decoder, for tests and benchmarks (null without content).
    MovieDecoder* decoder() const { return _decoder.get(); }

private:
    class Ticker;
    friend class Ticker;

    void commonInit();
    void openContent();
    void closeContent();
    void setState(MPMoviePlaybackState state);
    void postFinish(MPMovieFinishReason reason, const std::string& error = {});
    // Serves the movie's clock: shows the picture that is due, and notices the end and failures.
    void tick();
    double nextTickDate() const;
    double hostTimeOf(double movieTime) const;

    std::optional<NSURL> _contentURL;
    MPMovieSourceType _sourceType = MPMovieSourceType::Unknown;
    std::shared_ptr<UIView> _view;
    std::shared_ptr<UIView> _backgroundView;
    std::shared_ptr<MoviePictureView> _pictureView;
    std::shared_ptr<UIView> _fullscreenView;
    bool _allowsAirPlay = true;
    MPMovieControlStyle _controlStyle = MPMovieControlStyle::Embedded;
    MPMovieRepeatMode _repeatMode = MPMovieRepeatMode::None;
    MPMovieScalingMode _scalingMode = MPMovieScalingMode::AspectFit;
    bool _fullscreen = false;
    MPMoviePlaybackState _state = MPMoviePlaybackState::Stopped;

    std::shared_ptr<MovieSoundDevice> _sound;
    std::unique_ptr<Ticker> _ticker;
    std::unique_ptr<MovieDecoder> _decoder;
    // The movie time at which the clock was last set, and the host time it was set at (while playing and
    // the clock runs).
    double _clockBase = 0;
    double _clockHostStart = 0;
    bool _clockRunning = false;
    // Set once the end or a failure has been reported for the current content.
    bool _atEnd = false;
    bool _failed = false;
    // After a seek while not playing, the picture at the new time is still to be shown.
    bool _showPictureAtClock = false;
};
} // namespace oskit
