// kite::TextureCache: textures shared by full path, keys, the "@alpha" companions of ETC1 files,
// nine-patch insets, the report, and the loader thread (its tests wait on the loader's answers
// through a condition, never on time).
#include "kite/renderer/textures/TextureCache.h"

#include "kite/core/Configuration.h"
#include "kite/director/Director.h"
#include "kite/core/files/FileUtils.h"
#include "kite/renderer/textures/Texture2D.h"
#include "oskit/foundation/NSBundle.h"
#include "oskit/foundation/NSFileManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/DirectorDriver.h"
#include "tests/support/GLRecorder.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/TempDirectory.h"

namespace kite
{
namespace
{
using test::Bytes;

// A cache whose loader reports each answer it queues, so tests can wait for them.
class ObservedTextureCache : public TextureCache
{
public:
    // The hook runs on the loader thread, so the counter is changed under the mutex. It captures
    // this object, and the mutex is gone before the base class destructor starts, so the loader
    // must have been joined with waitForQuit before the cache is released.
    ObservedTextureCache()
    {
        _loaderResponseHook = [this]
        {
            std::lock_guard<std::mutex> lock(_mutex);
            ++_answers;
            _answered.notify_all();
        };
    }

    // Waits until the loader has answered `count` requests in all (a generous bound keeps a broken
    // loader from hanging the suite).
    bool waitForAnswers(int count)
    {
        // The count is a running total since the cache was made, not the number since the last
        // wait: a test that waited for 2 asks for 3 next. The predicate also covers answers that
        // came before the wait began. A timeout yields false.
        std::unique_lock<std::mutex> lock(_mutex);
        return _answered.wait_for(lock, std::chrono::seconds(60), [&] { return _answers >= count; });
    }

    bool hasLoaderThread() const { return _loadingThread != nullptr; }
    // Counts requests whose answer has not been delivered on the main thread yet. A request the
    // loader has finished still counts until a frame hands it over.
    int pendingRequests() const { return _asyncRefCount; }

private:
    std::mutex _mutex;
    std::condition_variable _answered;
    int _answers = 0;
};

// Offers two caches: the director's own for the synchronous tests, and an observed one for tests
// that must know when the loader has finished. Both read files from a bundle inside a temporary
// directory.
class TextureCacheTest : public test::DirectorGLTest
{
protected:
    void SetUp() override
    {
        // The old file layer goes first and the paths are set before the base class starts the
        // director, so whatever creates the next FileUtils finds this test's bundle and not an
        // earlier one.
        FileUtils::destroyInstance();
        oskit::NSBundle::setMainBundlePath(dir / "bundle");
        oskit::setDataDirectory(dir / "data");
        std::filesystem::create_directories(dir / "bundle");
        test::DirectorGLTest::SetUp();
        Texture2D::setDefaultAlphaPixelFormat(Texture2D::PixelFormat::AUTO);
    }

    void TearDown() override
    {
        // The loader is joined before the release, and both come before the base teardown, because
        // the thread reads through the file layer and the cached textures need the GL context.
        if (observed)
        {
            observed->waitForQuit();
            observed->release();
            observed = nullptr;
        }
        Configuration::setOverrides(Configuration::Overrides());
        test::DirectorGLTest::TearDown();
        // Clears the process-wide paths, which would otherwise still point into this fixture's
        // temporary directory.
        oskit::NSBundle::setMainBundlePath("");
        oskit::setDataDirectory("");
    }

    // Writes a bundle file and answers its full path.
    std::string put(const std::string& name, const Bytes& bytes)
    {
        // The path is built the way the cache is expected to resolve it, so tests can compare it
        // directly with the paths that the cache reports.
        const std::string path = dir / ("bundle/" + name);
        test::writeFile(path, std::string(bytes.begin(), bytes.end()));
        return path;
    }

    TextureCache* cache() const { return Director::getInstance()->getTextureCache(); }

    // Created on first use, so synchronous tests do not make one. Later calls within a test answer
    // the same instance, and TearDown stops and releases it.
    ObservedTextureCache* observedCache()
    {
        if (!observed)
        {
            observed = new ObservedTextureCache();
        }
        return observed;
    }

    // The seed varies the pixels, so that files with different names can also have different
    // content.
    static Bytes png(int w, int h, uint32_t seed = 1)
    {
        return test::encodeRgbaPng(w, h, test::patternBytes(w * h * 4, seed));
    }

    test::TempDirectory dir;
    ObservedTextureCache* observed = nullptr;
};

// A relative name and a full path resolve to one entry, for loading, looking up and removing
// alike.
TEST_F(TextureCacheTest, FilesAreSharedByFullPath)
{
    const std::string full = put("a.png", png(4, 4));
    Texture2D* first = cache()->addImage("a.png");
    ASSERT_NE(first, nullptr);
    {
        // The same file by another name: no second decode or upload.
        test::GLRecorder recorder;
        EXPECT_EQ(cache()->addImage(full), first);
        EXPECT_EQ(recorder.count("glTexImage2D"), 0);
    }
    EXPECT_EQ(cache()->getTextureForKey("a.png"), first);
    EXPECT_EQ(cache()->getTextureForKey(full), first);
    EXPECT_EQ(cache()->getTextureFilePath(first), full);
    EXPECT_EQ(first->getPath(), full);
    EXPECT_EQ(cache()->getDescription(), "<TextureCache | Number of textures = 1>");

    // Removal by the short name also has to drop the entry found by the full path, since both lead
    // to the same key.
    cache()->removeTextureForKey("a.png");
    EXPECT_EQ(cache()->getTextureForKey(full), nullptr);
    EXPECT_EQ(cache()->getTextureFilePath(first), "");

    EXPECT_EQ(cache()->addImage("missing.png"), nullptr);
    // Forty equal bytes do not form a PNG, so the file is found but fails to decode. Unlike the
    // missing file above, this takes the path past the existence check.
    put("broken.png", Bytes(40, 7));
    EXPECT_EQ(cache()->addImage("broken.png"), nullptr);
    EXPECT_EQ(cache()->getTextureForKey("broken.png"), nullptr);
}

// A generated image has no file, so its key is the string passed in. The key is looked up first,
// which is why a null image is acceptable for a key already cached.
TEST_F(TextureCacheTest, KeysOfGeneratedImagesAndAFailedUploadCachesNothing)
{
    const Bytes pixels = test::patternBytes(16, 2);
    auto* white = new Image();
    ASSERT_TRUE(white->initWithRawData(pixels.data(), 16, 2, 2, 8));
    Texture2D* texture = cache()->addImageWithKey(white, "/kt_2x2_white_image");
    ASSERT_NE(texture, nullptr);
    // An existing key answers its texture; the image is not looked at.
    EXPECT_EQ(cache()->addImageWithKey(nullptr, "/kt_2x2_white_image"), texture);
    white->release();

    // Too big for the device: nothing cached under the key or the path, in both paths.
    Configuration::Overrides small;
    // With a limit of 2 the 4 x 4 images below decode but cannot be uploaded. The 2 x 2 texture is
    // already cached and not affected.
    small.maxTextureSize = 2;
    Configuration::setOverrides(small);
    Configuration::getInstance()->gatherGPUInfo();
    auto* big = new Image();
    const Bytes bigPixels = test::patternBytes(64, 3);
    ASSERT_TRUE(big->initWithRawData(bigPixels.data(), 64, 4, 4, 8));
    EXPECT_EQ(cache()->addImageWithKey(big, "big"), nullptr);
    EXPECT_EQ(cache()->getTextureForKey("big"), nullptr);
    big->release();
    put("big.png", png(4, 4));
    EXPECT_EQ(cache()->addImage("big.png"), nullptr);
    EXPECT_EQ(cache()->getTextureForKey("big.png"), nullptr);

    // Shows that generated keys are cleared along with those of files.
    cache()->removeAllTextures();
    EXPECT_EQ(cache()->getTextureForKey("/kt_2x2_white_image"), nullptr);
}

// Three cases: a companion that loads, none at all, and one that cannot be decoded. In the last
// two the colour texture must still load, merely without an alpha texture.
TEST_F(TextureCacheTest, EtcFilesTakeTheirAlphaCompanions)
{
    const Bytes etc = test::pkm(8, 8, test::etc1Blocks(8, 8, 5));
    put("with.pkm", etc);
    // The companion's name is the full file name with "@alpha" appended after the extension.
    // Another seed gives it other blocks than the colour file.
    put("with.pkm@alpha", test::pkm(8, 8, test::etc1Blocks(8, 8, 6)));
    put("without.pkm", etc);
    put("broken.pkm", etc);
    put("broken.pkm@alpha", Bytes(30, 1));

    Texture2D* with = cache()->addImage("with.pkm");
    ASSERT_NE(with, nullptr);
    ASSERT_NE(with->getAlphaTexture(), nullptr);
    EXPECT_NE(with->getAlphaTextureName(), 0u);
    // The flag follows the companion here: the same colour data loaded without one reports false
    // below.
    EXPECT_TRUE(with->hasPremultipliedAlpha());
    // The companion is not a cache entry of its own.
    EXPECT_EQ(cache()->getTextureForKey("with.pkm@alpha"), nullptr);

    Texture2D* without = cache()->addImage("without.pkm");
    ASSERT_NE(without, nullptr);
    EXPECT_EQ(without->getAlphaTexture(), nullptr);
    EXPECT_FALSE(without->hasPremultipliedAlpha());

    // A companion that does not decode is not attached.
    Texture2D* broken = cache()->addImage("broken.pkm");
    ASSERT_NE(broken, nullptr);
    EXPECT_EQ(broken->getAlphaTexture(), nullptr);
}

TEST_F(TextureCacheTest, NinePatchFilesCarryTheirInsetsAndTheReportSumsSizes)
{
    for (const test::Seed& seed : test::ninePatchSeeds())
    {
        put(seed.first, seed.second);
    }
    Texture2D* button = cache()->addImage("button.9.png");
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->hasNinePatchInfo());
    // The insets are stored under null, the texture's general entry, because no sprite frame
    // exists at this point.
    EXPECT_EQ(button->getSpriteFrameCapInset(nullptr), Rect(3, 2, 4, 3));
    put("plain.png", png(4, 4));
    EXPECT_FALSE(cache()->addImage("plain.png")->hasNinePatchInfo());

    // Empties the cache so that the report lists one texture and its total can be written out.
    cache()->removeAllTextures();
    const std::string full = put("big.png", png(256, 256));
    Texture2D* big = cache()->addImage("big.png");
    ASSERT_NE(big, nullptr);
    // 256 * 256 pixels at 32 bits are 262144 bytes, which is 256 KB or 0.25 MB. The rc=1 states
    // that the cache holds the sole reference, so a leaked one would change the text.
    const std::string expected = "\"" + full + "\" rc=1 id=" + std::to_string(big->getName()) +
                                 " 256 x 256 @ 32 bpp => 256 KB\n"
                                 "TextureCache dumpDebugInfo: 1 textures, for 256 KB (0.25 MB)\n";
    EXPECT_EQ(cache()->getCachedTextureInfo(), expected);
}

// The loader thread.

TEST_F(TextureCacheTest, AsyncRequestsAreAnsweredInOrderWithOneSharedTexture)
{
    put("a.png", png(8, 8));
    // The observed cache is separate from the director's, so nothing loaded here is shared with
    // cache().
    ObservedTextureCache* loader = observedCache();
    std::vector<std::pair<int, Texture2D*>> answers;
    loader->addImageAsync(
        "a.png",
        [&](Texture2D* t) {
            answers.push_back({1, t});
        },
        "first");
    loader->addImageAsync(
        "a.png",
        [&](Texture2D* t) {
            answers.push_back({2, t});
        },
        "second");
    EXPECT_TRUE(loader->hasLoaderThread());
    // Both requests count although they name the same file: the first has not produced a texture
    // yet that the second could be answered with.
    EXPECT_EQ(loader->pendingRequests(), 2);
    // Both are decoded (the file is read twice), yet answered only on the main thread's next frame.
    ASSERT_TRUE(loader->waitForAnswers(2));
    EXPECT_TRUE(answers.empty());
    // The frame of the request starts the per-frame callback; the next one runs it.
    driver().step(2);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].first, 1);
    EXPECT_EQ(answers[1].first, 2);
    ASSERT_NE(answers[0].second, nullptr);
    // The second decoded image is not uploaded as another texture: by the time its turn comes, the
    // first answer has put one into the cache.
    EXPECT_EQ(answers[0].second, answers[1].second);
    EXPECT_EQ(loader->getTextureForKey("a.png"), answers[0].second);
    EXPECT_EQ(loader->pendingRequests(), 0);

    // The texture survives the frame: the cache holds it.
    driver().step();
    // The count is back to the cache's own reference, so the loading path left no extra one behind
    // that would keep the texture alive after removal.
    EXPECT_EQ(answers[0].second->getReferenceCount(), 1u);
    // A cached texture is answered at once.
    Texture2D* again = nullptr;
    loader->addImageAsyncWithPath("a.png", [&](Texture2D* t) { again = t; });
    // No frame is stepped in between, so the callback must have run inside the call.
    EXPECT_EQ(again, answers[0].second);
}

TEST_F(TextureCacheTest, AMissingFileIsAnsweredBeforeTheCallReturnsAndStartsNoThread)
{
    ObservedTextureCache* loader = observedCache();
    bool answered = false;
    // A value that no answer could have, so that the null expected below must have been written by
    // the callback and is not just the initial value.
    Texture2D* answer = reinterpret_cast<Texture2D*>(1);
    loader->addImageAsync(
        "nowhere.png",
        [&](Texture2D* t)
        {
            answered = true;
            answer = t;
        },
        "k");
    // Checked without a wait or a frame. No thread and no pending request mean that the file's
    // absence was noticed before anything was queued.
    EXPECT_TRUE(answered);
    EXPECT_EQ(answer, nullptr);
    EXPECT_FALSE(loader->hasLoaderThread());
    EXPECT_EQ(loader->pendingRequests(), 0);
}

TEST_F(TextureCacheTest, UnboundRequestsStillLoadAndCache)
{
    put("a.png", png(4, 4, 1));
    put("b.png", png(4, 4, 2));
    ObservedTextureCache* loader = observedCache();
    int calls = 0;
    loader->addImageAsync(
        "a.png", [&](Texture2D*) { ++calls; }, "scene");
    loader->addImageAsync(
        "b.png", [&](Texture2D*) { ++calls; }, "other");
    // Unbinding drops the callback stored under this key, not the request. Both files still get
    // loaded, and just the one under "other" is reported, which leaves calls at 1.
    loader->unbindImageAsync("scene");
    ASSERT_TRUE(loader->waitForAnswers(2));
    driver().step(2);
    EXPECT_EQ(calls, 1);
    EXPECT_NE(loader->getTextureForKey("a.png"), nullptr);

    loader->addImageAsync(
        "a.png", [&](Texture2D*) { ++calls; }, "scene");
    // The file is cached by now, so this request is answered at once, without the loader. That is
    // why the next wait asks for 3 answers and not 4.
    EXPECT_EQ(calls, 2);
    put("c.png", png(4, 4, 3));
    loader->addImageAsync(
        "c.png", [&](Texture2D*) { ++calls; }, "x");
    // The same as unbinding one key, but for all requests in flight: c.png is cached in the end
    // while the number of calls stays at 2.
    loader->unbindAllImageAsync();
    ASSERT_TRUE(loader->waitForAnswers(3));
    driver().step(2);
    EXPECT_EQ(calls, 2);
    EXPECT_NE(loader->getTextureForKey("c.png"), nullptr);
}

TEST_F(TextureCacheTest, ThePerFrameCallbackRunsOnlyWhileRequestsWait)
{
    put("a.png", png(4, 4, 1));
    put("b.png", png(4, 4, 2));
    ObservedTextureCache* loader = observedCache();
    Texture2D* first = nullptr;
    loader->addImageAsync(
        "a.png", [&](Texture2D* t) { first = t; }, "a");
    ASSERT_TRUE(loader->waitForAnswers(1));
    driver().step(2);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(loader->pendingRequests(), 0);
    // Idle frames between the two requests. The callback has to have been unscheduled by then, and
    // the second request below has to schedule it again or its answer would not arrive.
    driver().step(3);

    // Unscheduled after the last answer, scheduled again by the next request.
    Texture2D* second = nullptr;
    loader->addImageAsync(
        "b.png", [&](Texture2D* t) { second = t; }, "b");
    EXPECT_EQ(loader->pendingRequests(), 1);
    ASSERT_TRUE(loader->waitForAnswers(2));
    driver().step(2);
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(loader->pendingRequests(), 0);
}

TEST_F(TextureCacheTest, AsyncFailuresAnswerNullAndCacheNothing)
{
    put("broken.png", Bytes(64, 9));
    put("big.png", png(8, 8));
    Configuration::Overrides small;
    small.maxTextureSize = 4;
    Configuration::setOverrides(small);
    Configuration::getInstance()->gatherGPUInfo();

    ObservedTextureCache* loader = observedCache();
    std::vector<Texture2D*> answers;
    loader->addImageAsync(
        "broken.png", [&](Texture2D* t) { answers.push_back(t); }, "1");
    loader->addImageAsync(
        "big.png", [&](Texture2D* t) { answers.push_back(t); }, "2");
    // A failed decode counts as an answer too. If the loader dropped it silently, this wait would
    // run into its time limit and the request would stay pending.
    ASSERT_TRUE(loader->waitForAnswers(2));
    driver().step(2);
    EXPECT_EQ(answers, (std::vector<Texture2D*>{nullptr, nullptr}));
    EXPECT_EQ(loader->getTextureForKey("broken.png"), nullptr);
    EXPECT_EQ(loader->getTextureForKey("big.png"), nullptr);
}

TEST_F(TextureCacheTest, AsyncEtcFilesTakeTheirAlphaCompanions)
{
    put("with.pkm", test::pkm(8, 8, test::etc1Blocks(8, 8, 5)));
    put("with.pkm@alpha", test::pkm(8, 8, test::etc1Blocks(8, 8, 6)));
    put("broken.pkm", test::pkm(8, 8, test::etc1Blocks(8, 8, 5)));
    put("broken.pkm@alpha", Bytes(24, 3));
    ObservedTextureCache* loader = observedCache();
    Texture2D* with = nullptr;
    Texture2D* broken = nullptr;
    loader->addImageAsync(
        "with.pkm", [&](Texture2D* t) { with = t; }, "1");
    loader->addImageAsync(
        "broken.pkm", [&](Texture2D* t) { broken = t; }, "2");
    // Two answers for four files: a companion is loaded as part of its colour file's request and
    // does not report separately.
    ASSERT_TRUE(loader->waitForAnswers(2));
    driver().step(2);
    ASSERT_NE(with, nullptr);
    EXPECT_NE(with->getAlphaTexture(), nullptr);
    EXPECT_TRUE(with->hasPremultipliedAlpha());
    // A companion that cannot be decoded must not turn the whole request into a failure, so the
    // colour texture is still delivered.
    ASSERT_NE(broken, nullptr);
    EXPECT_EQ(broken->getAlphaTexture(), nullptr);
}

TEST_F(TextureCacheTest, RequestsPendingWhenTheDirectorEndsAreDroppedUnanswered)
{
    // The reset joins the loader (before the file layer it reads through goes) and drops the rest.
    for (int i = 0; i < 8; ++i)
    {
        put("f" + std::to_string(i) + ".png", png(64, 64, i));
    }
    int answers = 0;
    for (int i = 0; i < 8; ++i)
    {
        // Uses the director's own cache, since its end is what this test is about. Nothing waits
        // for the loader, so it may be at any of the eight files when the director goes.
        cache()->addImageAsync(
            "f" + std::to_string(i) + ".png", [&](Texture2D*) { ++answers; }, "k");
    }
    // No frame was stepped since the requests, so no callback could have run before this point,
    // and the teardown must not run them either. The lambdas refer to a local counter, which
    // outlives this call.
    test::destroyDirectorForTests();
    EXPECT_EQ(answers, 0);
}
} // namespace
} // namespace kite
