// The native half of a video player node: owns the movie player whose view floats over the GL view,
// applies the engine's settings to it (frame, controls, repeat, aspect, touches, full screen) and reports
// its play-state changes to the engine-side video player.
#pragma once

#include "oskit/mediaplayer/MPMoviePlayerController.h"

#include <memory>
#include <string>

namespace oskit
{
struct NSNotification;
}

namespace kite
{
namespace experimental::ui
{
// The engine-side video player as the native half sees it: only the entry through which play events
// reach it. The node itself (layout from its transform, its callbacks) is not part of the engine; a node
// that is added derives from this and answers onPlayEvent. The base hears nothing.
class VideoPlayer
{
public:
    // The play events: 0 playing, 1 paused, 2 stopped, 3 completed.
    enum class EventType
    {
        PLAYING = 0,
        PAUSED = 1,
        STOPPED = 2,
        COMPLETED = 3,
    };

    virtual ~VideoPlayer() = default;
    virtual void onPlayEvent(int event) { (void)event; }
};
} // namespace experimental::ui

class UIVideoViewWrapperIos
{
public:
    // The engine-side player gets the play events; it is not owned.
    explicit UIVideoViewWrapperIos(experimental::ui::VideoPlayer* videoPlayer);
    ~UIVideoViewWrapperIos();
    UIVideoViewWrapperIos(const UIVideoViewWrapperIos&) = delete;
    UIVideoViewWrapperIos& operator=(const UIVideoViewWrapperIos&) = delete;

    // The current player, or null.
    const std::shared_ptr<oskit::MPMoviePlayerController>& moviePlayer() const { return _moviePlayer; }

    void setFrame(int left, int top, int width, int height);
    // Source type 1 plays the text as a network URL; any other plays it as a local file's path.
    void setURL(int videoSource, const std::string& videoUrl);
    void setFullScreenEnabled(bool enabled);
    bool isFullScreenEnabled() const;
    void setControlStyle(long style);
    void setRepeatMode(long mode);
    void setUserInteractionEnabled(bool enabled);
    void setKeepRatioEnabled(bool enabled);
    void setVisible(bool visible);
    void seekTo(float seconds);
    void play();
    void pause();
    // Plays again only when paused.
    void resume();
    void stop();

    // The player's notification handlers.
    void videoFinished(const oskit::NSNotification& notification);
    void playStateChange();

private:
    void releasePlayer();

    int _left = 0;
    int _top = 0;
    int _width = 0;
    int _height = 0;
    bool _keepRatioEnabled = false;
    long _repeatMode = 0;
    long _controlStyle = 1;
    bool _userInteractionEnabled = true;
    experimental::ui::VideoPlayer* _videoPlayer = nullptr;
    std::shared_ptr<oskit::MPMoviePlayerController> _moviePlayer;
    // Gone with this object: the engine side may let it go while it hears an event.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};
} // namespace kite
