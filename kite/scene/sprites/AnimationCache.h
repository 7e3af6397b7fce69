// kite::AnimationCache: the process-wide registry of named animations, and the animation itself, an
// ordered list of frames each showing a sprite frame, from which a sprite shows a frame by index.
#pragma once

#include "kite/core/base/Ref.h"
#include "kite/core/base/RefMap.h"
#include "kite/core/base/RefVector.h"

#include <string>

namespace kite
{
class SpriteFrame;

// One step of an animation: the sprite frame it shows.
class AnimationFrame : public Ref
{
public:
    // Autoreleased; null for a null sprite frame.
    static AnimationFrame* create(SpriteFrame* spriteFrame);
    ~AnimationFrame() override;

    SpriteFrame* getSpriteFrame() const { return _spriteFrame; }

private:
    AnimationFrame() = default;

    SpriteFrame* _spriteFrame = nullptr;
};

class Animation : public Ref
{
public:
    // Autoreleased; one animation frame per sprite frame, in order (null entries are skipped).
    static Animation* createWithSpriteFrames(const RefVector<SpriteFrame*>& spriteFrames);

    const RefVector<AnimationFrame*>& getFrames() const { return _frames; }

private:
    Animation() = default;

    RefVector<AnimationFrame*> _frames;
};

class AnimationCache : public Ref
{
public:
    static AnimationCache* getInstance();
    static void destroyInstance();

    ~AnimationCache() override;

    // Retains the animation under the name, replacing one stored there; null is ignored.
    void addAnimation(Animation* animation, const std::string& name);
    // The animation stored under the name, or null.
    Animation* getAnimation(const std::string& name) const;

private:
    AnimationCache();

    RefMap<Animation*> _animations;
};
} // namespace kite
