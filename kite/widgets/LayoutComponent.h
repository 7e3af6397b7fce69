// kite::ui::LayoutComponent, the node component that sizes and places its owner against the owner's
// parent by edges and margins, percentages or stretching, and then refreshes the owner's subtree.
#pragma once

#include "kite/core/math/Vec2.h"
#include "kite/scene/node/Component.h"

#include <cstdint>
#include <string>

namespace kite
{
class Node;
}

namespace kite::ui
{
class LayoutComponent : public Component
{
public:
    enum class HorizontalEdge : int32_t
    {
        NONE = 0,
        LEFT = 1,
        RIGHT = 2,
        CENTER = 3,
    };

    enum class VerticalEdge : int32_t
    {
        NONE = 0,
        BOTTOM = 1,
        TOP = 2,
        CENTER = 3,
    };

    // The name the owner files the component under.
    static const std::string COMPONENT_NAME;

    static LayoutComponent* create();

    ~LayoutComponent() override;
    bool init() override;

    void setUsingPercentContentSize(bool used);
    bool isUsingPercentContentSize() const { return _usingPercentWidth && _usingPercentHeight; }
    void setPercentContentSize(const Vec2& percent);
    Vec2 getPercentContentSize() const { return Vec2(_percentWidth, _percentHeight); }
    void setPercentWidth(float percent);
    float getPercentWidth() const { return _percentWidth; }
    void setPercentHeight(float percent);
    float getPercentHeight() const { return _percentHeight; }
    void setPercentWidthEnabled(bool enabled) { _usingPercentWidth = enabled; }
    bool isPercentWidthEnabled() const { return _usingPercentWidth; }
    void setPercentHeightEnabled(bool enabled) { _usingPercentHeight = enabled; }
    bool isPercentHeightEnabled() const { return _usingPercentHeight; }

    // The margins again from where the owner stands in its parent now.
    void refreshHorizontalMargin();
    void refreshVerticalMargin();

    // Places and sizes the owner by the settings, then refreshes the components below it.
    void refreshLayout();

    void setHorizontalEdge(HorizontalEdge edge) { _horizontalEdge = edge; }
    HorizontalEdge getHorizontalEdge() const { return _horizontalEdge; }
    void setVerticalEdge(VerticalEdge edge) { _verticalEdge = edge; }
    VerticalEdge getVerticalEdge() const { return _verticalEdge; }
    void setLeftMargin(float margin) { _leftMargin = margin; }
    float getLeftMargin() const { return _leftMargin; }
    void setRightMargin(float margin) { _rightMargin = margin; }
    float getRightMargin() const { return _rightMargin; }
    void setBottomMargin(float margin) { _bottomMargin = margin; }
    float getBottomMargin() const { return _bottomMargin; }
    void setTopMargin(float margin) { _topMargin = margin; }
    float getTopMargin() const { return _topMargin; }
    void setPositionPercentX(float percent) { _positionPercentX = percent; }
    float getPositionPercentX() const { return _positionPercentX; }
    void setPositionPercentXEnabled(bool enabled) { _usingPositionPercentX = enabled; }
    bool isPositionPercentXEnabled() const { return _usingPositionPercentX; }
    void setPositionPercentY(float percent) { _positionPercentY = percent; }
    float getPositionPercentY() const { return _positionPercentY; }
    void setPositionPercentYEnabled(bool enabled) { _usingPositionPercentY = enabled; }
    bool isPositionPercentYEnabled() const { return _usingPositionPercentY; }
    void setStretchWidthEnabled(bool enabled) { _usingStretchWidth = enabled; }
    bool isStretchWidthEnabled() const { return _usingStretchWidth; }
    void setStretchHeightEnabled(bool enabled) { _usingStretchHeight = enabled; }
    bool isStretchHeightEnabled() const { return _usingStretchHeight; }
    void setActiveEnabled(bool enabled) { _active = enabled; }
    bool isActiveEnabled() const { return _active; }
    // Only the percentages count: the edges keep the owner where it is, and nothing stretches.
    void setPercentOnlyEnabled(bool enabled) { _percentOnly = enabled; }
    bool isPercentOnlyEnabled() const { return _percentOnly; }

protected:
    LayoutComponent();

    HorizontalEdge _horizontalEdge = HorizontalEdge::NONE;
    VerticalEdge _verticalEdge = VerticalEdge::NONE;
    float _leftMargin = 0.0f;
    float _rightMargin = 0.0f;
    float _bottomMargin = 0.0f;
    float _topMargin = 0.0f;
    bool _usingPositionPercentX = false;
    float _positionPercentX = 0.0f;
    bool _usingPositionPercentY = false;
    float _positionPercentY = 0.0f;
    bool _usingStretchWidth = false;
    bool _usingStretchHeight = false;
    float _percentWidth = 0.0f;
    bool _usingPercentWidth = false;
    float _percentHeight = 0.0f;
    bool _usingPercentHeight = false;
    bool _active = true;
    bool _percentOnly = false;
};

// Refreshes the layout component of each child of `node` that has one and a parent, in child order.
void refreshChildLayoutComponents(Node* node);
} // namespace kite::ui
