// The GL state cache. Values start unknown (-1) so the first request always reaches GL.
#include "kite/renderer/GLStateCache.h"

#include "kite/core/Configuration.h"
#include "kite/director/Director.h"
#include "kite/renderer/RenderState.h"
#include "kite/renderer/textures/Texture2D.h"

namespace kite::GLStateCache
{
namespace
{
GLint s_currentProgram = -1;
GLint s_boundTextures[MAX_TEXTURE_UNITS] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
GLint s_activeTexture = -1;
GLint s_blendSrc = -1;
GLint s_blendDst = -1;
// Bit i stands for attribute location i of the default vertex array object. It starts at 0 because
// GL starts with all arrays disabled.
uint32_t s_attributeFlags = 0;
GLuint s_currentVAO = 0;

bool vaoSupported()
{
    return Configuration::getInstance()->supportsVertexArrayObject();
}
} // namespace

void invalidate()
{
    if (auto* director = Director::getInstance())
    {
        director->resetMatrixStacks();
    }
    // There is no unknown value for the flags: 0 means all arrays disabled, so the next
    // enableVertexAttribs enables what it is asked for and disables nothing.
    s_attributeFlags = 0;
    s_currentProgram = -1;
    for (GLint& name : s_boundTextures)
    {
        name = -1;
    }
    s_blendSrc = -1;
    s_blendDst = -1;
    s_currentVAO = 0;
}

void useProgram(GLuint program)
{
    if (static_cast<GLint>(program) != s_currentProgram)
    {
        s_currentProgram = static_cast<GLint>(program);
        glUseProgram(program);
    }
}

void deleteProgram(GLuint program)
{
    // GL may hand a deleted name out again. If it stayed cached, useProgram on the new program
    // with that name would be skipped.
    if (static_cast<GLint>(program) == s_currentProgram)
    {
        s_currentProgram = -1;
    }
    glDeleteProgram(program);
}

// Reaches GL on every call and neither reads nor updates the cached pair; blendFunc does that
// before calling here. Turning blending off leaves GL's blend function, and the pair held by the
// default block, as they were.
void setBlending(GLenum src, GLenum dst)
{
    auto* defaults = RenderState::StateBlock::defaultState;
    if (src == GL_ONE && dst == GL_ZERO)
    {
        glDisable(GL_BLEND);
        if (defaults)
        {
            defaults->setBlend(false);
        }
    }
    else
    {
        glEnable(GL_BLEND);
        glBlendFunc(src, dst);
        if (defaults)
        {
            defaults->setBlend(true);
            defaults->setBlendSrc(src);
            defaults->setBlendDst(dst);
        }
    }
}

void blendFunc(GLenum src, GLenum dst)
{
    if (static_cast<GLint>(src) != s_blendSrc || static_cast<GLint>(dst) != s_blendDst)
    {
        s_blendSrc = static_cast<GLint>(src);
        s_blendDst = static_cast<GLint>(dst);
        setBlending(src, dst);
    }
}

// Forgets the pair only when it contradicts the switch. With (GL_ONE, GL_ZERO) cached, enabled =
// true resets it to -1, so the next blendFunc(GL_ONE, GL_ZERO) really disables blending; with any
// other known pair, enabled = true keeps it.
void noteBlendingSet(bool enabled)
{
    const bool cachedOff = s_blendSrc == GL_ONE && s_blendDst == GL_ZERO;
    const bool cachedOn = s_blendSrc != -1 && !cachedOff;
    if ((enabled && !cachedOn) || (!enabled && !cachedOff))
    {
        s_blendSrc = -1;
        s_blendDst = -1;
    }
}

void bindTextureN(GLuint textureUnit, GLuint textureId, GLenum textureType)
{
    if (textureUnit >= MAX_TEXTURE_UNITS)
    {
        return;
    }
    // A hit also skips glActiveTexture, so callers cannot assume that textureUnit is the active
    // unit afterwards.
    if (s_boundTextures[textureUnit] != static_cast<GLint>(textureId))
    {
        s_boundTextures[textureUnit] = static_cast<GLint>(textureId);
        const GLint unit = static_cast<GLint>(GL_TEXTURE0 + textureUnit);
        if (s_activeTexture != unit)
        {
            s_activeTexture = unit;
            glActiveTexture(GL_TEXTURE0 + textureUnit);
        }
        glBindTexture(textureType, textureId);
    }
}

void bindTexture2DN(GLuint textureUnit, GLuint textureId)
{
    bindTextureN(textureUnit, textureId, GL_TEXTURE_2D);
}

void bindTexture2D(GLuint textureId)
{
    bindTextureN(0, textureId, GL_TEXTURE_2D);
}

void bindTexture(Texture2D* texture)
{
    if (!texture)
    {
        return;
    }
    bindTexture2DN(0, texture->getName());
    // Without an alpha texture, unit 1 keeps whatever was bound there.
    if (GLuint alpha = texture->getAlphaTextureName())
    {
        bindTexture2DN(1, alpha);
    }
}

void deleteTexture(GLuint textureId)
{
    for (GLint& name : s_boundTextures)
    {
        // A texture may sit on several units, so the whole table is searched; a recycled name must
        // not look already bound.
        if (name == static_cast<GLint>(textureId))
        {
            name = -1;
        }
    }
    glDeleteTextures(1, &textureId);
}

void bindVAO(GLuint vaoId)
{
    if (vaoSupported() && s_currentVAO != vaoId)
    {
        s_currentVAO = vaoId;
        glBindVertexArrayOES(vaoId);
    }
}

void enableVertexAttribs(uint32_t flags)
{
    // Enabled arrays belong to the bound vertex array object, and s_attributeFlags describes only
    // object 0, so that one has to be bound first.
    bindVAO(0);
    // Only differing bits cost a GL call: going from 3 to 7 gives 4 and enables location 2 alone;
    // going from 7 to 1 gives 6 and disables locations 1 and 2.
    const uint32_t changed = flags ^ s_attributeFlags;
    if (changed)
    {
        for (GLuint i = 0; i < 16; ++i)
        {
            const uint32_t bit = 1u << i;
            if (changed & bit)
            {
                if (flags & bit)
                {
                    glEnableVertexAttribArray(i);
                }
                else
                {
                    glDisableVertexAttribArray(i);
                }
            }
        }
    }
    s_attributeFlags = flags;
}

GLint currentProgram()
{
    return s_currentProgram;
}

GLint boundTexture(GLuint textureUnit)
{
    return textureUnit < MAX_TEXTURE_UNITS ? s_boundTextures[textureUnit] : -1;
}

GLuint currentVAO()
{
    return s_currentVAO;
}

uint32_t enabledVertexAttribs()
{
    return s_attributeFlags;
}
} // namespace kite::GLStateCache
