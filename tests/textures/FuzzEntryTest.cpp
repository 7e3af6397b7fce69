// The image fuzz entries over their seeds, every truncation of each seed and a sample of single-byte
// corruptions, so the ordinary suite runs the decoders on damaged input under the sanitizers.
#include "tests/fuzz/ImageFuzzTargets.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/DirectorDriver.h"
#include "tests/support/GLTestHarness.h"
#include "tests/support/ImageFixtures.h"

namespace kite
{
namespace
{
using Entry = std::function<int(const uint8_t*, size_t)>;

void runOverSeeds(const std::vector<test::Seed>& seeds, const Entry& entry)
{
    for (const test::Seed& seed : seeds)
    {
        ASSERT_FALSE(seed.second.empty()) << seed.first;
        const test::Bytes& bytes = seed.second;
        for (size_t length = 0; length <= bytes.size(); ++length)
        {
            // A copy of exactly this length, so reading past it is caught.
            const test::Bytes prefix(bytes.begin(), bytes.begin() + length);
            entry(prefix.data(), prefix.size());
        }
        for (size_t i = 0; i < bytes.size(); i += 5)
        {
            test::Bytes damaged = bytes;
            damaged[i] ^= 0xA5;
            entry(damaged.data(), damaged.size());
        }
    }
}

// The nine-patch parser asks the director for the content scale factor.
class FuzzEntryTest : public test::GLTest
{
protected:
    void TearDown() override
    {
        test::destroyDirectorForTests();
        test::GLTest::TearDown();
    }
};

TEST_F(FuzzEntryTest, ImageEntrySurvivesSeedsTruncationsAndCorruptions)
{
    // Every seed decodes whole.
    for (const test::Seed& seed : test::imageSeeds())
    {
        auto* image = new Image();
        EXPECT_TRUE(image->initWithImageData(seed.second.data(), static_cast<ssize_t>(seed.second.size())))
            << seed.first;
        image->release();
    }
    runOverSeeds(test::imageSeeds(), test::imageFuzzOneInput);
}

TEST_F(FuzzEntryTest, TgaEntrySurvivesSeedsTruncationsAndCorruptions)
{
    runOverSeeds(test::tgaSeeds(), test::tgaFuzzOneInput);
}

TEST_F(FuzzEntryTest, NinePatchEntrySurvivesSeedsTruncationsAndCorruptions)
{
    runOverSeeds(test::ninePatchSeeds(), test::ninePatchFuzzOneInput);
}
} // namespace
} // namespace kite
