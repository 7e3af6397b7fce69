// The layout managers: one object per layout pass that places a layout's widget children in a column,
// in a row, or against the parent and each other; they only set positions, never sizes.
#pragma once

#include "kite/core/base/Ref.h"
#include "kite/core/base/RefVector.h"
#include "kite/core/math/Geometry.h"

namespace kite
{
class Node;
}

namespace kite::ui
{
class LayoutManager;
class RelativeLayoutParameter;
class Widget;

// What a layout manager reads of the layout it arranges.
class LayoutProtocol
{
public:
    virtual ~LayoutProtocol() = default;
    virtual LayoutManager* createLayoutManager() = 0;
    virtual Size getLayoutContentSize() const = 0;
    virtual const RefVector<Node*>& getLayoutElements() const = 0;
    virtual void doLayout() = 0;
};

class LayoutManager : public Ref
{
public:
    ~LayoutManager() override = default;
    virtual void doLayout(LayoutProtocol* layout) = 0;

protected:
    LayoutManager() = default;
};

// Top to bottom, each child below the previous one's bottom margin.
class LinearVerticalLayoutManager : public LayoutManager
{
public:
    static LinearVerticalLayoutManager* create();
    void doLayout(LayoutProtocol* layout) override;

protected:
    LinearVerticalLayoutManager() = default;
};

// Left to right, each child after the previous one's right margin.
class LinearHorizontalLayoutManager : public LayoutManager
{
public:
    static LinearHorizontalLayoutManager* create();
    void doLayout(LayoutProtocol* layout) override;

protected:
    LinearHorizontalLayoutManager() = default;
};

// Against the parent or a named sibling. A child waits for its sibling to be placed; as many passes
// run as there are children, so a chain settles whatever its order and a cycle never does.
class RelativeLayoutManager : public LayoutManager
{
public:
    static RelativeLayoutManager* create();
    void doLayout(LayoutProtocol* layout) override;

protected:
    RelativeLayoutManager() = default;

    void collectWidgetChildren(LayoutProtocol* layout);
    // The collected child whose relative name is the placing child's relative-to name, or null.
    Widget* findRelativeSibling(const RelativeLayoutParameter* parameter) const;
    // Writes the placing child's position into the final position; false while its sibling waits.
    bool calculateFinalPosition(LayoutProtocol* layout);
    void applyMargins();

    int _passesLeft = 0;
    RefVector<Widget*> _collected;
    Widget* _placing = nullptr;
    float _finalX = 0.0f;
    float _finalY = 0.0f;
    RelativeLayoutParameter* _siblingParameter = nullptr;
};
} // namespace kite::ui
