// The renderer's own CPU cost per frame: N textured quads queued, sorted, batched and "drawn" with
// every GL call stubbed out, from one texture or interleaved over several. The floor benchmark
// transforms and copies the same quads (vertices and indices) with nothing else, for comparison. A run
// whose output is not what it claims (no batch drawn, indices that miss their quads) is an error.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "bench/StubGL.h"
#include "kite/core/Configuration.h"
#include "kite/core/math/Mat4.h"
#include "kite/renderer/GLFunctions.h"
#include "kite/renderer/GLProgram.h"
#include "kite/renderer/GLProgramState.h"
#include "kite/renderer/QuadCommand.h"
#include "kite/renderer/Renderer.h"

namespace
{
// Room for one full vertex buffer, handed out by the stubbed map call.
alignas(16) unsigned char g_mapped[kite::Renderer::VBO_SIZE * sizeof(kite::V3F_C4B_T2F)];

void installStubTable()
{
    kite::bench::installStubGL(g_mapped);
}

struct Fixture
{
    kite::Renderer* renderer = nullptr;
    kite::GLProgramState* state = nullptr;

    Fixture()
    {
        installStubTable();
        kite::Configuration::Overrides overrides;
        overrides.extensions = std::string("GL_OES_vertex_array_object GL_OES_mapbuffer");
        kite::Configuration::setOverrides(overrides);
        kite::Configuration::getInstance()->gatherGPUInfo();

        auto* program = new kite::GLProgram();
        program->initWithByteArrays("void main() {}", "void main() {}");
        program->link();
        program->updateUniforms();
        state = kite::GLProgramState::getOrCreateWithGLProgram(program);
        program->release();

        renderer = new kite::Renderer();
        renderer->initGLView();
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

std::vector<kite::V3F_C4B_T2F_Quad> makeQuads(int count)
{
    std::vector<kite::V3F_C4B_T2F_Quad> quads(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        const float x = static_cast<float>(i % 100) * 8.0f;
        const float y = static_cast<float>(i / 100 % 160) * 8.0f;
        const kite::Color4B white(255, 255, 255, 255);
        quads[static_cast<size_t>(i)] = {{kite::Vec3(x, y + 8, 0), white, kite::Tex2F(0, 0)},
                                         {kite::Vec3(x, y, 0), white, kite::Tex2F(0, 1)},
                                         {kite::Vec3(x + 8, y + 8, 0), white, kite::Tex2F(1, 0)},
                                         {kite::Vec3(x + 8, y, 0), white, kite::Tex2F(1, 1)}};
    }
    return quads;
}

// Arguments: quad count, number of textures the quads alternate between.
void BM_RendererTexturedQuads(benchmark::State& st)
{
    Fixture& f = fixture();
    const int count = static_cast<int>(st.range(0));
    const int textures = static_cast<int>(st.range(1));
    std::vector<kite::V3F_C4B_T2F_Quad> quads = makeQuads(count);
    std::vector<std::unique_ptr<kite::QuadCommand>> commands;
    commands.reserve(static_cast<size_t>(count));
    kite::Mat4 mv;
    kite::Mat4::createTranslation(3.0f, 5.0f, 0.0f, &mv);
    for (int i = 0; i < count; ++i)
    {
        commands.push_back(std::make_unique<kite::QuadCommand>());
        commands.back()->init(0.0f, static_cast<GLuint>(i % textures + 1), f.state,
                              kite::BlendFunc::ALPHA_PREMULTIPLIED, &quads[static_cast<size_t>(i)], 1, mv, 0);
    }

    int64_t drawCalls = 0;
    for (auto _ : st)
    {
        f.renderer->clearDrawStats();
        for (auto& command : commands)
        {
            f.renderer->addCommand(command.get());
        }
        f.renderer->render();
        drawCalls = f.renderer->getDrawnBatches();
        benchmark::DoNotOptimize(g_mapped);
    }
    st.counters["draw_calls"] = static_cast<double>(drawCalls);
    st.counters["quads"] = count;
    if (drawCalls < 1)
    {
        st.SkipWithError("nothing was drawn");
    }
}
BENCHMARK(BM_RendererTexturedQuads)
    ->ArgsProduct({{1000, 10000, 20000}, {1, 2, 8}})
    ->ArgNames({"quads", "textures"})
    ->Unit(benchmark::kMicrosecond);

// The floor: what any batching renderer must produce for N quads, done the fastest way we know
// over contiguous memory: the quads' vertices copied into a separate batch buffer and transformed
// there by one matrix (a bulk copy then an in-cache pass beats one mixed pass here), and the six
// indices of each quad written with their vertex offset. No upload, no sorting, no commands. Indices are
// 16-bit, as the renderer's are, so a batch holds at most the renderer's VBO_SIZE vertices: more quads
// are done in batches, each filling the buffers from their start again.
void BM_FloorTransformAndCopyQuads(benchmark::State& st)
{
    constexpr int kQuadsPerBatch = kite::Renderer::VBO_SIZE / 4;
    const int count = static_cast<int>(st.range(0));
    const std::vector<kite::V3F_C4B_T2F_Quad> quads = makeQuads(count);
    const int batchQuads = std::min(count, kQuadsPerBatch);
    std::vector<kite::V3F_C4B_T2F> out(static_cast<size_t>(batchQuads) * 4);
    std::vector<uint16_t> indices(static_cast<size_t>(batchQuads) * 6);
    kite::Mat4 mv;
    kite::Mat4::createTranslation(3.0f, 5.0f, 0.0f, &mv);
    const float* m = mv.m;
    const float m0 = m[0], m1 = m[1], m2 = m[2], m4 = m[4], m5 = m[5], m6 = m[6];
    const float m8 = m[8], m9 = m[9], m10 = m[10], m12 = m[12], m13 = m[13], m14 = m[14];
    int lastBatchFirst = 0;
    int lastBatchQuads = 0;
    for (auto _ : st)
    {
        for (int first = 0; first < count; first += kQuadsPerBatch)
        {
            const int inBatch = std::min(kQuadsPerBatch, count - first);
            const size_t vertices = static_cast<size_t>(inBatch) * 4;
            std::memcpy(static_cast<void*>(out.data()), &quads[static_cast<size_t>(first)],
                        vertices * sizeof(kite::V3F_C4B_T2F));
            for (size_t i = 0; i < vertices; ++i)
            {
                kite::V3F_C4B_T2F& v = out[i];
                const float x = v.vertices.x, y = v.vertices.y, z = v.vertices.z;
                v.vertices.x = x * m0 + y * m4 + z * m8 + m12;
                v.vertices.y = x * m1 + y * m5 + z * m9 + m13;
                v.vertices.z = x * m2 + y * m6 + z * m10 + m14;
            }
            uint16_t* idx = indices.data();
            for (int q = 0; q < inBatch; ++q)
            {
                const auto base = static_cast<uint16_t>(q * 4);
                idx[0] = base;
                idx[1] = static_cast<uint16_t>(base + 1);
                idx[2] = static_cast<uint16_t>(base + 2);
                idx[3] = static_cast<uint16_t>(base + 3);
                idx[4] = static_cast<uint16_t>(base + 2);
                idx[5] = static_cast<uint16_t>(base + 1);
                idx += 6;
            }
            benchmark::DoNotOptimize(out.data());
            benchmark::DoNotOptimize(indices.data());
            benchmark::ClobberMemory();
            lastBatchFirst = first;
            lastBatchQuads = inBatch;
        }
    }
    st.counters["batches"] = (count + kQuadsPerBatch - 1) / kQuadsPerBatch;
    // The last batch's indices reach its own quads' corners.
    for (int q = 0; q < lastBatchQuads; ++q)
    {
        const kite::V3F_C4B_T2F& corner = out[indices[static_cast<size_t>(q) * 6 + 1]];
        const kite::Vec3& source = quads[static_cast<size_t>(lastBatchFirst + q)].bl.vertices;
        if (corner.vertices.x != source.x * m0 + source.y * m4 + source.z * m8 + m12 ||
            corner.vertices.y != source.x * m1 + source.y * m5 + source.z * m9 + m13)
        {
            st.SkipWithError(
                ("quad " + std::to_string(lastBatchFirst + q) + "'s indices miss its corners").c_str());
            return;
        }
    }
    if (lastBatchFirst + lastBatchQuads != count)
    {
        st.SkipWithError("not every quad was done");
    }
}
BENCHMARK(BM_FloorTransformAndCopyQuads)->Arg(1000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMicrosecond);
} // namespace
