// kite::ui::ScrollViewBar, the thin bar with round ends that shows a scroll view's visible share and
// offset along one axis, and fades out once scrolling stops.
#pragma once

#include "kite/core/math/Vec2.h"
#include "kite/scene/node/ProtectedNode.h"
#include "kite/widgets/ScrollView.h"

#include <cstdint>

namespace kite
{
class Sprite;
}

namespace kite::ui
{
class ScrollViewBar : public ProtectedNode
{
public:
    // The colour of a new bar.
    static const Color3B DEFAULT_COLOR;

    static ScrollViewBar* create(ScrollView* parent, ScrollView::Direction direction);

    ~ScrollViewBar() override;

    void onEnter() override;
    void update(float delta) override;
    // The opacity the bar shows at; what is drawn changes when the bar is next shown.
    uint8_t getOpacity() const override;
    void setOpacity(uint8_t opacity) override;
    bool init() override;

    // Resizes and places the bar for the view's present scroll offset and out-of-boundary amount.
    virtual void onScrolled(const Vec2& outOfBoundary);

    // x is the distance from the view's edge across the bar, y the free space kept at the track's ends
    // (the other way round for a horizontal bar).
    void setPositionFromCorner(const Vec2& positionFromCorner);
    Vec2 getPositionFromCorner() const;
    void setWidth(float width);
    float getWidth() const;
    void setAutoHideEnabled(bool enabled);
    bool isAutoHideEnabled() const { return _autoHideEnabled; }
    void setAutoHideTime(float seconds) { _autoHideTime = seconds; }
    float getAutoHideTime() const { return _autoHideTime; }
    float getAutoHideRemainingTime() const { return _autoHideRemainingTime; }

    void onTouchBegan();
    void onTouchEnded();

    Sprite* getUpperHalfCircle() const { return _upperHalfCircle; }
    Sprite* getLowerHalfCircle() const { return _lowerHalfCircle; }
    Sprite* getBody() const { return _body; }

protected:
    ScrollViewBar(ScrollView* parent, ScrollView::Direction direction);

    void processAutoHide(float delta);
    void updateLength(float length);
    void showAtOpacity(uint8_t opacity);

    ScrollView* _parentScrollView;
    ScrollView::Direction _direction;
    Sprite* _upperHalfCircle = nullptr;
    Sprite* _lowerHalfCircle = nullptr;
    Sprite* _body = nullptr;
    uint8_t _barOpacity = 102;
    float _marginFromBoundary = 20.0f;
    float _marginForLength = 20.0f;
    bool _touching = false;
    bool _autoHideEnabled = true;
    float _autoHideTime = 0.2f;
    float _autoHideRemainingTime = 0.0f;
};
} // namespace kite::ui
