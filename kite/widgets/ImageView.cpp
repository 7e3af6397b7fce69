// kite::ui::ImageView: loading a file or sprite frame into its renderer, simple and nine-slice
// display, cap insets clamped to the texture, and cloning.
#include "kite/widgets/ImageView.h"

#include "kite/core/Log.h"
#include "kite/core/base/ObjectFactory.h"
#include "kite/widgets/Scale9Sprite.h"

#include <new>

namespace kite::ui
{
namespace
{
// Shows one image through a single sprite renderer and decides whether the widget takes the
// image's size or its own. Loading an image records its size, which then drives content size and
// cap-inset clamping. Changes of size or mode only mark the renderer as out of date, and
// adaptRenderers later applies the new size and position. Nine-slice mode forces the widget's own
// size and remembers the earlier choice for when the mode ends.
Ref* createImageView()
{
    return ImageView::createDefault();
}
} // namespace

// Registers while static objects are constructed. Nothing refers to it, so the build names it to the
// linker (CMakeLists.txt), which would otherwise leave the registration out of a program.
extern "C" const ObjectFactory::TypeEntry kite_ui_ImageView_registration("ImageView", createImageView);

// The axes are clamped apart. Insets 50 wide and 10 high on a 20 by 40 texture get x 10 and width
// 1, while y and height stay as given.
Rect clampCapInsets(const Rect& insets, const Size& textureSize)
{
    Rect clamped = insets;
    if (insets.size.width > textureSize.width)
    {
        clamped.origin.x = textureSize.width / 2.0f;
        clamped.size.width = textureSize.width > 0.0f ? 1.0f : 0.0f;
    }
    if (insets.size.height > textureSize.height)
    {
        clamped.origin.y = textureSize.height / 2.0f;
        clamped.size.height = textureSize.height > 0.0f ? 1.0f : 0.0f;
    }
    return clamped;
}

ImageView::~ImageView() = default;

ImageView* ImageView::create(const std::string& fileName, TextureSource source)
{
    auto* view = new (std::nothrow) ImageView();
    if (view && view->initWithFile(fileName, source))
    {
        view->autorelease();
        return view;
    }
    delete view;
    return nullptr;
}

ImageView* ImageView::createDefault()
{
    auto* view = new (std::nothrow) ImageView();
    if (view && view->init())
    {
        view->autorelease();
        return view;
    }
    delete view;
    return nullptr;
}

bool ImageView::init()
{
    if (!Widget::init())
    {
        return false;
    }
    _imageSource = TextureSource::LOCAL_FILE;
    return true;
}

bool ImageView::initWithFile(const std::string& fileName, TextureSource source)
{
    if (!Widget::init())
    {
        return false;
    }
    // Comes after Widget::init because loading works on _imageRenderer, which must exist by then.
    loadTexture(fileName, source);
    return true;
}

std::string ImageView::getDescription() const
{
    return "ImageView";
}

void ImageView::initRenderer()
{
    _imageRenderer = Scale9Sprite::createDefault();
    _imageRenderer->setRenderingType(Scale9Sprite::RenderingType::SIMPLE);
    // _imageRenderer takes no reference of its own; being a protected child is what keeps the
    // sprite alive.
    addProtectedChildWithTag(_imageRenderer, -1, -1);
}

void ImageView::loadTexture(const std::string& fileName, TextureSource source)
{
    if (fileName.empty())
    {
        return;
    }
    _textureFile = fileName;
    _imageSource = source;
    bool loaded = true;
    switch (source)
    {
    case TextureSource::LOCAL_FILE:
        loaded = _imageRenderer->initWithFile(fileName);
        break;
    case TextureSource::SPRITE_FRAME:
        loaded = _imageRenderer->initWithSpriteFrameName(fileName);
        break;
    default:
        break;
    }
    // The view is still made, as callers expect; the missing image is only reported.
    if (!loaded)
    {
        log("ImageView: cannot load the image \"%s\"", fileName.c_str());
    }
    // A widget that keeps its own size but has none yet takes it from the image: a 64 by 32 image
    // gives 64 by 32. Later images leave that size alone, since it is no longer zero.
    if (!_ignoreSize && _customSize.equals(Size::ZERO))
    {
        _customSize = _imageRenderer->getContentSize();
    }
    setupTexture();
}

// Has to follow every change of the renderer's image, as it refreshes the size that the clamping
// and getVirtualRendererSize rely on.
void ImageView::setupTexture()
{
    _imageTextureSize = _imageRenderer->getContentSize();
    updateChildrenDisplayedRGBA();
    adaptContentSizeToTexture(_imageTextureSize);
    _imageRendererAdaptDirty = true;
}

void ImageView::setScale9Enabled(bool enabled)
{
    if (enabled == _scale9Enabled)
    {
        return;
    }
    _scale9Enabled = enabled;
    _imageRenderer->setRenderingType(enabled ? Scale9Sprite::RenderingType::SLICE
                                             : Scale9Sprite::RenderingType::SIMPLE);
    if (_scale9Enabled)
    {
        // A nine-slice image takes its custom size; the ignoring in force comes back when it ends.
        const bool ignoreBefore = _ignoreSize;
        ignoreContentAdaptWithSize(false);
        // Written after the call above, which itself sets _previousIgnoreSize to false and would
        // otherwise lose the saved choice.
        _previousIgnoreSize = ignoreBefore;
    }
    else
    {
        // Restoring true works only because _scale9Enabled is already false here; the guard in
        // ignoreContentAdaptWithSize refuses it during nine-slice display.
        ignoreContentAdaptWithSize(_previousIgnoreSize);
    }
    // Insets set while the mode was off were only stored, so this hands them to the renderer when
    // it is turned on.
    setCapInsets(_capInsets);
    _imageRendererAdaptDirty = true;
}

void ImageView::ignoreContentAdaptWithSize(bool ignore)
{
    if (_scale9Enabled && ignore)
    {
        return;
    }
    Widget::ignoreContentAdaptWithSize(ignore);
    _previousIgnoreSize = ignore;
}

void ImageView::setCapInsets(const Rect& capInsets)
{
    // The clamped value replaces the requested one, so a larger image loaded later does not bring
    // back the original insets.
    _capInsets = clampCapInsets(capInsets, _imageTextureSize);
    if (_scale9Enabled)
    {
        _imageRenderer->setCapInsets(_capInsets);
    }
}

void ImageView::onSizeChanged()
{
    Widget::onSizeChanged();
    _imageRendererAdaptDirty = true;
}

void ImageView::adaptRenderers()
{
    if (_imageRendererAdaptDirty)
    {
        _imageRenderer->setPreferredSize(_contentSize);
        // Places the renderer at the middle of the content: a 100 by 40 widget puts it at (50,
        // 20).
        _imageRenderer->setPosition(Vec2(_contentSize.width / 2.0f, _contentSize.height / 2.0f));
        _imageRendererAdaptDirty = false;
    }
}

Node* ImageView::getVirtualRenderer()
{
    return _imageRenderer;
}

Size ImageView::getVirtualRendererSize() const
{
    return _imageTextureSize;
}

void ImageView::setGLProgram(GLProgram* program)
{
    Widget::setGLProgram(program);
    _imageRenderer->setGLProgram(program);
}

void ImageView::setGLProgramState(GLProgramState* state)
{
    Widget::setGLProgramState(state);
    _imageRenderer->setGLProgramState(state);
}

void ImageView::setBlendFunc(const BlendFunc& blendFunc)
{
    // The renderer alone holds the blend function; the view keeps no copy.
    _imageRenderer->setBlendFunc(blendFunc);
}

const BlendFunc& ImageView::getBlendFunc() const
{
    return _imageRenderer->getBlendFunc();
}

Widget* ImageView::createCloneInstance()
{
    return ImageView::createDefault();
}

void ImageView::copySpecialProperties(Widget* model)
{
    auto* view = dynamic_cast<ImageView*>(model);
    if (view == nullptr)
    {
        return;
    }
    _previousIgnoreSize = view->_previousIgnoreSize;
    setScale9Enabled(view->_scale9Enabled);
    if (Scale9Sprite* renderer = view->_imageRenderer)
    {
        // Takes the model's sprite frame directly, so no file or frame name is looked up again.
        _imageRenderer->initWithSpriteFrameInsets(renderer->getSpriteFrame(), renderer->getCapInsets());
        setupTexture();
    }
    // Must follow setupTexture, as the insets are clamped against the texture size recorded there.
    setCapInsets(view->_capInsets);
}
} // namespace kite::ui
