// Shared fixtures of the geometry tests: the engine with or without vertex array objects (an injected
// extension string), small textures from texels, and a running scene on a headless frame.
#pragma once

#include "kite/core/Configuration.h"
#include "kite/director/Director.h"
#include "kite/core/base/Types.h"
#include "kite/renderer/GLStateCache.h"
#include "kite/renderer/textures/Image.h"
#include "kite/renderer/textures/Texture2D.h"
#include "kite/renderer/textures/TextureAtlas.h"
#include "kite/scene/Scene.h"
#include "kite/scene/node/AtlasNode.h"
#include "tests/support/DirectorDriver.h"
#include "tests/support/GLRecorder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kite::test
{
// Which drawing path a test runs: with vertex array objects (what this machine offers) or without
// (the extension string is injected without them).
enum class VAOPath
{
    WithVAO,
    WithoutVAO,
};

inline std::string vaoPathName(const ::testing::TestParamInfo<VAOPath>& info)
{
    return info.param == VAOPath::WithVAO ? "WithVAO" : "WithoutVAO";
}

// Sets the extension string for the path until it goes; Configuration must gather the GPU info after.
class VAOPathOverride
{
public:
    explicit VAOPathOverride(VAOPath path) : _saved(Configuration::getOverrides())
    {
        if (path == VAOPath::WithoutVAO)
        {
            Configuration::Overrides overrides = _saved;
            overrides.extensions = std::string("GL_OES_mapbuffer");
            Configuration::setOverrides(overrides);
        }
    }
    ~VAOPathOverride() { Configuration::setOverrides(_saved); }
    VAOPathOverride(const VAOPathOverride&) = delete;
    VAOPathOverride& operator=(const VAOPathOverride&) = delete;

private:
    Configuration::Overrides _saved;
};

// A texture from 0xRRGGBBAA texels, rows from the top, autoreleased; sampled without filtering.
inline Texture2D* makeTexture(int width, int height, const std::vector<uint32_t>& texels,
                              bool premultiplied = true)
{
    std::vector<unsigned char> bytes;
    for (uint32_t texel : texels)
    {
        bytes.push_back(static_cast<unsigned char>(texel >> 24));
        bytes.push_back(static_cast<unsigned char>(texel >> 16));
        bytes.push_back(static_cast<unsigned char>(texel >> 8));
        bytes.push_back(static_cast<unsigned char>(texel));
    }
    auto* image = new Image();
    image->initWithRawData(bytes.data(), static_cast<ssize_t>(bytes.size()), width, height, 8, premultiplied);
    auto* texture = new Texture2D();
    texture->initWithImage(image, Texture2D::PixelFormat::RGBA8888);
    texture->setAliasTexParameters();
    image->release();
    texture->autorelease();
    return texture;
}

// A quad covering (x, y, w, h) in one colour, the whole texture mapped onto it.
inline V3F_C4B_T2F_Quad makeQuad(float x, float y, float w, float h, Color4B color = Color4B::WHITE)
{
    V3F_C4B_T2F_Quad quad;
    quad.tl = {Vec3(x, y + h, 0), color, Tex2F(0, 0)};
    quad.bl = {Vec3(x, y, 0), color, Tex2F(0, 1)};
    quad.tr = {Vec3(x + w, y + h, 0), color, Tex2F(1, 0)};
    quad.br = {Vec3(x + w, y, 0), color, Tex2F(1, 1)};
    return quad;
}

// Fills its quads the way a character-map label would: here, tile i of the texture at (i * w, 0).
class TiledAtlasNode : public AtlasNode
{
public:
    // Initialised and autoreleased; null when the atlas node refuses the texture or tiles.
    static TiledAtlasNode* create(Texture2D* texture, int tileWidth, int tileHeight, int items)
    {
        auto* node = new TiledAtlasNode();
        node->autorelease();
        return node->initWithTexture(texture, tileWidth, tileHeight, items) ? node : nullptr;
    }

    void setTiles(int count)
    {
        for (int i = 0; i < count; ++i)
        {
            const float u0 = static_cast<float>(i % _itemsPerRow) / static_cast<float>(_itemsPerRow);
            const float u1 = static_cast<float>(i % _itemsPerRow + 1) / static_cast<float>(_itemsPerRow);
            V3F_C4B_T2F_Quad quad = makeQuad(static_cast<float>(i * _itemWidth), 0,
                                             static_cast<float>(_itemWidth), static_cast<float>(_itemHeight));
            quad.tl.texCoords = Tex2F(u0, 0);
            quad.bl.texCoords = Tex2F(u0, 1);
            quad.tr.texCoords = Tex2F(u1, 0);
            quad.br.texCoords = Tex2F(u1, 1);
            _textureAtlas->updateQuad(&quad, i);
        }
        _quadsToDraw = count;
    }
};

// The calls of one name, in order.
inline std::vector<GLCall> callsNamed(const GLRecorder& recorder, const std::string& name)
{
    std::vector<GLCall> out;
    for (const GLCall& call : recorder.calls())
    {
        if (call.name == name)
        {
            out.push_back(call);
        }
    }
    return out;
}

// A running scene on a square frame whose points are pixels, with the 2D projection, on either path.
// Every test ends with GL_NO_ERROR.
class GeometrySceneTest : public PixelStageGLTest, public ::testing::WithParamInterface<VAOPath>
{
protected:
    static constexpr int kSize = 96;

    int stageWidth() const override { return kSize; }
    int stageHeight() const override { return kSize; }

    virtual VAOPath path() const { return GetParam(); }

    void SetUp() override
    {
        _override.emplace(path());
        DirectorGLTest::SetUp();
        if (HasFatalFailure())
        {
            return;
        }
        ASSERT_EQ(Configuration::getInstance()->supportsVertexArrayObject(), path() == VAOPath::WithVAO);
        director = Director::getInstance();
        director->setProjection(Director::Projection::_2D);
        scene = Scene::create();
        director->runWithScene(scene);
    }

    void TearDown() override
    {
        if (director)
        {
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        }
        DirectorGLTest::TearDown();
        _override.reset();
    }

    Director* director = nullptr;
    Scene* scene = nullptr;

private:
    std::optional<VAOPathOverride> _override;
};
} // namespace kite::test
