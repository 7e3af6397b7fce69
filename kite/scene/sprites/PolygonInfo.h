// kite::PolygonInfo: the triangle mesh a sprite draws, the rectangle it was cut from and its file.
// A copy owns copies of the arrays; setQuad and setTriangles point at memory owned elsewhere.
#pragma once

#include "kite/core/math/Geometry.h"
#include "kite/renderer/TrianglesCommand.h"

#include <string>

namespace kite
{
struct V3F_C4B_T2F_Quad;

class PolygonInfo
{
public:
    PolygonInfo() = default;
    PolygonInfo(const PolygonInfo& other);
    PolygonInfo& operator=(const PolygonInfo& other);
    ~PolygonInfo();

    // Points at the quad's four vertices and the shared quad indices 0, 1, 2, 3, 2, 1 (not owned).
    void setQuad(V3F_C4B_T2F_Quad* quad);
    // Takes the record as given (not owned).
    void setTriangles(const TrianglesCommand::Triangles& triangles);
    // Frees the arrays when this record owns them.
    void releaseVertsAndIndices();

    // The six indices every quad shares.
    static const unsigned short* quadIndices();

    TrianglesCommand::Triangles triangles;
    // Whether verts and indices are this record's own, to be freed with it.
    bool isVertsOwner = true;
    Rect rect;
    std::string filename;
};
} // namespace kite
