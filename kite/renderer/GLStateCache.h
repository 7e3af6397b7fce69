// The GL state cache: remembers the program, textures, blend function, vertex array object and
// enabled attributes the engine last set, so that redundant GL calls are never issued.
#pragma once

#include "kite/renderer/GLFunctions.h"

#include <cstdint>

namespace kite
{
class Texture2D;

namespace GLStateCache
{
// Attribute masks for enableVertexAttribs (bit = 1 << attribute location).
enum : uint32_t
{
    VERTEX_ATTRIB_FLAG_NONE = 0,
    VERTEX_ATTRIB_FLAG_POSITION = 1 << 0,
    VERTEX_ATTRIB_FLAG_COLOR = 1 << 1,
    VERTEX_ATTRIB_FLAG_TEX_COORD = 1 << 2,
    VERTEX_ATTRIB_FLAG_NORMAL = 1 << 6,
    VERTEX_ATTRIB_FLAG_POS_COLOR_TEX =
        VERTEX_ATTRIB_FLAG_POSITION | VERTEX_ATTRIB_FLAG_COLOR | VERTEX_ATTRIB_FLAG_TEX_COORD,
};

constexpr int MAX_TEXTURE_UNITS = 16;

// Forgets everything (the GL state may have been changed behind the cache's back) and resets
// the director's matrix stacks. The active texture unit is kept.
void invalidate();

void useProgram(GLuint program);
void deleteProgram(GLuint program);

// (GL_ONE, GL_ZERO) turns blending off; any other pair turns it on with that function.
void blendFunc(GLenum src, GLenum dst);
void setBlending(GLenum src, GLenum dst);
// For code that must switch GL_BLEND itself: keeps the cached pair honest, so the next blendFunc
// that would otherwise be skipped reaches GL again.
void noteBlendingSet(bool enabled);

void bindTexture2D(GLuint textureId);
void bindTexture2DN(GLuint textureUnit, GLuint textureId);
void bindTextureN(GLuint textureUnit, GLuint textureId, GLenum textureType);
// The texture's name on unit 0 and, when it has one, its separate alpha texture on unit 1.
void bindTexture(Texture2D* texture);
void deleteTexture(GLuint textureId);

// Every VAO bind of the engine goes through here: Mesa's ES 3 context refuses client-array
// draws while a VAO is bound, so the cache must always know which one is.
void bindVAO(GLuint vaoId);
void enableVertexAttribs(uint32_t flags);

// Read-only views of the cache, for diagnostics and tests.
GLint currentProgram();
GLint boundTexture(GLuint textureUnit);
GLuint currentVAO();
uint32_t enabledVertexAttribs();
} // namespace GLStateCache
} // namespace kite
