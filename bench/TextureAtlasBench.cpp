// The texture atlas's own CPU cost with every GL call stubbed out: a full atlas (16,384 quads) drawn
// unchanged, the same atlas drawn with every quad changed (its 1.5 MiB copied into the mapped
// buffer), and a plain memcpy of those bytes for comparison. "uploads" counts buffer uploads per draw.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/StubGL.h"
#include "kite/core/Configuration.h"
#include "kite/renderer/GLFunctions.h"
#include "kite/renderer/GLStateCache.h"
#include "kite/renderer/textures/TextureAtlas.h"

namespace
{
constexpr ssize_t kQuads = kite::TextureAtlas::MAX_CAPACITY;
constexpr size_t kBytes = static_cast<size_t>(kQuads) * sizeof(kite::V3F_C4B_T2F_Quad);

// Where the stubbed map call hands the atlas its buffer.
alignas(64) unsigned char g_mapped[kBytes];
long g_uploads = 0;

kite::TextureAtlas* fullAtlas()
{
    static kite::TextureAtlas* atlas = []
    {
        kite::bench::installStubGL(g_mapped);
        kite::gl::table().MapBufferOES = [](GLenum, GLenum) -> void*
        {
            ++g_uploads;
            return g_mapped;
        };
        kite::gl::table().BufferSubData = [](GLenum, GLintptr, GLsizeiptr, const void*) { ++g_uploads; };
        kite::Configuration::Overrides overrides;
        overrides.extensions = std::string("GL_OES_vertex_array_object GL_OES_mapbuffer");
        kite::Configuration::setOverrides(overrides);
        kite::Configuration::getInstance()->gatherGPUInfo();
        kite::GLStateCache::invalidate();

        auto* a = new kite::TextureAtlas();
        a->initWithTexture(nullptr, kQuads);
        kite::V3F_C4B_T2F_Quad* quads = a->getQuads();
        for (ssize_t i = 0; i < kQuads; ++i)
        {
            quads[i].tl.vertices.x = static_cast<float>(i);
        }
        a->increaseTotalQuadsWith(kQuads);
        return a;
    }();
    return atlas;
}

void BM_AtlasDrawUnchanged(benchmark::State& state)
{
    kite::TextureAtlas* atlas = fullAtlas();
    atlas->drawQuads(); // the one upload after the quads were filled
    g_uploads = 0;
    for (auto _ : state)
    {
        atlas->drawQuads();
    }
    state.counters["uploads"] =
        benchmark::Counter(static_cast<double>(g_uploads), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_AtlasDrawUnchanged);

void BM_AtlasDrawEveryQuadChanged(benchmark::State& state)
{
    kite::TextureAtlas* atlas = fullAtlas();
    g_uploads = 0;
    for (auto _ : state)
    {
        // Editing through getQuads marks every quad for upload.
        atlas->getQuads()[0].tl.colors.r ^= 1;
        atlas->drawQuads();
        benchmark::DoNotOptimize(g_mapped);
    }
    state.counters["uploads"] =
        benchmark::Counter(static_cast<double>(g_uploads), benchmark::Counter::kAvgIterations);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes));
}
BENCHMARK(BM_AtlasDrawEveryQuadChanged);

void BM_MemcpyOfTheAtlasQuads(benchmark::State& state)
{
    std::vector<unsigned char> source(kBytes, 1);
    for (auto _ : state)
    {
        source[0] ^= 1;
        std::memcpy(g_mapped, source.data(), kBytes);
        benchmark::DoNotOptimize(g_mapped);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes));
}
BENCHMARK(BM_MemcpyOfTheAtlasQuads);
} // namespace
