// A triangles command made of quads, drawing through one index array shared by all quad commands.
#pragma once

#include "kite/renderer/TrianglesCommand.h"

#include <cstddef>
#include <vector>

namespace kite
{
class QuadCommand : public TrianglesCommand
{
public:
    QuadCommand();
    ~QuadCommand() override;

    void init(float globalOrder, GLuint textureID, GLProgramState* glProgramState, const BlendFunc& blendType,
              V3F_C4B_T2F_Quad* quads, ptrdiff_t quadCount, const Mat4& mv, uint32_t flags);
    void initWithTexture(float globalOrder, Texture2D* texture, GLProgramState* glProgramState,
                         const BlendFunc& blendType, V3F_C4B_T2F_Quad* quads, ptrdiff_t quadCount,
                         const Mat4& mv, uint32_t flags);

    // The shared index array: quad i is 4i, 4i+1, 4i+2, 4i+3, 4i+2, 4i+1.
    static const unsigned short* sharedIndices() { return s_sharedIndices; }
    static int sharedIndicesCapacity() { return s_sharedIndicesCapacity; }
    int getIndexSize() const { return _indexSize; }
    size_t ownedIndexArrayCount() const { return _ownedIndices.size(); }
    // Tests: frees the shared array so the next command makes it afresh. Only while no quad command
    // is alive.
    static void resetSharedIndicesForTests();

    // Most quads one command can draw (whole quads of a 65536-entry index array).
    static constexpr int MAX_QUADS = 65536 / 6;

protected:
    void reIndex(int indicesCount);

    int _indexSize = -1;
    std::vector<unsigned short*> _ownedIndices;

    static unsigned short* s_sharedIndices;
    static int s_sharedIndicesCapacity;
};
} // namespace kite
