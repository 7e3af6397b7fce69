// kite::ui::Layout, the container widget: colour and image backgrounds, stencil or scissor clipping,
// a lazy arrangement of its widget children by layout type, and how focus moves between them.
#pragma once

#include "kite/core/base/Types.h"
#include "kite/renderer/CustomCommand.h"
#include "kite/renderer/GroupCommand.h"
#include "kite/widgets/LayoutManager.h"
#include "kite/widgets/Widget.h"

#include <functional>
#include <string>

namespace kite
{
class DrawNode;
class LayerColor;
class LayerGradient;
class StencilStateManager;
} // namespace kite

namespace kite::ui
{
class Scale9Sprite;

class Layout : public Widget, public LayoutProtocol
{
public:
    enum class LayoutType : int32_t
    {
        ABSOLUTE = 0,
        VERTICAL = 1,
        HORIZONTAL = 2,
        RELATIVE = 3,
    };

    enum class ClippingType : int32_t
    {
        STENCIL = 0,
        SCISSOR = 1,
    };

    enum class BackgroundColorType : int32_t
    {
        NONE = 0,
        SOLID = 1,
        GRADIENT = 2,
    };

    static Layout* create();

    ~Layout() override;

    std::string getDescription() const override;
    void setGlobalZOrder(float globalZOrder) override;
    void addChild(Node* child) override;
    void addChildWithZOrder(Node* child, int localZOrder) override;
    void addChildWithTag(Node* child, int localZOrder, int tag) override;
    void addChildWithName(Node* child, int localZOrder, const std::string& name) override;
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildren() override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    void onEnter() override;
    void onExit() override;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    void setCameraMask(unsigned short mask, bool applyChildren = true) override;
    bool init() override;
    Widget* findNextFocusedWidget(FocusDirection direction, Widget* current) override;
    void onSizeChanged() override;

protected:
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;
    void copyClonedWidgetChildren(Widget* model) override;

public:
    virtual void setClippingEnabled(bool enabled);
    virtual bool isClippingEnabled() const;
    virtual void setLayoutType(LayoutType type);
    virtual LayoutType getLayoutType() const;
    // Lays the children out now.
    virtual void forceDoLayout();
    // Lays the children out at the next draw.
    virtual void requestDoLayout();
    void doLayout() override;
    LayoutManager* createLayoutManager() override;
    Size getLayoutContentSize() const override;
    const RefVector<Node*>& getLayoutElements() const override;

    void setClippingType(ClippingType type);
    ClippingType getClippingType() const { return _clippingType; }
    // The world rectangle the scissor clips to, within every clipping layout above.
    const Rect& getClippingRect();

    void setBackgroundImage(const std::string& fileName, TextureSource source = TextureSource::LOCAL_FILE);
    void setBackgroundImageNineSliceEnabled(bool enabled);
    bool isBackgroundImageNineSliceEnabled() const { return _backgroundImageNineSliceEnabled; }
    void setBackgroundImageCapInsets(const Rect& insets);
    const Rect& getBackgroundImageCapInsets() const { return _backgroundImageCapInsets; }
    const Size& getBackgroundImageTextureSize() const { return _backgroundImageTextureSize; }
    Scale9Sprite* getBackgroundImageRenderer() const { return _backgroundImage; }
    void setBackgroundColorType(BackgroundColorType type);
    BackgroundColorType getBackgroundColorType() const { return _colorType; }
    void setBackgroundGradientColors(const Color3B& start, const Color3B& end);
    LayerColor* getBackgroundColorLayer() const { return _colorLayer; }
    LayerGradient* getBackgroundGradientLayer() const { return _gradientLayer; }

    // Set and read by the scrolling containers built on the layout.
    void setInterceptTouch(bool intercept) { _interceptTouch = intercept; }
    bool isInterceptTouch() const { return _interceptTouch; }
    // Focus moving past the last child comes back to the first (and the other way round).
    void setLoopFocus(bool loop) { _loopFocus = loop; }
    bool isLoopFocus() const { return _loopFocus; }
    // A focused layout hands focus on to one of its children.
    void setPassFocusToChild(bool pass) { _passFocusToChild = pass; }
    bool isPassFocusToChild() const { return _passFocusToChild; }
    DrawNode* getClippingStencil() const { return _clippingStencil; }

    // Picks the child index that focus moves to; init binds it to the nearest-child search.
    std::function<int(FocusDirection direction, Widget* current)> onPassFocusToChild;

    // Focus searches over the children, in child order.
    int firstFocusableChildIndex() const;
    int nearestChildIndex(FocusDirection direction, Widget* base);
    int farthestChildIndex(FocusDirection direction, Widget* base);
    // The smallest (largest) distance from the base's centre to a focusable widget inside.
    float nearestDistanceTo(Widget* base);
    float farthestDistanceTo(Widget* base);
    Widget* childWidgetAtOrAfter(ssize_t index) const;
    Widget* childWidgetAtOrBefore(ssize_t index) const;
    Widget* firstNonLayoutDescendant() const;
    bool hasFocusableChild() const;
    void chooseChildSearch(FocusDirection direction, Widget* base);
    Widget* passFocusToChild(FocusDirection direction, Widget* current);
    static bool isAtContainerEdge(Widget* widget, FocusDirection direction);
    static bool ancestorLoopsFocus(Widget* widget, FocusDirection direction);
    Widget* focusNextChild(FocusDirection direction, Widget* current);
    Widget* focusPreviousChild(FocusDirection direction, Widget* current);
    // The size focus distances use: the children's sizes with their margins, across the running axis.
    Size getLayoutAccumulatedSize() const;
    // The world position of the middle of a widget (of its accumulated size for a layout).
    static Vec2 worldCenterOf(Widget* widget);

protected:
    Layout();

    void supplyLayoutParameter(Widget* child);
    void stencilClippingVisit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags);
    void scissorClippingVisit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags);
    void setStencilClippingSize();
    void onBeforeVisitScissor();
    void onAfterVisitScissor();
    void addBackgroundImageRenderer();
    void loadBackgroundImage();
    void updateBackgroundImageSize();
    // Focus passes on from `current` to the next focusable child at or beyond `start`.
    Widget* focusChildFrom(FocusDirection direction, Widget* current, Widget* candidate, bool forward);

    bool _backgroundImageNineSliceEnabled = false;
    Scale9Sprite* _backgroundImage = nullptr;
    std::string _backgroundImageFileName;
    Rect _backgroundImageCapInsets;
    BackgroundColorType _colorType = BackgroundColorType::NONE;
    TextureSource _backgroundImageSource = TextureSource::LOCAL_FILE;
    Size _backgroundImageTextureSize;
    Color3B _backgroundImageColor = Color3B::WHITE;
    uint8_t _backgroundImageOpacity = 255;
    LayerColor* _colorLayer = nullptr;
    LayerGradient* _gradientLayer = nullptr;
    Color3B _backgroundColor = Color3B::WHITE;
    Color3B _gradientStartColor = Color3B::WHITE;
    Color3B _gradientEndColor = Color3B::WHITE;
    Vec2 _gradientVector = Vec2(0.0f, -1.0f);
    uint8_t _backgroundColorOpacity = 255;
    bool _clippingEnabled = false;
    LayoutType _layoutType = LayoutType::ABSOLUTE;
    ClippingType _clippingType = ClippingType::STENCIL;
    DrawNode* _clippingStencil = nullptr;
    bool _scissorWasEnabled = false;
    Rect _previousScissorRect;
    Rect _clippingRect;
    Layout* _clippingParent = nullptr;
    bool _clippingRectDirty = true;
    StencilStateManager* _stencilStateManager = nullptr;
    GroupCommand _groupCommand;
    CustomCommand _beforeVisitStencilCommand;
    CustomCommand _afterDrawStencilCommand;
    CustomCommand _afterVisitStencilCommand;
    CustomCommand _beforeVisitScissorCommand;
    CustomCommand _afterVisitScissorCommand;
    bool _layoutDirty = true;
    bool _interceptTouch = false;
    bool _loopFocus = false;
    bool _passFocusToChild = true;
    bool _focusPassing = false;
};
} // namespace kite::ui
