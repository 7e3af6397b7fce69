// STAND-IN: delete when the real layout component lands (kite/widgets/LayoutComponent.h). Only the
// named component a widget gets or creates; it stores percentages and never moves its owner.
#pragma once

#include "kite/core/math/Vec2.h"
#include "kite/scene/node/Component.h"

#include <new>
#include <string>

namespace kite::ui
{
class LayoutComponent : public Component
{
public:
    static const std::string COMPONENT_NAME;

    static LayoutComponent* create()
    {
        auto* component = new (std::nothrow) LayoutComponent();
        if (component && component->init())
        {
            component->autorelease();
            return component;
        }
        delete component;
        return nullptr;
    }

    bool init() override
    {
        setName(COMPONENT_NAME);
        return true;
    }

    void setUsingPercentContentSize(bool used) { _usingPercentWidth = _usingPercentHeight = used; }
    void setPercentContentSize(const Vec2& percent)
    {
        _percentWidth = percent.x;
        _percentHeight = percent.y;
    }
    void refreshLayout() {}

    bool isUsingPercentContentSize() const { return _usingPercentWidth && _usingPercentHeight; }
    Vec2 getPercentContentSize() const { return Vec2(_percentWidth, _percentHeight); }

protected:
    LayoutComponent() = default;

    float _percentWidth = 0.0f;
    bool _usingPercentWidth = false;
    float _percentHeight = 0.0f;
    bool _usingPercentHeight = false;
};

inline const std::string LayoutComponent::COMPONENT_NAME = "__ui_layout";
} // namespace kite::ui
