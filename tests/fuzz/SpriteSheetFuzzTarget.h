// The fuzz entry point of the sprite-sheet loader, shared by the libFuzzer target (scripts/fuzz.sh)
// and the suite's seed runs: property-list bytes read as the file layer reads them (XML or binary),
// loaded as a sheet on the given texture, every frame looked up by name and alias and shown by a
// sprite that is flipped, stretched and cut into nine slices, and the integer-list reader on the raw
// text. Reads every vertex a frame's polygon claims, so a wrong count shows under the sanitizers.
#pragma once

#include "kite/core/base/AutoreleasePool.h"
#include "kite/core/base/Value.h"
#include "kite/core/files/FileUtils.h"
#include "kite/core/math/Geometry.h"
#include "kite/scene/sprites/PolygonInfo.h"
#include "kite/scene/sprites/Sprite.h"
#include "kite/scene/sprites/SpriteFrame.h"
#include "kite/scene/sprites/SpriteFrameCache.h"

#include <cstdint>
#include <string>

namespace kite::test
{
inline float touchPolygon(const PolygonInfo& polygon)
{
    float sum = 0;
    for (int i = 0; i < polygon.triangles.vertCount; ++i)
    {
        sum += polygon.triangles.verts[i].vertices.x + polygon.triangles.verts[i].texCoords.u;
    }
    for (int i = 0; i < polygon.triangles.indexCount; ++i)
    {
        sum += polygon.triangles.indices[i];
    }
    return sum;
}

inline void showFrame(SpriteFrame* frame)
{
    Sprite* sprite = Sprite::createWithSpriteFrame(frame);
    if (!sprite)
    {
        return;
    }
    volatile float sink = touchPolygon(sprite->getPolygonInfo());
    sprite->setFlippedX(true);
    sprite->setContentSize(
        Size(sprite->getContentSize().width * 2 + 1, sprite->getContentSize().height * 2 + 1));
    sprite->setCenterRectNormalized(Rect(0.25f, 0.25f, 0.5f, 0.5f));
    sprite->setContentSize(Size(1, 1));
    sink = sink + touchPolygon(sprite->getPolygonInfo());
    (void)sink;
}

inline int spriteSheetFuzzOneInput(const uint8_t* data, size_t size, Texture2D* texture)
{
    const ValueMap sheet = FileUtils::getInstance()->getValueMapFromData(reinterpret_cast<const char*>(data),
                                                                         static_cast<int>(size));
    SpriteFrameCache* cache = SpriteFrameCache::getInstance();
    cache->addSheetFrames(sheet, texture, "fuzz.plist");
    auto frames = sheet.find("frames");
    if (frames != sheet.end() && frames->second.getType() == Value::Type::MAP)
    {
        for (const auto& [name, entry] : frames->second.asValueMap())
        {
            if (SpriteFrame* frame = cache->getSpriteFrameByName(name))
            {
                showFrame(frame);
            }
            if (entry.getType() == Value::Type::MAP)
            {
                auto aliases = entry.asValueMap().find("aliases");
                if (aliases != entry.asValueMap().end() && aliases->second.getType() == Value::Type::VECTOR)
                {
                    for (const Value& alias : aliases->second.asValueVector())
                    {
                        cache->getSpriteFrameByName(alias.asString());
                    }
                }
            }
        }
    }
    volatile size_t count =
        SpriteFrameCache::readIntegerList(std::string(reinterpret_cast<const char*>(data), size)).size();
    (void)count;
    SpriteFrameCache::destroyInstance();
    PoolManager::getInstance()->getCurrentPool()->clear();
    return 0;
}
} // namespace kite::test
