// File access speed: a cached name resolution must cost a map lookup and no file-system call; property
// lists of sprite-sheet size must parse quickly.
#include "kite/core/files/FileUtils.h"
#include "oskit/foundation/NSBundle.h"
#include "oskit/foundation/NSPropertyListSerialization.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace
{
// Times name lookup through the shared FileUtils instance and the parsing of an in-memory property
// list. The two lookup benchmarks each build a temporary bundle folder holding one small image,
// point the main bundle at it, then set the same search paths and resolution order. They differ
// only in whether the search cache is emptied before each lookup. The folder and the FileUtils
// instance go when the function returns, so no run inherits another's cache or settings.
struct Bundle
{
    Bundle()
    {
        // A writable array, because mkdtemp replaces the six X's in place.
        char pattern[] = "/tmp/kite-bench-XXXXXX";
        root = ::mkdtemp(pattern);
        std::filesystem::create_directories(root + "/textures/hd");
        std::ofstream(root + "/textures/hd/x.png") << "x";
        oskit::NSBundle::setMainBundlePath(root);
    }
    ~Bundle()
    {
        kite::FileUtils::destroyInstance();
        oskit::NSBundle::setMainBundlePath("");
        std::filesystem::remove_all(root);
    }
    std::string root;
};

void BM_CachedResolution(benchmark::State& state)
{
    Bundle bundle;
    kite::FileUtils* fu = kite::FileUtils::getInstance();
    // The bundle has no sprite_frames folder: x.png resolves only through the second path, as
    // textures/hd/x.png.
    fu->setSearchPaths({"sprite_frames", "textures"});
    fu->setResolutionOrder({"hd"});
    // Fills the cache before timing starts, so even the first timed lookup finds its entry.
    fu->fullPathForFilename("x.png");
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(fu->fullPathForFilename("x.png"));
    }
}
BENCHMARK(BM_CachedResolution);

void BM_UncachedResolution(benchmark::State& state)
{
    Bundle bundle;
    kite::FileUtils* fu = kite::FileUtils::getInstance();
    fu->setSearchPaths({"sprite_frames", "textures"});
    fu->setResolutionOrder({"hd"});
    for (auto _ : state)
    {
        // The purge runs inside the timed loop, so its cost is part of the result.
        fu->purgeSearchCache();
        benchmark::DoNotOptimize(fu->fullPathForFilename("x.png"));
    }
}
BENCHMARK(BM_UncachedResolution);

// A sprite sheet of 200 frames, the size the game's sheets have.
void BM_ParseSpriteSheetPlist(benchmark::State& state)
{
    std::string xml = "<plist><dict><key>frames</key><dict>";
    for (int i = 0; i < 200; ++i)
    {
        // The index keeps the keys distinct, frame0.png to frame199.png.
        xml += "<key>frame" + std::to_string(i) +
               ".png</key><dict><key>frame</key><string>{{1,2},{30,40}}</string><key>offset</key>"
               "<string>{0,0}</string><key>rotated</key><false/><key>sourceSize</key><string>{30,40}</"
               "string></dict>";
    }
    xml += "</dict><key>metadata</key><dict><key>format</key><integer>2</integer></dict></dict></plist>";
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(
            oskit::NSPropertyListSerialization::propertyListWithData(xml.data(), xml.size()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(xml.size()));
}
BENCHMARK(BM_ParseSpriteSheetPlist);
} // namespace
