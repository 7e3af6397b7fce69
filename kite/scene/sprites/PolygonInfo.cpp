// Polygon records: deep copies that own their arrays, and views of a quad or of given triangles.
#include "kite/scene/sprites/PolygonInfo.h"

#include "kite/core/Log.h"
#include "kite/core/base/Types.h"

#include <algorithm>
#include <new>

namespace kite
{
namespace
{
// Triangles (tl, bl, tr) and (br, tr, bl) of a quad's corners.
unsigned short s_quadIndices[6] = {0, 1, 2, 3, 2, 1};
} // namespace

const unsigned short* PolygonInfo::quadIndices()
{
    return s_quadIndices;
}

PolygonInfo::PolygonInfo(const PolygonInfo& other)
{
    *this = other;
}

PolygonInfo& PolygonInfo::operator=(const PolygonInfo& other)
{
    if (this == &other)
    {
        return *this;
    }
    releaseVertsAndIndices();
    filename = other.filename;
    isVertsOwner = true;
    rect = other.rect;
    triangles = TrianglesCommand::Triangles();

    const int vertCount = other.triangles.verts ? std::max(other.triangles.vertCount, 0) : 0;
    const int indexCount = other.triangles.indices ? std::max(other.triangles.indexCount, 0) : 0;
    auto* verts = vertCount ? new (std::nothrow) V3F_C4B_T2F[static_cast<size_t>(vertCount)] : nullptr;
    auto* indices = indexCount ? new (std::nothrow) unsigned short[static_cast<size_t>(indexCount)] : nullptr;
    if ((vertCount && !verts) || (indexCount && !indices))
    {
        // An empty mesh draws nothing; a half-copied one would draw from memory it does not own.
        log("PolygonInfo: no memory to copy %d vertices and %d indices; the copy is empty", vertCount,
            indexCount);
        delete[] verts;
        delete[] indices;
        return *this;
    }
    std::copy(other.triangles.verts, other.triangles.verts + vertCount, verts);
    std::copy(other.triangles.indices, other.triangles.indices + indexCount, indices);
    triangles.verts = verts;
    triangles.indices = indices;
    triangles.vertCount = vertCount;
    triangles.indexCount = indexCount;
    return *this;
}

PolygonInfo::~PolygonInfo()
{
    releaseVertsAndIndices();
}

void PolygonInfo::releaseVertsAndIndices()
{
    if (!isVertsOwner)
    {
        return;
    }
    delete[] triangles.verts;
    triangles.verts = nullptr;
    delete[] triangles.indices;
    triangles.indices = nullptr;
}

void PolygonInfo::setQuad(V3F_C4B_T2F_Quad* quad)
{
    releaseVertsAndIndices();
    isVertsOwner = false;
    triangles.verts = reinterpret_cast<V3F_C4B_T2F*>(quad);
    triangles.indices = s_quadIndices;
    triangles.vertCount = 4;
    triangles.indexCount = 6;
}

void PolygonInfo::setTriangles(const TrianglesCommand::Triangles& other)
{
    releaseVertsAndIndices();
    isVertsOwner = false;
    triangles = other;
}
} // namespace kite
