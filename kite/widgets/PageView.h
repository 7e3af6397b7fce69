// kite::ui::PageView, a horizontal list of view-sized pages turned one at a time by magnetism or a fast
// flick, and kite::ui::PageViewIndicator, the row (or column) of dots with one highlighted that a page
// view can show.
#pragma once

#include "kite/core/base/RefVector.h"
#include "kite/widgets/ListView.h"

#include <cstdint>
#include <string>

namespace kite
{
class Sprite;
}

namespace kite::ui
{
class PageViewIndicator : public ProtectedNode
{
public:
    // Where a dot's picture comes from when it is not the built-in one.
    enum class TextureType : int32_t
    {
        LOCAL_FILE = 0,
        SPRITE_FRAME = 1,
    };

    static PageViewIndicator* create();

    ~PageViewIndicator() override;
    bool init() override;

    void setDirection(ScrollView::Direction direction);
    // One dot per page.
    void reset(ssize_t numberOfPages);
    // Highlights the dot of the page; an index with no dot is ignored.
    void indicate(ssize_t index);

    // The settings below are given to dots made from now on (the spacing at the next arrangement).
    void setSpaceBetweenIndexNodes(float space);
    float getSpaceBetweenIndexNodes() const { return _spaceBetweenIndexNodes; }
    void setIndexNodesScale(float scale) { _indexNodesScale = scale; }
    float getIndexNodesScale() const { return _indexNodesScale; }
    void setIndexNodesColor(const Color3B& color) { _indexNodesColor = color; }
    const Color3B& getIndexNodesColor() const { return _indexNodesColor; }
    void setIndexNodesOpacity(uint8_t opacity) { _indexNodesOpacity = opacity; }
    uint8_t getIndexNodesOpacity() const { return _indexNodesOpacity; }
    // An image file or a sprite-frame name for new dots instead of the built-in disc.
    void setIndexNodesTexture(const std::string& name, TextureType type);

    const RefVector<Sprite*>& getIndexNodes() const { return _indexNodes; }
    // The highlight drawn over the indicated page's dot.
    Sprite* getCurrentIndexNode() const { return _currentIndexNode; }

protected:
    PageViewIndicator();

    void increaseNumberOfPages();
    void decreaseNumberOfPages();
    void rearrange();
    Sprite* makeDot() const;

    ScrollView::Direction _direction = ScrollView::Direction::HORIZONTAL;
    RefVector<Sprite*> _indexNodes;
    Sprite* _currentIndexNode = nullptr;
    Sprite* _currentOverlappingIndexNode = nullptr;
    float _spaceBetweenIndexNodes = 10.0f;
    float _indexNodesScale = 1.0f;
    Color3B _indexNodesColor = Color3B(150, 150, 150);
    uint8_t _indexNodesOpacity = 255;
    bool _useDefaultTexture = true;
    std::string _indexNodesTextureFile;
    TextureType _indexNodesTextureType = TextureType::LOCAL_FILE;
};

class PageView : public ListView
{
public:
    static PageView* create();

    ~PageView() override;

    std::string getDescription() const override;
    bool init() override;
    void onSizeChanged() override;

protected:
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;

public:
    void doLayout() override;
    void setDirection(Direction direction) override;

protected:
    void moveInnerContainer(const Vec2& delta, bool canStartBounceBack) override;
    void handlePressLogic(Touch* touch) override;
    void handleReleaseLogic(Touch* touch) override;
    float getAutoScrollStopEpsilon() const override;
    void onItemListChanged() override;
    void remedyLayoutParameter(Widget* item) override;

public:
    // Index of the page at the view's centre; -1 until the first move, press or layout with an indicator.
    ssize_t getCurrentPageIndex() const { return _currentPageIndex; }

    // On: the view shows a page indicator, one dot per page, highlighting the page at the centre.
    void setIndicatorEnabled(bool enabled);
    bool isIndicatorEnabled() const { return _indicator != nullptr; }
    PageViewIndicator* getIndicator() const { return _indicator; }
    // The indicator's position as a fraction of the view's size.
    void setIndicatorPositionAsAnchorPoint(const Vec2& anchor);
    const Vec2& getIndicatorPositionAsAnchorPoint() const { return _indicatorPositionAsAnchorPoint; }

protected:
    PageView();

    void refreshIndicatorPosition();
    void updateCurrentPageFromCentre();

    PageViewIndicator* _indicator = nullptr;
    Vec2 _indicatorPositionAsAnchorPoint = Vec2(0.5f, 0.1f);
    ssize_t _currentPageIndex = -1;
    float _autoScrollStopEpsilon = 0.001f;
    bool _firstPressSeen = false;
};
} // namespace kite::ui
