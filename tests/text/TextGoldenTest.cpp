// What text looks like, compared with reference images in tolerant mode: a font atlas page as the
// packer fills it.
#include "kite/director/Director.h"
#include "kite/renderer/GLProgram.h"
#include "kite/renderer/GLProgramState.h"
#include "kite/renderer/QuadCommand.h"
#include "kite/renderer/Renderer.h"
#include "kite/renderer/textures/Texture2D.h"
#include "kite/scene/Layer.h"
#include "kite/scene/Scene.h"
#include "kite/scene/text/FontAtlas.h"
#include "kite/scene/text/FontAtlasCache.h"
#include "tests/text/TextTestSupport.h"

#include <gtest/gtest.h>

#include <new>

namespace kite
{
namespace
{
// Draws part of a texture (texture coordinates u0..u1, v0..v1) over its content size.
class TextureQuadNode : public Node
{
public:
    // Coordinates are fractions of the texture, with v growing downwards while y grows upwards.
    // The bottom corners therefore take v1 and the top ones v0, which puts the texture's first row
    // at the top of the node.
    static TextureQuadNode* create(Texture2D* texture, GLProgramState* state, const Rect& coords,
                                   const Size& size)
    {
        auto* node = new (std::nothrow) TextureQuadNode(texture, state);
        node->init();
        node->autorelease();
        node->setContentSize(size);
        const float u0 = coords.origin.x;
        const float v0 = coords.origin.y;
        const float u1 = u0 + coords.size.width;
        const float v1 = v0 + coords.size.height;
        const Color4B white(255, 255, 255, 255);
        node->_quad.bl = {Vec3(0, 0, 0), white, Tex2F(u0, v1)};
        node->_quad.br = {Vec3(size.width, 0, 0), white, Tex2F(u1, v1)};
        node->_quad.tl = {Vec3(0, size.height, 0), white, Tex2F(u0, v0)};
        node->_quad.tr = {Vec3(size.width, size.height, 0), white, Tex2F(u1, v0)};
        return node;
    }

    // Both pointers are stored without taking a reference, so the texture and the state must
    // outlive the node's last draw.
    TextureQuadNode(Texture2D* texture, GLProgramState* state) : _texture(texture), _state(state) {}

    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override
    {
        // The command and its quad are members because the renderer receives their addresses and
        // may read them after draw() has returned; locals would be gone by then.
        _command.init(_globalZOrder, _texture->getName(), _state, BlendFunc::ALPHA_NON_PREMULTIPLIED, &_quad,
                      1, transform, flags);
        renderer->addCommand(&_command);
    }

private:
    Texture2D* _texture;
    GLProgramState* _state;
    V3F_C4B_T2F_Quad _quad;
    QuadCommand _command;
};

// The stage is exactly as large as the piece of the page shown, so the node fills it.
class TextGoldenTest : public test::TextGoldenGLTest<256, 128>
{
};

TEST_F(TextGoldenTest, FontAtlasPage)
{
    TTFConfig config(test::kDejaVuSans, 24);
    FontAtlas* atlas = FontAtlasCache::getFontAtlasTTF(&config);
    ASSERT_NE(atlas, nullptr);
    // The letters must be in the atlas before its page is drawn. Accented capitals add taller
    // glyphs to the mix, and letters that occur again, as in "AVAWA", are asked for more than
    // once.
    atlas->prepareLetterDefinitions(U"Kite: the quick brown fox jumps over the lazy dog. 0123456789 "
                                    U"\u00C0\u00C9\u00CE\u00D5\u00DC AVAWA ?!");
    // The page's top-left quarter at its own size.
    GLProgramState* state =
        GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_A8_COLOR);
    // Half the width over 256 points and a quarter of the height over 128 gives one texel per
    // point for a page of 512 x 512. With another page size the picture would be scaled and no
    // longer match.
    scene->addChild(
        TextureQuadNode::create(atlas->getTexture(0), state, Rect(0, 0, 0.5f, 0.25f), Size(256, 128)));
    driver().step(2);
    EXPECT_TRUE(frameMatchesGolden("text_font_atlas_page", test::GoldenTolerance::text()));
}
} // namespace
} // namespace kite
