// Sprite batch nodes: the atlas kept in drawing order as sprites join, leave and are reordered, its
// growth, and the one batch command that draws it.
#include "kite/scene/sprites/SpriteBatchNode.h"

#include "kite/director/Director.h"
#include "kite/core/Log.h"
#include "kite/core/base/Utils.h"
#include "kite/renderer/GLProgram.h"
#include "kite/renderer/GLProgramState.h"
#include "kite/renderer/Renderer.h"
#include "kite/renderer/textures/Texture2D.h"
#include "kite/renderer/textures/TextureAtlas.h"
#include "kite/scene/sprites/Sprite.h"

#include <algorithm>
#include <new>
#include <utility>

namespace kite
{
namespace
{
// A null texture counts as name 0, so two missing textures compare equal. Textures are compared by
// GL name, so two Texture2D objects with the same name count as the same texture.
GLuint nameOf(const Texture2D* texture)
{
    return texture ? texture->getName() : 0;
}
} // namespace

// A failed initialiser deletes the node here, before it is ever autoreleased. The destructor copes
// with that half-built state, as it checks the atlas for null.
SpriteBatchNode* SpriteBatchNode::createWithTexture(Texture2D* texture, ssize_t capacity)
{
    auto* batchNode = new (std::nothrow) SpriteBatchNode();
    if (batchNode && batchNode->initWithTexture(texture, capacity))
    {
        batchNode->autorelease();
        return batchNode;
    }
    delete batchNode;
    return nullptr;
}

SpriteBatchNode::~SpriteBatchNode()
{
    // Sprites that outlive the batch node (held elsewhere) must not keep pointing at its atlas.
    for (Sprite* sprite : _descendants)
    {
        sprite->setBatchNode(nullptr);
    }
    if (_textureAtlas)
    {
        _textureAtlas->release();
    }
}

// Starts from a newly made texture that has been given no image here. The capacity of 0 is turned
// into DEFAULT_CAPACITY by initWithTexture.
bool SpriteBatchNode::init()
{
    auto* texture = new (std::nothrow) Texture2D();
    if (!texture)
    {
        return false;
    }
    texture->autorelease();
    return initWithTexture(texture, 0);
}

// The new atlas is built completely before the old one is released, so a failed call leaves the
// earlier atlas in place. A null texture is refused before anything changes.
bool SpriteBatchNode::initWithTexture(Texture2D* texture, ssize_t capacity)
{
    if (!texture)
    {
        return false;
    }
    _blendFunc = texture->hasPremultipliedAlpha() ? BlendFunc::ALPHA_PREMULTIPLIED
                                                  : BlendFunc::ALPHA_NON_PREMULTIPLIED;
    if (capacity <= 0)
    {
        capacity = DEFAULT_CAPACITY;
    }
    auto* atlas = new (std::nothrow) TextureAtlas();
    if (!atlas || !atlas->initWithTexture(texture, capacity))
    {
        log("SpriteBatchNode: no texture atlas of %zd quads", capacity);
        if (atlas)
        {
            atlas->release();
        }
        return false;
    }
    if (_textureAtlas)
    {
        _textureAtlas->release();
    }
    _textureAtlas = atlas;
    // Must follow the assignment of _textureAtlas, because updateBlendFunc reads the texture
    // through it.
    updateBlendFunc();
    _children.reserve(capacity);
    _descendants.reserve(static_cast<size_t>(capacity));
    setGLProgramState(GLProgramState::getOrCreateWithGLProgramNameAndTexture(
        GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR, texture));
    return true;
}

// Sets the blend function and the opacity mode together so that both match the texture's alpha. A
// missing texture is treated as not premultiplied.
void SpriteBatchNode::updateBlendFunc()
{
    const Texture2D* texture = getTexture();
    if (texture && texture->hasPremultipliedAlpha())
    {
        _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
        setOpacityModifyRGB(true);
    }
    else
    {
        _blendFunc = BlendFunc::ALPHA_NON_PREMULTIPLIED;
        setOpacityModifyRGB(false);
    }
}

Texture2D* SpriteBatchNode::getTexture() const
{
    return _textureAtlas ? _textureAtlas->getTexture() : nullptr;
}

// The blend function is chosen afresh for the new texture, so one set by hand earlier is lost.
// Without an atlas the call does nothing.
void SpriteBatchNode::setTexture(Texture2D* texture)
{
    if (!_textureAtlas)
    {
        return;
    }
    _textureAtlas->setTexture(texture);
    updateBlendFunc();
}

std::string SpriteBatchNode::getDescription() const
{
    return formatString("<SpriteBatchNode | tag = %d>", _tag);
}

// ---------------------------------------------------------------------------------------------
// Children

bool SpriteBatchNode::countBatchableSubtree(const Sprite* sprite, ssize_t& count, const char* caller) const
{
    if (nameOf(sprite->getTexture()) != nameOf(getTexture()))
    {
        log("SpriteBatchNode::%s: a sprite of another texture cannot be batched here; ignored", caller);
        return false;
    }
    // Counts the sprite itself and then, by recursion, all below it: a sprite with two children,
    // one of which has a child, gives 4. When the result is false the count is only partial and
    // must not be used.
    ++count;
    for (Node* child : sprite->getChildrenConst())
    {
        auto* childSprite = dynamic_cast<const Sprite*>(child);
        if (!childSprite)
        {
            log("SpriteBatchNode::%s: a batched sprite may hold only sprites; ignored", caller);
            return false;
        }
        if (!countBatchableSubtree(childSprite, count, caller))
        {
            return false;
        }
    }
    return true;
}

// Checks the whole subtree before anything is changed, because appendSprite later takes in every
// descendant without testing textures again.
bool SpriteBatchNode::acceptsSprite(const Sprite* sprite, const char* caller) const
{
    if (!sprite)
    {
        log("SpriteBatchNode::%s: only sprites can be batched; ignored", caller);
        return false;
    }
    if (!_textureAtlas)
    {
        return false;
    }
    ssize_t count = 0;
    if (!countBatchableSubtree(sprite, count, caller))
    {
        return false;
    }
    // The test is against the largest possible capacity, not the present one, since appendSprite
    // grows the atlas as it goes.
    if (_textureAtlas->getTotalQuads() + count > TextureAtlas::MAX_CAPACITY)
    {
        log("SpriteBatchNode::%s: %zd more quads do not fit in the atlas (%zd of at most %zd); ignored",
            caller, count, _textureAtlas->getTotalQuads(), TextureAtlas::MAX_CAPACITY);
        return false;
    }
    return true;
}

void SpriteBatchNode::addChildWithTag(Node* child, int localZOrder, int tag)
{
    auto* sprite = dynamic_cast<Sprite*>(child);
    // The null test comes first so that canAdopt gets a real node. A node that is not a sprite
    // leaves the cast null, which acceptsSprite logs and refuses.
    if (!child || !canAdopt(child, "addChildWithTag") || !acceptsSprite(sprite, "addChildWithTag"))
    {
        return;
    }
    Node::addChildWithTag(child, localZOrder, tag);
    appendSprite(sprite);
}

void SpriteBatchNode::addChildWithName(Node* child, int localZOrder, const std::string& name)
{
    auto* sprite = dynamic_cast<Sprite*>(child);
    if (!child || !canAdopt(child, "addChildWithName") || !acceptsSprite(sprite, "addChildWithName"))
    {
        return;
    }
    Node::addChildWithName(child, localZOrder, name);
    appendSprite(sprite);
}

void SpriteBatchNode::removeChild(Node* child, bool cleanup)
{
    if (!child)
    {
        return;
    }
    // Only a direct child is detached here. The static cast holds because both add methods let in
    // nothing but sprites.
    if (_children.getIndex(child) != -1)
    {
        detachSprite(static_cast<Sprite*>(child));
    }
    Node::removeChild(child, cleanup);
}

void SpriteBatchNode::removeAllChildrenWithCleanup(bool cleanup)
{
    // _descendants covers grandchildren too, so the whole tree is unlinked. This is done before
    // the base class lets the children go, as a sprite may not outlive that call.
    for (Sprite* sprite : _descendants)
    {
        sprite->setBatchNode(nullptr);
    }
    Node::removeAllChildrenWithCleanup(cleanup);
    _descendants.clear();
    if (_textureAtlas)
    {
        _textureAtlas->removeAllQuads();
    }
}

void SpriteBatchNode::reorderChild(Node* child, int localZOrder)
{
    if (!child || child->getLocalZOrder() == localZOrder)
    {
        return;
    }
    Node::reorderChild(child, localZOrder);
}

// ---------------------------------------------------------------------------------------------
// The atlas

bool SpriteBatchNode::growAtlas()
{
    const ssize_t capacity = _textureAtlas->getCapacity();
    if (capacity >= TextureAtlas::MAX_CAPACITY)
    {
        log("SpriteBatchNode: the atlas is full at %zd quads", capacity);
        return false;
    }
    // Grows by about a third: 29 gives 30 * 4 / 3 = 40. The added one matters for small atlases,
    // since integer division would otherwise leave capacities 1 and 2 unchanged for ever.
    const ssize_t grown = std::min((capacity + 1) * 4 / 3, TextureAtlas::MAX_CAPACITY);
    if (!_textureAtlas->resizeCapacity(grown))
    {
        log("SpriteBatchNode: cannot grow the atlas from %zd to %zd quads", capacity, grown);
        return false;
    }
    return true;
}

// Only ever enlarges; asking for fewer quads than the present capacity has no effect.
void SpriteBatchNode::reserveQuads(ssize_t quads)
{
    if (_textureAtlas && _textureAtlas->getCapacity() < quads)
    {
        _textureAtlas->resizeCapacity(quads);
    }
}

// Appends the sprite and then its children, parent first, at the end of the list. That is not yet
// the drawing order, so the dirty flag is raised for sortAllChildren to settle it.
void SpriteBatchNode::appendSprite(Sprite* sprite)
{
    _reorderChildDirty = true;
    sprite->setBatchNode(this);
    sprite->setDirty(true);
    if (_textureAtlas->getTotalQuads() == _textureAtlas->getCapacity() && !growAtlas())
    {
        return;
    }
    _descendants.push_back(sprite);
    // Entry i of _descendants owns quad i of the atlas, so both must grow together. With five
    // sprites already listed, the new one gets index 5.
    const auto index = static_cast<ssize_t>(_descendants.size()) - 1;
    sprite->setAtlasIndex(index);
    _textureAtlas->insertQuad(&sprite->_quad, index);
    for (Node* child : sprite->getChildren())
    {
        if (auto* childSprite = dynamic_cast<Sprite*>(child))
        {
            appendSprite(childSprite);
        }
    }
}

void SpriteBatchNode::detachSprite(Sprite* sprite)
{
    // Only a descendant has a quad here: an index taken from anything else would remove another's.
    auto found = std::find(_descendants.begin(), _descendants.end(), sprite);
    if (found == _descendants.end())
    {
        return;
    }
    const auto index = static_cast<ssize_t>(found - _descendants.begin());
    _textureAtlas->removeQuadAtIndex(index);
    sprite->setBatchNode(nullptr);
    // Closes the gap in the stored indices: when index 1 leaves, 2, 3 and 4 become 1, 2 and 3. It
    // has to run before the erase, which invalidates these iterators.
    for (auto later = found + 1; later != _descendants.end(); ++later)
    {
        (*later)->setAtlasIndex((*later)->getAtlasIndex() - 1);
    }
    _descendants.erase(found);
    // Each child is searched for anew, so it does not matter where sorting has placed its quad
    // relative to the parent's.
    for (Node* child : sprite->getChildren())
    {
        if (auto* childSprite = dynamic_cast<Sprite*>(child))
        {
            detachSprite(childSprite);
        }
    }
}

// Places a quad at a given index without entering the sprite in _children or _descendants or
// shifting the indices other sprites hold; those remain the caller's concern.
void SpriteBatchNode::insertSpriteQuad(Sprite* sprite, ssize_t index)
{
    if (!sprite || index < 0)
    {
        log("SpriteBatchNode::insertSpriteQuad: no sprite or a negative index; ignored");
        return;
    }
    // One growth step may not reach the index: from capacity 29, index 50 needs two, to 40 and
    // then 54. If growth fails, the sprite has not yet been touched.
    while (index >= _textureAtlas->getCapacity() ||
           _textureAtlas->getCapacity() == _textureAtlas->getTotalQuads())
    {
        if (!growAtlas())
        {
            return;
        }
    }
    sprite->setBatchNode(this);
    sprite->setAtlasIndex(index);
    _textureAtlas->insertQuad(&sprite->_quad, index);
    sprite->setDirty(true);
    // Comes last because it writes the sprite's final vertices into the atlas, which needs the
    // batch node and index set above.
    sprite->updateTransform();
}

void SpriteBatchNode::sortAllChildren()
{
    if (!_reorderChildDirty)
    {
        return;
    }
    sortNodes(_children);
    if (!_children.empty())
    {
        // Every subtree must be sorted before any index is given out, since assignAtlasIndices
        // relies on children being in z-order.
        for (Node* child : _children)
        {
            child->sortAllChildren();
        }
        // One running index is shared by all children, so each subtree takes a consecutive run of
        // quads.
        ssize_t index = 0;
        for (Node* child : _children)
        {
            assignAtlasIndices(static_cast<Sprite*>(child), index);
        }
    }
    _reorderChildDirty = false;
}

// Walks the subtree in drawing order. Starting at index 4 with children of z-order -1, 0 and 2,
// the first child gets 4, the sprite 5 and the others 6 and 7.
void SpriteBatchNode::assignAtlasIndices(Sprite* sprite, ssize_t& index)
{
    // A sprite draws after its children of negative z-order and before the others.
    bool taken = false;
    for (Node* child : sprite->getChildren())
    {
        if (!taken && child->getLocalZOrder() >= 0)
        {
            takeAtlasIndex(sprite, index);
            taken = true;
        }
        assignAtlasIndices(static_cast<Sprite*>(child), index);
    }
    // Reached with no index taken when there are no children or all have negative z-order; the
    // sprite then draws last.
    if (!taken)
    {
        takeAtlasIndex(sprite, index);
    }
}

// Sorts in place, one swap per sprite at most. For A, B, C to be drawn as C, A, B, placing C swaps
// it with A, giving C, B, A; placing A swaps it with B, and B is then already right. Slots below
// the running index are final.
void SpriteBatchNode::takeAtlasIndex(Sprite* sprite, ssize_t& index)
{
    const ssize_t old = sprite->getAtlasIndex();
    sprite->setAtlasIndex(index);
    const auto count = static_cast<ssize_t>(_descendants.size());
    if (old != index && old >= 0 && old < count && index < count)
    {
        V3F_C4B_T2F_Quad* quads = _textureAtlas->getQuads();
        std::swap(quads[old], quads[index]);
        Sprite* displaced = _descendants[static_cast<size_t>(index)];
        // The displaced sprite must learn its new slot, because its own turn comes later and
        // starts from this stored index.
        displaced->setAtlasIndex(old);
        std::swap(_descendants[static_cast<size_t>(old)], _descendants[static_cast<size_t>(index)]);
    }
    ++index;
}

// ---------------------------------------------------------------------------------------------
// Drawing

void SpriteBatchNode::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (!_visible)
    {
        return;
    }
    // Sorting precedes drawing so that the quads are in order when the command is queued. The
    // children are not visited one by one; draw covers them all.
    sortAllChildren();
    const uint32_t flags = processParentFlags(parentTransform, parentFlags);
    if (isVisitableByVisitingCamera())
    {
        _director->pushModelViewMatrix(_modelViewTransform);
        draw(renderer, _modelViewTransform, flags);
        _director->popModelViewMatrix();
    }
}

void SpriteBatchNode::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    if (!_textureAtlas || _textureAtlas->getTotalQuads() == 0)
    {
        return;
    }
    // Brings the quads in the atlas up to date before the command is queued. Only direct children
    // are called, as each sprite passes the update on to its own children.
    for (Node* child : _children)
    {
        child->updateTransform();
    }
    _batchCommand.init(_globalZOrder, getGLProgram(), _blendFunc, _textureAtlas, transform, flags);
    renderer->addCommand(&_batchCommand);
}
} // namespace kite
