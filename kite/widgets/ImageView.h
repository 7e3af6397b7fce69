// kite::ui::ImageView, the widget that shows one image (a file or a sprite frame), stretched to its
// size or as a nine-slice image, through one nine-slice sprite renderer.
#pragma once

#include "kite/core/base/Types.h"
#include "kite/scene/node/BlendProtocol.h"
#include "kite/widgets/Widget.h"

#include <string>

namespace kite::ui
{
class Scale9Sprite;

// Insets clamped to a texture, per axis: insets larger than the texture become one point at its middle
// (none for a texture of no size on that axis).
Rect clampCapInsets(const Rect& insets, const Size& textureSize);

class ImageView : public Widget, public BlendProtocol
{
public:
    static ImageView* create(const std::string& fileName, TextureSource source = TextureSource::LOCAL_FILE);
    // Without an image; the object factory's creation function.
    static ImageView* createDefault();

    ~ImageView() override;

    std::string getDescription() const override;
    void setGLProgram(GLProgram* program) override;
    void setGLProgramState(GLProgramState* state) override;
    bool init() override;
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
    void setBlendFunc(const BlendFunc& blendFunc) override;
    const BlendFunc& getBlendFunc() const override;
    virtual bool initWithFile(const std::string& fileName, TextureSource source);

    // A name that cannot be found is logged; the previous image stays for an empty name.
    void loadTexture(const std::string& fileName, TextureSource source = TextureSource::LOCAL_FILE);
    void setScale9Enabled(bool enabled);
    bool isScale9Enabled() const { return _scale9Enabled; }
    void setCapInsets(const Rect& capInsets);
    const Rect& getCapInsets() const { return _capInsets; }

    Scale9Sprite* getImageRenderer() const { return _imageRenderer; }
    const std::string& getTextureFileName() const { return _textureFile; }
    TextureSource getTextureSource() const { return _imageSource; }

protected:
    ImageView() = default;

    void setupTexture();

    bool _scale9Enabled = false;
    bool _previousIgnoreSize = true;
    Rect _capInsets;
    Scale9Sprite* _imageRenderer = nullptr;
    TextureSource _imageSource = TextureSource::LOCAL_FILE;
    Size _imageTextureSize;
    bool _imageRendererAdaptDirty = true;
    std::string _textureFile;
};
} // namespace kite::ui
