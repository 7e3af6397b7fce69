// Polygon records: views of a quad or of given triangles own nothing; copies own copies, so each side
// can go without the other (the sanitizer build checks the frees).
#include "kite/scene/sprites/PolygonInfo.h"
#include "kite/core/base/Types.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kite
{
namespace
{
V3F_C4B_T2F_Quad numberedQuad()
{
    V3F_C4B_T2F_Quad quad;
    quad.tl.vertices.x = 1;
    quad.bl.vertices.x = 2;
    quad.tr.vertices.x = 3;
    quad.br.vertices.x = 4;
    return quad;
}

TEST(PolygonInfoTest, ACopyOfAQuadViewOwnsItsOwnFourVerticesAndSixIndices)
{
    V3F_C4B_T2F_Quad quad = numberedQuad();
    auto source = std::make_unique<PolygonInfo>();
    source->setQuad(&quad);
    source->rect = Rect(1, 2, 3, 4);
    source->filename = "sheet.png";
    EXPECT_FALSE(source->isVertsOwner);
    EXPECT_EQ(source->triangles.verts, &quad.tl);

    PolygonInfo copy;
    copy = *source;
    source.reset(); // frees nothing: the quad is someone else's
    EXPECT_TRUE(copy.isVertsOwner);
    ASSERT_EQ(copy.triangles.vertCount, 4);
    ASSERT_EQ(copy.triangles.indexCount, 6);
    EXPECT_NE(copy.triangles.verts, &quad.tl);
    EXPECT_EQ(copy.triangles.verts[3].vertices.x, 4.0f);
    EXPECT_EQ(std::vector<unsigned short>(copy.triangles.indices, copy.triangles.indices + 6),
              (std::vector<unsigned short>{0, 1, 2, 3, 2, 1}));
    EXPECT_NE(copy.triangles.indices, PolygonInfo::quadIndices());
    EXPECT_EQ(copy.rect.size.height, 4.0f);
    EXPECT_EQ(copy.filename, "sheet.png");
    EXPECT_EQ(quad.br.vertices.x, 4.0f);
}

TEST(PolygonInfoTest, CopiesOfCopiesAndSelfAssignmentKeepOneOwnerPerArray)
{
    std::vector<V3F_C4B_T2F> verts(5);
    verts[4].vertices.y = 7;
    std::vector<unsigned short> indices = {0, 1, 2, 2, 3, 4, 4};
    PolygonInfo view;
    view.setTriangles({verts.data(), indices.data(), 5, 7});

    PolygonInfo first(view);
    PolygonInfo second;
    second = first;
    PolygonInfo& alias = second;
    second = alias;
    first = PolygonInfo(); // the empty record: owns nothing, frees the old copy
    EXPECT_EQ(first.triangles.verts, nullptr);
    EXPECT_EQ(first.triangles.vertCount, 0);
    ASSERT_EQ(second.triangles.vertCount, 5);
    EXPECT_EQ(second.triangles.verts[4].vertices.y, 7.0f);
    EXPECT_EQ(second.triangles.indices[6], 4);

    // A view set on an owner frees the owned arrays first.
    V3F_C4B_T2F_Quad quad = numberedQuad();
    second.setQuad(&quad);
    EXPECT_EQ(second.triangles.indices, PolygonInfo::quadIndices());
}
} // namespace
} // namespace kite
