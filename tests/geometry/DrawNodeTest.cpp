// The draw node: vertex counts of polygons (degenerate ones included) and buffer growth as tables, the
// order of its three commands and their uploads, "u_alpha", and a golden frame on both GL paths.
#include "kite/scene/node/DrawNode.h"
#include "kite/renderer/GLProgram.h"
#include "kite/renderer/GLProgramCache.h"
#include "kite/renderer/Renderer.h"
#include "tests/geometry/GeometryTestSupport.h"
#include "tests/support/GLRecorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace kite
{
namespace
{
using test::GLCall;
using test::GLRecorder;
using test::VAOPath;

// Reaches the node's buffers the way a subclass would: to grow them and to add points, for which
// this engine has no drawing operation of its own.
class ProbeDrawNode : public DrawNode
{
public:
    // The inherited create() would return a plain DrawNode without the probe's methods.
    static ProbeDrawNode* create()
    {
        auto* node = new ProbeDrawNode();
        node->init();
        node->autorelease();
        return node;
    }

    // Claims that used vertices are taken without writing them, so the capacity check sees a
    // partly full buffer. Such a node must not be drawn, since those vertices hold no real data.
    void growTriangles(int used, int count)
    {
        _bufferCount = used;
        ensureCapacity(count);
    }

    void addPoint(const Vec2& at, float size, const Color4F& color)
    {
        // Room has to be made before the write: the buffer may be full, and growing it can move
        // it.
        ensureCapacityGLPoint(1);
        _bufferGLPoint[_bufferCountGLPoint++] = {at, Color4B::fromColor4F(color), Tex2F(size, 0)};
        // The node uploads a buffer only after a change, so without this flag the new point would
        // not reach the GPU.
        _dirtyGLPoint = true;
    }
};

class DrawNodeTest : public test::GeometrySceneTest
{
protected:
    VAOPath path() const override { return VAOPath::WithVAO; }
};

// Counter-clockwise from the origin. The expected corners and normals of the outline test depend
// on this order.
const std::vector<Vec2> kSquare = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};

struct PolygonCase
{
    const char* name;
    std::vector<Vec2> points;
    float borderWidth;
    Color4F borderColor;
    int vertices;
};

TEST_F(DrawNodeTest, PolygonVertexCountsFollowTheFanAndTheOutline)
{
    const Color4F opaque(0, 0, 1, 1);
    const Color4F clear(0, 0, 1, 0);
    // The fan gives n - 2 triangles and each outlined edge two more. For the square that is 2 * 3
    // + 4 * 6 = 30 vertices. The repeated point makes five corners, so the fan has 9, but one edge
    // has no length and four remain: 9 + 24. The reversing case loses both edges that meet at (20,
    // 20) and keeps three: 9 + 18.
    const std::vector<PolygonCase> cases = {
        {"square without outline", kSquare, 0, opaque, 6},
        {"square with an outline", kSquare, 1, opaque, 30},
        {"transparent border", kSquare, 1, clear, 6},
        {"zero border width", kSquare, 0, opaque, 6},
        {"triangle with an outline", {{0, 0}, {10, 0}, {5, 8}}, 2, opaque, 3 + 18},
        {"two points", {{0, 0}, {10, 0}}, 1, opaque, 0},
        // The zero-length edge is left out; its neighbours keep their corners.
        {"repeated point", {{0, 0}, {10, 0}, {10, 0}, {10, 10}, {0, 10}}, 1, opaque, 9 + 24},
        // The edges meeting where the outline turns straight back are left out.
        {"reversing edge", {{0, 0}, {20, 0}, {20, 20}, {20, 10}, {0, 20}}, 1, opaque, 9 + 18},
        {"all points equal", {{5, 5}, {5, 5}, {5, 5}}, 1, opaque, 3},
    };
    for (const PolygonCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        DrawNode* node = DrawNode::create();
        testing::internal::CaptureStdout();
        node->drawPolygon(c.points.data(), static_cast<int>(c.points.size()), Color4F(1, 0, 0, 1),
                          c.borderWidth, c.borderColor);
        const std::string output = testing::internal::GetCapturedStdout();
        EXPECT_EQ(node->getTriangleVertexCount(), c.vertices);
        // Fewer than three points draw nothing and print a message; from three up, even degenerate
        // shapes stay silent.
        EXPECT_EQ(output.empty(), c.points.size() >= 3) << output;
        for (int i = 0; i < node->getTriangleVertexCount(); ++i)
        {
            const V2F_C4B_T2F& v = node->getTriangleVertices()[i];
            // A zero-length edge has no direction, and a corner that turns straight back has no
            // finite miter. Dividing by either length would leave NaN or infinity in the vertices.
            ASSERT_TRUE(std::isfinite(v.vertices.x) && std::isfinite(v.vertices.y) &&
                        std::isfinite(v.texCoords.u) && std::isfinite(v.texCoords.v))
                << "vertex " << i;
        }
    }
}

TEST_F(DrawNodeTest, TheOutlineStraddlesEachEdgeWithMitredCornersAndCarriesItsNormal)
{
    DrawNode* node = DrawNode::create();
    node->drawPolygon(kSquare.data(), 4, Color4F(1, 0, 0, 1), 1, Color4F(0, 0, 1, 1));
    const V2F_C4B_T2F* v = node->getTriangleVertices();
    // The fan first, in the fill colour with no normal.
    EXPECT_EQ(v[0].colors, Color4B(255, 0, 0, 255));
    EXPECT_EQ(v[0].texCoords.u, 0.0f);
    // The bottom edge, whose normal turns (1, 0) a quarter counter-clockwise: (0, 1). Its corners
    // move by their miters, (1, 1) at the first and (-1, 1) at the second.
    const V2F_C4B_T2F* edge = v + 6;
    // The first corner (0, 0) moves by its miter (1, 1) both ways, to (1, 1) and (-1, -1); the
    // second, (10, 0), moves by (-1, 1) to (9, 1) and (11, -1). A border width of 1 therefore
    // reaches one unit to each side of the edge.
    const std::vector<Vec2> corners = {{-1, -1}, {11, -1}, {9, 1}, {-1, -1}, {1, 1}, {9, 1}};
    // The sign tells the sides apart: -1 for vertices outside the square and 1 for those inside.
    const std::vector<float> normalY = {-1, -1, 1, -1, 1, 1};
    for (size_t i = 0; i < corners.size(); ++i)
    {
        EXPECT_EQ(edge[i].vertices, corners[i]) << i;
        EXPECT_EQ(edge[i].texCoords.v, normalY[i]) << i;
        EXPECT_EQ(edge[i].colors, Color4B(0, 0, 255, 255)) << i;
    }
}

TEST_F(DrawNodeTest, BuffersGrowByDoublingOrByTheRequest)
{
    struct Growth
    {
        int used;
        int asked;
        int capacity;
    };
    // The buffer starts at 512 and grows by its own size or by the request, whichever is larger.
    // 500 + 12 still fits exactly; 500 + 100 does not, giving 512 + 512 = 1024; 500 + 600 gives
    // 512 + 600 = 1112.
    const std::vector<Growth> cases = {{0, 512, 512}, {500, 12, 512}, {500, 100, 1024}, {500, 600, 1112}};
    for (const Growth& g : cases)
    {
        SCOPED_TRACE(testing::Message() << g.used << " + " << g.asked);
        ProbeDrawNode* node = ProbeDrawNode::create();
        node->growTriangles(g.used, g.asked);
        EXPECT_EQ(node->getTriangleCapacity(), g.capacity);
    }
    ProbeDrawNode* node = ProbeDrawNode::create();
    EXPECT_EQ(node->getLineCapacity(), 256);
    EXPECT_EQ(node->getPointCapacity(), 64);
    // Two vertices a line: 128 lines fill the 256 places exactly, and the 129th makes the buffer
    // double.
    for (int i = 0; i < 129; ++i)
    {
        node->drawLine(Vec2(0, 0), Vec2(1, 1), Color4F::WHITE);
    }
    EXPECT_EQ(node->getLineVertexCount(), 258);
    EXPECT_EQ(node->getLineCapacity(), 512);
}

TEST_F(DrawNodeTest, ClearEmptiesEveryBufferAndRestoresTheLineWidth)
{
    ProbeDrawNode* node = ProbeDrawNode::create();
    node->drawPolygon(kSquare.data(), 4, Color4F::RED, 0, Color4F::RED);
    node->drawLine(Vec2(0, 0), Vec2(5, 5), Color4F::RED);
    // With this point each of the three buffers holds something for clear() to empty.
    node->addPoint(Vec2(3, 3), 4, Color4F::RED);
    node->setLineWidth(7);
    node->clear();
    EXPECT_EQ(node->getTriangleVertexCount(), 0);
    EXPECT_EQ(node->getLineVertexCount(), 0);
    EXPECT_EQ(node->getPointVertexCount(), 0);
    EXPECT_EQ(node->getLineWidth(), 2.0f);
    // clear() resets the counts but keeps the memory, so the node can be refilled without
    // allocating again.
    EXPECT_EQ(node->getTriangleCapacity(), 512);
}

// Keeps the base path(), so each TEST_P below runs once for each value listed at the end of the
// file.
class DrawNodePathTest : public test::GeometrySceneTest
{
};

// The mode is the first argument of glDrawArrays, so the result gives the kinds of primitive in
// drawing order.
std::vector<int64_t> drawModes(const GLRecorder& recorder)
{
    std::vector<int64_t> modes;
    for (const GLCall& call : test::callsNamed(recorder, "glDrawArrays"))
    {
        modes.push_back(call.args[0]);
    }
    return modes;
}

TEST_P(DrawNodePathTest, ItsCommandsDrawTrianglesPointsThenLinesAndUploadOnlyChanges)
{
    ProbeDrawNode* lines = ProbeDrawNode::create();
    lines->drawLine(Vec2(10, 10), Vec2(80, 20), Color4F::GREEN);
    scene->addChild(lines);
    driver().step();
    {
        GLRecorder recorder;
        driver().step();
        // The empty triangle and point buffers issue no draw call.
        EXPECT_EQ(drawModes(recorder), (std::vector<int64_t>{GL_LINES}));
    }
    // Taken out so that its line does not show up in the calls counted next.
    lines->removeFromParent();

    ProbeDrawNode* node = ProbeDrawNode::create();
    // Added as line, point, polygon, which is not the order expected below: the drawing order is
    // fixed by the node, not by the calls.
    node->drawLine(Vec2(10, 10), Vec2(80, 20), Color4F::GREEN);
    node->addPoint(Vec2(40, 40), 6, Color4F::WHITE);
    node->drawPolygon(kSquare.data(), 4, Color4F::RED, 1, Color4F::BLUE);
    scene->addChild(node);
    {
        GLRecorder recorder;
        driver().step();
        EXPECT_EQ(drawModes(recorder), (std::vector<int64_t>{GL_TRIANGLES, GL_POINTS, GL_LINES}));
        // The first frame uploads each of the three buffers once.
        EXPECT_EQ(recorder.count("glBufferData"), 3);
        const std::vector<GLCall> triangles = test::callsNamed(recorder, "glDrawArrays");
        EXPECT_EQ(triangles[0].args, (std::vector<int64_t>{GL_TRIANGLES, 0, 30}));
        recorder.clear();
        driver().step();
        EXPECT_EQ(drawModes(recorder), (std::vector<int64_t>{GL_TRIANGLES, GL_POINTS, GL_LINES}));
        // Nothing changed since the last frame, so the same three draws reuse the data already
        // uploaded.
        EXPECT_EQ(recorder.count("glBufferData"), 0);
        // Every draw leaves VAO 0 and no array buffer bound for whoever draws next.
        EXPECT_EQ(GLStateCache::currentVAO(), 0u);
    }
}

TEST_P(DrawNodePathTest, UAlphaIsTheDisplayedOpacityOver255)
{
    DrawNode* node = DrawNode::create();
    node->drawPolygon(kSquare.data(), 4, Color4F::RED, 0, Color4F::RED);
    node->setOpacity(128);
    scene->addChild(node);
    driver().step();
    GLProgram* program =
        GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_LENGTH_TEXTURE_COLOR);
    GLfloat alpha = 0;
    // A program keeps its uniform values after drawing, so what the node set can be read back once
    // the frame is done.
    glGetUniformfv(program->getProgram(), program->getUniformLocation("u_alpha"), &alpha);
    EXPECT_EQ(alpha, 128.0f / 255.0f);
}

TEST_P(DrawNodePathTest, PolygonsWithOutlinesLinesAndHalfOpacity)
{
    DrawNode* shapes = DrawNode::create();
    const std::vector<Vec2> pentagon = {{20, 50}, {44, 50}, {52, 72}, {32, 88}, {12, 72}};
    shapes->drawPolygon(pentagon.data(), 5, Color4F(1, 0.5f, 0, 1), 2, Color4F(1, 1, 1, 1));
    shapes->drawLine(Vec2(4, 6), Vec2(90, 30), Color4F(0, 1, 0, 1));
    shapes->drawLine(Vec2(4, 30), Vec2(90, 6), Color4F(0, 1, 1, 1));
    scene->addChild(shapes);

    DrawNode* faded = DrawNode::create();
    const std::vector<Vec2> square = {{0, 0}, {36, 0}, {36, 36}, {0, 36}};
    faded->drawPolygon(square.data(), 4, Color4F(0, 0, 1, 1), 1, Color4F(1, 0, 0, 1));
    faded->setPosition(Vec2(44, 40));
    // Set after the polygon is added: the opacity is applied through the uniform while drawing and
    // is not stored in the vertices.
    faded->setOpacity(128);
    // Added after the pentagon and overlapping its right side, so the image also shows the
    // half-opaque square blended over it.
    scene->addChild(faded);
    driver().step();
    EXPECT_TRUE(frameMatchesGolden("drawnode_polygons_lines_opacity"));
}

// Both paths are compared with the same stored image, so they have to draw alike.
INSTANTIATE_TEST_SUITE_P(Paths, DrawNodePathTest, testing::Values(VAOPath::WithVAO, VAOPath::WithoutVAO),
                         test::vaoPathName);
} // namespace
} // namespace kite
