// Layout parameters: the margins and the linear gravity or relative alignment a widget carries for
// the layout managers, and the protocol through which a manager reads a child's parameter.
#pragma once

#include "kite/core/base/Ref.h"

#include <cstdint>
#include <string>

namespace kite::ui
{
struct Margin
{
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;

    Margin() = default;
    Margin(float l, float t, float r, float b) : left(l), top(t), right(r), bottom(b) {}
    bool operator==(const Margin& other) const
    {
        return left == other.left && top == other.top && right == other.right && bottom == other.bottom;
    }
};

class LayoutParameter : public Ref
{
public:
    enum class Type : int32_t
    {
        NONE = 0,
        LINEAR = 1,
        RELATIVE = 2,
    };

    // A parameter of no kind: margins only.
    static LayoutParameter* create();

    ~LayoutParameter() override = default;

    virtual LayoutParameter* createCloneInstance();
    // The margin; the kind's own fields too when the model is of the same kind.
    virtual void copyProperties(LayoutParameter* model);

    // A new parameter of the same kind with this one's values (autoreleased).
    LayoutParameter* clone();

    void setMargin(const Margin& margin) { _margin = margin; }
    const Margin& getMargin() const { return _margin; }
    Type getLayoutType() const { return _layoutParameterType; }

protected:
    LayoutParameter() = default;

    Margin _margin;
    Type _layoutParameterType = Type::NONE;
};

class LinearLayoutParameter : public LayoutParameter
{
public:
    enum class Gravity : int32_t
    {
        NONE = 0,
        LEFT = 1,
        TOP = 2,
        RIGHT = 3,
        BOTTOM = 4,
        CENTER_VERTICAL = 5,
        CENTER_HORIZONTAL = 6,
    };

    static LinearLayoutParameter* create();

    LayoutParameter* createCloneInstance() override;
    void copyProperties(LayoutParameter* model) override;

    void setGravity(Gravity gravity) { _gravity = gravity; }
    Gravity getGravity() const { return _gravity; }

protected:
    LinearLayoutParameter() { _layoutParameterType = Type::LINEAR; }

    Gravity _gravity = Gravity::NONE;
};

class RelativeLayoutParameter : public LayoutParameter
{
public:
    // Against the parent (1 to 9) or against the sibling named by the relative-to name (10 to 21).
    enum class Align : int32_t
    {
        NONE = 0,
        PARENT_TOP_LEFT = 1,
        PARENT_TOP_CENTER = 2,
        PARENT_TOP_RIGHT = 3,
        PARENT_LEFT_CENTER = 4,
        PARENT_CENTER = 5,
        PARENT_RIGHT_CENTER = 6,
        PARENT_BOTTOM_LEFT = 7,
        PARENT_BOTTOM_CENTER = 8,
        PARENT_BOTTOM_RIGHT = 9,
        ABOVE_LEFT = 10,
        ABOVE_CENTER = 11,
        ABOVE_RIGHT = 12,
        LEFT_OF_TOP = 13,
        LEFT_OF_CENTER = 14,
        LEFT_OF_BOTTOM = 15,
        RIGHT_OF_TOP = 16,
        RIGHT_OF_CENTER = 17,
        RIGHT_OF_BOTTOM = 18,
        BELOW_LEFT = 19,
        BELOW_CENTER = 20,
        BELOW_RIGHT = 21,
    };

    static RelativeLayoutParameter* create();

    LayoutParameter* createCloneInstance() override;
    void copyProperties(LayoutParameter* model) override;

    void setAlign(Align align) { _align = align; }
    Align getAlign() const { return _align; }
    // The name of the sibling this child is placed against.
    void setRelativeToWidgetName(const std::string& name) { _siblingName = name; }
    const std::string& getRelativeToWidgetName() const { return _siblingName; }
    // This child's own name for its siblings to refer to.
    void setRelativeName(const std::string& name) { _nameAmongSiblings = name; }
    const std::string& getRelativeName() const { return _nameAmongSiblings; }

    // The relative manager's mark for the pass in progress.
    void setPlaced(bool placed) { _placed = placed; }
    bool isPlaced() const { return _placed; }

protected:
    RelativeLayoutParameter() { _layoutParameterType = Type::RELATIVE; }

    Align _align = Align::NONE;
    std::string _siblingName;
    std::string _nameAmongSiblings;
    bool _placed = false;
};

// What a layout manager reads of a child: its current layout parameter.
class LayoutParameterProtocol
{
public:
    virtual ~LayoutParameterProtocol() = default;
    virtual LayoutParameter* getLayoutParameter() const = 0;
};
} // namespace kite::ui
