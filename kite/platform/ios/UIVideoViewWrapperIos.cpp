// The video player's native half: making a movie player for each content, keeping its settings, and
// turning its notifications into play events.
#include "kite/platform/ios/UIVideoViewWrapperIos.h"

#include "kite/platform/ios/KTEAGLView.h"
#include "oskit/foundation/NSLog.h"
#include "oskit/foundation/NSNotificationCenter.h"

namespace kite
{
namespace
{
// Fit keeps the movie's proportions inside the frame, while Fill stretches it to the frame's exact
// size.
oskit::MPMovieScalingMode scalingFor(bool keepRatio)
{
    return keepRatio ? oskit::MPMovieScalingMode::AspectFit : oskit::MPMovieScalingMode::Fill;
}
} // namespace

UIVideoViewWrapperIos::UIVideoViewWrapperIos(experimental::ui::VideoPlayer* videoPlayer)
    : _videoPlayer(videoPlayer)
{
}

UIVideoViewWrapperIos::~UIVideoViewWrapperIos()
{
    // The observers registered in setURL capture this object's raw pointer, so they have to be
    // gone before the object is. With no player there are no observers, and nothing needs undoing.
    if (_moviePlayer)
    {
        releasePlayer();
        _videoPlayer = nullptr;
    }
}

// Expects a player: it dereferences _moviePlayer without a check, so both callers test it first.
// Afterwards _moviePlayer is null and the setters merely store their values until setURL makes the
// next player.
void UIVideoViewWrapperIos::releasePlayer()
{
    // No notice of the old player may arrive once it is let go, not even those its stop posts.
    oskit::NSNotificationCenter& center = oskit::NSNotificationCenter::defaultCenter();
    center.removeObserver(this, oskit::MPMoviePlayerPlaybackDidFinishNotification, _moviePlayer.get());
    center.removeObserver(this, oskit::MPMoviePlayerPlaybackStateDidChangeNotification, _moviePlayer.get());
    _moviePlayer->stop();
    _moviePlayer->view()->removeFromSuperview();
    _moviePlayer.reset();
}

void UIVideoViewWrapperIos::setFrame(int left, int top, int width, int height)
{
    // Stored even when there is no player, because play applies the kept rectangle before it
    // starts. A frame set before setURL therefore still takes effect.
    _left = left;
    _top = top;
    _width = width;
    _height = height;
    if (_moviePlayer)
    {
        _moviePlayer->view()->setFrame(oskit::CGRectMake(_left, _top, _width, _height));
    }
}

// Builds a fresh player for each content and gives it the kept settings, attaches its view and
// subscribes to its notices. It does not start the movie; that takes a call to play.
void UIVideoViewWrapperIos::setURL(int videoSource, const std::string& videoUrl)
{
    // The old player goes before _moviePlayer is overwritten, since its observers are removed by
    // its pointer, which would otherwise be lost.
    if (_moviePlayer)
    {
        releasePlayer();
    }
    if (videoSource == 1)
    {
        _moviePlayer = std::make_shared<oskit::MPMoviePlayerController>();
        _moviePlayer->setMovieSourceType(oskit::MPMovieSourceType::Streaming);
        const std::optional<oskit::NSURL> url = oskit::NSURL::URLWithString(videoUrl);
        if (!url)
        {
            oskit::NSLog("UIVideoViewWrapperIos: \"%s\" is not a URL; nothing will play", videoUrl.c_str());
        }
        // An address that did not parse is handed over as an empty optional. The player object
        // exists all the same, so the setup below and later calls have something to work on.
        _moviePlayer->setContentURL(url);
    }
    else
    {
        const std::optional<oskit::NSURL> url = oskit::NSURL::fileURLWithPath(videoUrl);
        if (url)
        {
            _moviePlayer = std::make_shared<oskit::MPMoviePlayerController>(*url);
        }
        else
        {
            oskit::NSLog("UIVideoViewWrapperIos: \"%s\" is not a file's full path; nothing will play",
                         videoUrl.c_str());
            // A player without content stands in when the path gives no URL, because everything
            // after this branch dereferences _moviePlayer unchecked.
            _moviePlayer = std::make_shared<oskit::MPMoviePlayerController>();
        }
        _moviePlayer->setMovieSourceType(oskit::MPMovieSourceType::File);
    }
    _moviePlayer->setAllowsAirPlay(false);
    _moviePlayer->setControlStyle(static_cast<oskit::MPMovieControlStyle>(_controlStyle));
    _moviePlayer->setRepeatMode(static_cast<oskit::MPMovieRepeatMode>(_repeatMode));
    _moviePlayer->backgroundView()->setBackgroundColor(oskit::UIColor::clearColor());
    _moviePlayer->view()->setBackgroundColor(oskit::UIColor::clearColor());
    _moviePlayer->view()->setUserInteractionEnabled(_userInteractionEnabled);
    // The player's own direct subviews get the same touch setting and clear background, as a child
    // view paints its background over its parent's. Deeper descendants are not visited.
    for (const auto& subview : _moviePlayer->view()->subviews())
    {
        subview->setUserInteractionEnabled(_userInteractionEnabled);
        subview->setBackgroundColor(oskit::UIColor::clearColor());
    }
    _moviePlayer->setScalingMode(scalingFor(_keepRatioEnabled));
    // Without a current GL view the player is still made and configured, but its view is not put
    // on screen here.
    if (KTEAGLView* view = KTEAGLView::current())
    {
        view->addSubview(_moviePlayer->view());
    }

    oskit::NSNotificationCenter& center = oskit::NSNotificationCenter::defaultCenter();
    // Passing the player as the sender limits both observers to its notices, so those of another
    // wrapper's movie do not arrive here. The lambdas hold a bare this, which is why releasePlayer
    // must run before the object dies.
    center.addObserver(this, oskit::MPMoviePlayerPlaybackDidFinishNotification, _moviePlayer.get(),
                       [this](const oskit::NSNotification& notification) { videoFinished(notification); });
    center.addObserver(this, oskit::MPMoviePlayerPlaybackStateDidChangeNotification, _moviePlayer.get(),
                       [this](const oskit::NSNotification&) { playStateChange(); });
}

void UIVideoViewWrapperIos::setFullScreenEnabled(bool enabled)
{
    // Acts on the current player alone and stores nothing, so a request made before setURL is
    // dropped. The second argument asks for an animated change.
    if (_moviePlayer)
    {
        _moviePlayer->setFullscreen(enabled, true);
    }
}

bool UIVideoViewWrapperIos::isFullScreenEnabled() const
{
    return _moviePlayer ? _moviePlayer->isFullscreen() : false;
}

void UIVideoViewWrapperIos::setControlStyle(long style)
{
    // Kept for players made later by setURL as well as applied to the present one. The number is
    // cast to the enum without a range check, so callers must pass a valid style.
    _controlStyle = style;
    if (_moviePlayer)
    {
        _moviePlayer->setControlStyle(static_cast<oskit::MPMovieControlStyle>(style));
    }
}

void UIVideoViewWrapperIos::setRepeatMode(long mode)
{
    _repeatMode = mode;
    if (_moviePlayer)
    {
        _moviePlayer->setRepeatMode(static_cast<oskit::MPMovieRepeatMode>(mode));
    }
}

void UIVideoViewWrapperIos::setUserInteractionEnabled(bool enabled)
{
    _userInteractionEnabled = enabled;
    if (_moviePlayer)
    {
        _moviePlayer->view()->setUserInteractionEnabled(enabled);
    }
}

void UIVideoViewWrapperIos::setKeepRatioEnabled(bool enabled)
{
    _keepRatioEnabled = enabled;
    if (_moviePlayer)
    {
        _moviePlayer->setScalingMode(scalingFor(enabled));
    }
}

void UIVideoViewWrapperIos::setVisible(bool visible)
{
    if (_moviePlayer)
    {
        _moviePlayer->view()->setHidden(!visible);
    }
}

void UIVideoViewWrapperIos::seekTo(float seconds)
{
    if (_moviePlayer)
    {
        _moviePlayer->setCurrentPlaybackTime(seconds);
    }
}

void UIVideoViewWrapperIos::play()
{
    if (_moviePlayer)
    {
        // Applies the frame kept by setFrame, which setURL does not give to a new player.
        _moviePlayer->view()->setFrame(oskit::CGRectMake(_left, _top, _width, _height));
        // Starting can post a state change at once, which runs playStateChange and then the
        // engine's onPlayEvent. If that handler deletes this wrapper, _alive dies with it and the
        // weak pointer expires.
        const std::weak_ptr<bool> alive = _alive;
        _moviePlayer->play();
        // From here no member may be read when the object is gone, not even _moviePlayer.
        if (alive.expired())
        {
            return;
        }
        // Touches and repeat mode are set again once playback has been asked for, so the kept
        // values hold for the started movie.
        _moviePlayer->view()->setUserInteractionEnabled(_userInteractionEnabled);
        _moviePlayer->setRepeatMode(static_cast<oskit::MPMovieRepeatMode>(_repeatMode));
    }
}

void UIVideoViewWrapperIos::pause()
{
    if (_moviePlayer)
    {
        _moviePlayer->pause();
    }
}

void UIVideoViewWrapperIos::resume()
{
    // A stopped or already playing movie is left alone. Unlike play, this does not reapply the
    // frame or the other settings.
    if (_moviePlayer && _moviePlayer->playbackState() == oskit::MPMoviePlaybackState::Paused)
    {
        _moviePlayer->play();
    }
}

void UIVideoViewWrapperIos::stop()
{
    if (_moviePlayer)
    {
        _moviePlayer->stop();
    }
}

void UIVideoViewWrapperIos::videoFinished(const oskit::NSNotification& notification)
{
    (void)notification;
    // A stop (or a failure, which stops the player first) also ends with this notice: only a movie that
    // ran to its end completes.
    if (_videoPlayer != nullptr && _moviePlayer &&
        _moviePlayer->playbackState() != oskit::MPMoviePlaybackState::Stopped)
    {
        // Sends event 3. The engine side may delete this wrapper while it handles the event, so no
        // member is touched after the call.
        _videoPlayer->onPlayEvent(static_cast<int>(experimental::ui::VideoPlayer::EventType::COMPLETED));
    }
}

// The notice itself carries no state here, so the player is asked for its present one. Stopping a
// movie thus reports STOPPED from this handler, while videoFinished stays silent because the state
// is then Stopped.
void UIVideoViewWrapperIos::playStateChange()
{
    if (_videoPlayer == nullptr || !_moviePlayer)
    {
        return;
    }
    using Event = experimental::ui::VideoPlayer::EventType;
    // The cases map by name because the player's state values and the engine's event numbers are
    // separate sets: Playing becomes 0, Paused 1 and Stopped 2. Each case ends right after its
    // event, since the handler may delete this object.
    switch (_moviePlayer->playbackState())
    {
    case oskit::MPMoviePlaybackState::Stopped:
        _videoPlayer->onPlayEvent(static_cast<int>(Event::STOPPED));
        break;
    case oskit::MPMoviePlaybackState::Playing:
        _videoPlayer->onPlayEvent(static_cast<int>(Event::PLAYING));
        break;
    case oskit::MPMoviePlaybackState::Paused:
        _videoPlayer->onPlayEvent(static_cast<int>(Event::PAUSED));
        break;
    // Other states, such as seeking, have no engine event and are passed over.
    default:
        break;
    }
}
} // namespace kite
