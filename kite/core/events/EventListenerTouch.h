// The two touch listeners: one touch at a time (with claims and swallowing) and all at once.
#pragma once

#include "kite/core/events/EventListener.h"

#include <vector>

namespace kite
{
class Touch;

class EventListenerTouchOneByOne : public EventListener
{
public:
    static const std::string LISTENER_ID;

    static EventListenerTouchOneByOne* create();

    void setSwallowTouches(bool needSwallow) { _needSwallow = needSwallow; }
    bool isSwallowTouches() const { return _needSwallow; }

    EventListenerTouchOneByOne* clone() override;
    bool checkAvailable() override;

    EventListenerTouchOneByOne() = default;
    ~EventListenerTouchOneByOne() override;
    bool init();

    using TouchBeganCallback = std::function<bool(Touch*, Event*)>;
    using TouchCallback = std::function<void(Touch*, Event*)>;

    TouchBeganCallback onTouchBegan;
    TouchCallback onTouchMoved;
    TouchCallback onTouchEnded;
    TouchCallback onTouchCancelled;

    // The touches this listener claimed in began that have not ended yet. Each is retained, so a
    // claim stays valid when the end never arrives (the dispatcher switched off mid-touch).
    const std::vector<Touch*>& getClaimedTouches() const { return _claimedTouches; }
    void claimTouch(Touch* touch);
    bool isClaimed(const Touch* touch) const;
    void unclaimTouch(Touch* touch);
    void releaseClaimedTouches();

private:
    std::vector<Touch*> _claimedTouches;
    bool _needSwallow = false;
};

class EventListenerTouchAllAtOnce : public EventListener
{
public:
    static const std::string LISTENER_ID;

    static EventListenerTouchAllAtOnce* create();

    EventListenerTouchAllAtOnce* clone() override;
    bool checkAvailable() override;

    EventListenerTouchAllAtOnce() = default;
    bool init();

    using TouchesCallback = std::function<void(const std::vector<Touch*>&, Event*)>;

    TouchesCallback onTouchesBegan;
    TouchesCallback onTouchesMoved;
    TouchesCallback onTouchesEnded;
    TouchesCallback onTouchesCancelled;
};
} // namespace kite
