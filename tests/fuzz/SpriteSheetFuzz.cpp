// libFuzzer target over the sprite-sheet loader (built and run by scripts/fuzz.sh). GL is stubbed:
// sprites need programs and a texture, not a GPU.
#include "bench/StubGL.h"
#include "kite/renderer/textures/Texture2D.h"
#include "tests/fuzz/SpriteSheetFuzzTarget.h"

#include <vector>

namespace
{
kite::Texture2D* s_texture = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kite::bench::installStubGL();
    // A 64 x 64 sheet texture: the size is what frames and polygons are measured against.
    const std::vector<unsigned char> pixels(64 * 64 * 4, 0xFF);
    s_texture = new kite::Texture2D();
    s_texture->initWithData(pixels.data(), static_cast<ssize_t>(pixels.size()), kite::PixelFormat::RGBA8888,
                            64, 64, kite::Size(64, 64));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return kite::test::spriteSheetFuzzOneInput(data, size, s_texture);
}
