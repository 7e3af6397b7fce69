// kite::ui::LoadingBar, a progress bar: one image whose visible length follows a percentage from
// either end, cut from the image (simple) or stretched as a nine-slice image.
#pragma once

#include "kite/widgets/Widget.h"

#include <cstdint>
#include <string>

namespace kite::ui
{
class Scale9Sprite;

class LoadingBar : public Widget
{
public:
    enum class Direction : int32_t
    {
        LEFT = 0,
        RIGHT = 1,
    };

    static LoadingBar* create();

    ~LoadingBar() override;

    std::string getDescription() const override;
    void ignoreContentAdaptWithSize(bool ignore) override;
    Node* getVirtualRenderer() override;
    Size getVirtualRendererSize() const override;
    void onSizeChanged() override;

protected:
    void initRenderer() override;
    void adaptRenderers() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;

public:
    // A name that cannot be found is logged; the previous image stays for an empty name.
    void loadTexture(const std::string& fileName, TextureSource source = TextureSource::LOCAL_FILE);
    // Clamped to 0..100.
    void setPercent(float percent);
    float getPercent() const { return _percent; }
    void setDirection(Direction direction);
    Direction getDirection() const { return _direction; }
    void setScale9Enabled(bool enabled);
    bool isScale9Enabled() const { return _scale9Enabled; }
    void setCapInsets(const Rect& capInsets);
    const Rect& getCapInsets() const { return _capInsets; }

    Scale9Sprite* getBarRenderer() const { return _barRenderer; }
    float getTotalLength() const { return _totalLength; }
    const std::string& getTextureFileName() const { return _textureFile; }
    TextureSource getTextureSource() const { return _textureSource; }

protected:
    LoadingBar() = default;

    void setupTexture();
    void updateProgressBar();
    void scaleRendererToSize();
    void placeRendererByDirection();

    Direction _direction = Direction::LEFT;
    float _percent = 100.0f;
    float _totalLength = 0.0f;
    Scale9Sprite* _barRenderer = nullptr;
    TextureSource _textureSource = TextureSource::LOCAL_FILE;
    Size _barTextureSize;
    Rect _fullTextureRect;
    bool _scale9Enabled = false;
    bool _previousIgnoreSize = true;
    Rect _capInsets;
    bool _barRendererAdaptDirty = true;
    std::string _textureFile;
};
} // namespace kite::ui
