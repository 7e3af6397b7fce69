// STAND-IN: delete when the engine-side video player node lands. Only the entry through which the native
// player reports its play events; the base answers nothing.
#pragma once

namespace kite::experimental::ui
{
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
} // namespace kite::experimental::ui
