// The animation registry and the animations it holds.
#include "kite/scene/sprites/AnimationCache.h"

#include "kite/core/Log.h"
#include "kite/scene/sprites/SpriteFrame.h"

#include <new>

namespace kite
{
namespace
{
// Holds the single cache instance and builds the animations it stores by name. An animation wraps
// sprite frames in animation frames, each keeping a reference to its sprite frame for as long as
// it lives. The create functions return autoreleased objects, so a caller that wants to keep one
// must retain it or store it in the cache.
AnimationCache* s_sharedAnimationCache = nullptr;
} // namespace

AnimationFrame* AnimationFrame::create(SpriteFrame* spriteFrame)
{
    if (!spriteFrame)
    {
        return nullptr;
    }
    auto* frame = new (std::nothrow) AnimationFrame();
    if (!frame)
    {
        return nullptr;
    }
    // Balanced by the release in the destructor.
    spriteFrame->retain();
    frame->_spriteFrame = spriteFrame;
    frame->autorelease();
    return frame;
}

AnimationFrame::~AnimationFrame()
{
    if (_spriteFrame)
    {
        _spriteFrame->release();
    }
}

Animation* Animation::createWithSpriteFrames(const RefVector<SpriteFrame*>& spriteFrames)
{
    auto* animation = new (std::nothrow) Animation();
    if (!animation)
    {
        return nullptr;
    }
    for (SpriteFrame* spriteFrame : spriteFrames)
    {
        // A skipped entry closes the gap: from A, null, B the animation gets two frames, with B at
        // index 1.
        if (AnimationFrame* frame = AnimationFrame::create(spriteFrame))
        {
            animation->_frames.pushBack(frame);
        }
    }
    animation->autorelease();
    return animation;
}

AnimationCache* AnimationCache::getInstance()
{
    // Made on first use, and made anew if asked for after destroyInstance.
    if (!s_sharedAnimationCache)
    {
        s_sharedAnimationCache = new AnimationCache();
    }
    return s_sharedAnimationCache;
}

void AnimationCache::destroyInstance()
{
    if (s_sharedAnimationCache)
    {
        AnimationCache* cache = s_sharedAnimationCache;
        // Cleared before the release, so a getInstance call during destruction doesn't return the
        // dying cache.
        s_sharedAnimationCache = nullptr;
        cache->release();
    }
}

AnimationCache::AnimationCache()
{
    // Room set aside up front, not a limit.
    _animations.reserve(20);
}

AnimationCache::~AnimationCache() = default;

void AnimationCache::addAnimation(Animation* animation, const std::string& name)
{
    // An animation already stored under the name stays.
    if (!animation)
    {
        log("AnimationCache: no animation to add under '%s'", name.c_str());
        return;
    }
    _animations.insert(name, animation);
}

Animation* AnimationCache::getAnimation(const std::string& name) const
{
    return _animations.at(name);
}
} // namespace kite
