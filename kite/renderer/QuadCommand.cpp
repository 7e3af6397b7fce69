// Quad commands and the index array they share (two triangles per quad, grown on demand).
#include "kite/renderer/QuadCommand.h"

#include "kite/core/Log.h"
#include "kite/renderer/textures/Texture2D.h"

#include <algorithm>
#include <new>

namespace kite
{
unsigned short* QuadCommand::s_sharedIndices = nullptr;
int QuadCommand::s_sharedIndicesCapacity = -1;

QuadCommand::QuadCommand() = default;

QuadCommand::~QuadCommand()
{
    for (unsigned short* indices : _ownedIndices)
    {
        delete[] indices;
    }
}

void QuadCommand::resetSharedIndicesForTests()
{
    delete[] s_sharedIndices;
    s_sharedIndices = nullptr;
    s_sharedIndicesCapacity = -1;
}

void QuadCommand::reIndex(int indicesCount)
{
    if (s_sharedIndicesCapacity == -1)
    {
        indicesCount = std::max(indicesCount, 2048);
    }
    if (indicesCount > s_sharedIndicesCapacity)
    {
        const int capacity = static_cast<int>(std::min(static_cast<double>(indicesCount) * 1.25, 65536.0));
        auto* indices = new (std::nothrow) unsigned short[static_cast<size_t>(capacity)];
        if (!indices)
        {
            log("QuadCommand: cannot allocate %d quad indices", capacity);
            return;
        }
        // Filled once, when made: the pattern depends only on the position, so a command that
        // merely needs more of an existing array leaves it as it is.
        for (int i = 0; i < capacity / 6; ++i)
        {
            unsigned short* six = indices + i * 6;
            const auto base = static_cast<unsigned short>(i * 4);
            six[0] = base;
            six[1] = static_cast<unsigned short>(base + 1);
            six[2] = static_cast<unsigned short>(base + 2);
            six[3] = static_cast<unsigned short>(base + 3);
            six[4] = static_cast<unsigned short>(base + 2);
            six[5] = static_cast<unsigned short>(base + 1);
        }
        // The command that grows the array owns the previous one, which stays valid for commands
        // of this frame that still point at it.
        _ownedIndices.push_back(s_sharedIndices);
        s_sharedIndices = indices;
        s_sharedIndicesCapacity = capacity;
        _indexSize = capacity;
    }
    else
    {
        _indexSize = indicesCount;
    }
}

void QuadCommand::init(float globalOrder, GLuint textureID, GLProgramState* glProgramState,
                       const BlendFunc& blendType, V3F_C4B_T2F_Quad* quads, ptrdiff_t quadCount,
                       const Mat4& mv, uint32_t flags)
{
    // More quads than one index array covers would draw garbage; keep to what it holds.
    if (quadCount > MAX_QUADS)
    {
        log("QuadCommand: %td quads exceed the %d one command can draw; the rest are dropped", quadCount,
            MAX_QUADS);
        quadCount = MAX_QUADS;
    }
    if (quadCount < 0)
    {
        quadCount = 0;
    }
    const int indices = static_cast<int>(quadCount * 6);
    if (_indexSize < indices)
    {
        reIndex(indices);
    }
    Triangles triangles;
    // The quads seen as a run of vertices (no member access: quads may be null with no quads).
    triangles.verts = reinterpret_cast<V3F_C4B_T2F*>(quads);
    triangles.vertCount = static_cast<int>(quadCount * 4);
    triangles.indices = s_sharedIndices;
    // If the index array could not grow, draw only what it covers.
    triangles.indexCount = std::min(indices, std::max(s_sharedIndicesCapacity, 0) / 6 * 6);
    TrianglesCommand::init(globalOrder, textureID, glProgramState, blendType, triangles, mv, flags);
}

void QuadCommand::initWithTexture(float globalOrder, Texture2D* texture, GLProgramState* glProgramState,
                                  const BlendFunc& blendType, V3F_C4B_T2F_Quad* quads, ptrdiff_t quadCount,
                                  const Mat4& mv, uint32_t flags)
{
    init(globalOrder, texture ? texture->getName() : 0, glProgramState, blendType, quads, quadCount, mv,
         flags);
    _alphaTextureID = texture ? texture->getAlphaTextureName() : 0;
}
} // namespace kite
