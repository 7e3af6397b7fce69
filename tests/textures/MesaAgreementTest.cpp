// Our ETC1 and S3TC decoders against Mesa's on the same blocks (raw GL, tests only): ETC1 must match
// exactly; S3TC within a few levels, since the engine takes thirds as x 21 >> 6 and does not repeat
// the low bits of red and blue.
#include "kite/renderer/textures/ETC1Decoder.h"
#include "kite/renderer/textures/S3TCDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/GLTestHarness.h"
#include "tests/support/ImageFixtures.h"

namespace kite
{
namespace
{
// A multiple of 4, so the texture is a whole number of 4 x 4 blocks: 16 x 16 = 256 of them, 2048
// bytes at 8 bytes a block and 4096 at 16. The frame has the same side, so pixel i of the
// read-back and texel i of our decoders are the same point.
constexpr int kSide = 64;
constexpr GLenum kETC1 = 0x8D64;
constexpr GLenum kDXT1 = 0x83F1;
constexpr GLenum kDXT3 = 0x83F2;
constexpr GLenum kDXT5 = 0x83F3;

class MesaAgreementTest : public test::GLTest
{
protected:
    int frameWidth() const override { return kSide; }
    int frameHeight() const override { return kSide; }

    bool hasExtension(const char* name) const
    {
        // glGetString gives null when it fails, for instance with no current context; that counts
        // as the extension being absent, and the tests then skip.
        const char* all = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
        return all && std::string(all).find(name) != std::string::npos;
    }

    static GLuint compile(GLenum type, const char* source)
    {
        GLuint shader = glCreateShader(type);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        GLint ok = 0;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        // EXPECT rather than ASSERT, since a fatal assertion can't be used in a function that
        // returns a value. The shader is returned even after a failure, and the caller deletes it.
        EXPECT_TRUE(ok);
        return shader;
    }

    // Draws the compressed texture over the whole frame, texel for pixel, and reads it back with the
    // texture's first row at the top.
    test::RGBAImage decodeWithMesa(GLenum format, const std::vector<unsigned char>& blocks)
    {
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture);
        // The default minifying filter wants mipmaps; with level 0 alone the texture would be
        // incomplete and sample as black. Nearest also keeps neighbouring texels out of each
        // result.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        // GL rejects a size that is not exactly what the format and dimensions imply, so the block
        // vector must cover the whole 64 x 64 image. The check below reports such a rejection, or
        // an unsupported format.
        glCompressedTexImage2D(GL_TEXTURE_2D, 0, format, kSide, kSide, 0, static_cast<GLsizei>(blocks.size()),
                               blocks.data());
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

        const GLuint program = glCreateProgram();
        // v is flipped against y: the top of the frame, y = 1, gives v = 0, which is the texture's
        // first row, and y = -1 gives v = 1.
        const GLuint vs = compile(GL_VERTEX_SHADER,
                                  "attribute vec2 a_position; varying vec2 v_uv;\n"
                                  "void main() { v_uv = vec2(a_position.x + 1.0, 1.0 - a_position.y) * 0.5;\n"
                                  "gl_Position = vec4(a_position, 0.0, 1.0); }\n");
        const GLuint fs =
            compile(GL_FRAGMENT_SHADER, "precision highp float; uniform sampler2D u_texture;\n"
                                        "varying vec2 v_uv;\n"
                                        "void main() { gl_FragColor = texture2D(u_texture, v_uv); }\n");
        glAttachShader(program, vs);
        glAttachShader(program, fs);
        // Attribute locations take effect at link time, so this has to precede glLinkProgram; the
        // vertex setup below relies on location 0.
        glBindAttribLocation(program, 0, "a_position");
        glLinkProgram(program);
        glUseProgram(program);
        glUniform1i(glGetUniformLocation(program, "u_texture"), 0);

        static const GLfloat corners[] = {-1, -1, 1, -1, -1, 1, 1, 1};
        // With no buffer bound, the last argument of glVertexAttribPointer is a client memory
        // address; otherwise it would be taken as an offset into the buffer.
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        // Blending would mix texels with the frame's old contents according to their alpha, and
        // the comparison needs the decoded values untouched.
        glDisable(GL_BLEND);
        glViewport(0, 0, kSide, kSide);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, corners);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glDisableVertexAttribArray(0);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        test::RGBAImage frame = readFrame();

        // A program in use is only marked for deletion, so it is unbound first.
        glUseProgram(0);
        glDeleteProgram(program);
        glDeleteShader(vs);
        glDeleteShader(fs);
        glDeleteTextures(1, &texture);
        return frame;
    }
};

// Random blocks are mostly valid ETC1; differential blocks whose second base leaves 0..31 are not
// (ETC2 reads them as other modes), so their delta is turned back into range.
std::vector<unsigned char> validETC1Blocks()
{
    // Evaluated left to right: 64 / 4 x 64 / 4 = 256 blocks, times 8 bytes.
    std::vector<unsigned char> blocks = test::patternBytes(kSide / 4 * kSide / 4 * 8, 41);
    for (size_t b = 0; b < blocks.size(); b += 8)
    {
        // Bit 1 of byte 3 selects differential mode. When clear, each channel holds two
        // independent 4-bit bases, and any value is valid.
        if (!(blocks[b + 3] & 2))
        {
            continue;
        }
        for (int c = 0; c < 3; ++c)
        {
            // The top five bits are the base, the low three a signed delta. For 0x0E the base is 1
            // and the delta 6, meaning -2; the sum -1 is out of range, so the delta becomes 0 and
            // the byte 0x08.
            const int base = blocks[b + c] >> 3;
            int delta = blocks[b + c] & 7;
            const int signedDelta = delta >= 4 ? delta - 8 : delta;
            if (base + signedDelta < 0 || base + signedDelta > 31)
            {
                delta = 0;
            }
            blocks[b + c] = static_cast<unsigned char>((base << 3) | delta);
        }
    }
    return blocks;
}

TEST_F(MesaAgreementTest, ETC1MatchesExactly)
{
    if (!hasExtension("GL_OES_compressed_ETC1_RGB8_texture"))
    {
        GTEST_SKIP() << "this driver decodes no ETC1";
    }
    const std::vector<unsigned char> blocks = validETC1Blocks();
    const test::RGBAImage mesa = decodeWithMesa(kETC1, blocks);
    std::vector<unsigned char> ours(kSide * kSide * 3);
    // Three bytes a pixel and 192 a row, tightly packed; a result of 0 means success.
    ASSERT_EQ(decodeETC1Image(blocks.data(), ours.data(), kSide, kSide, 3, kSide * 3), 0);

    int differing = 0;
    for (int i = 0; i < kSide * kSide; ++i)
    {
        for (int c = 0; c < 3; ++c)
        {
            // Our pixels are three bytes wide and Mesa's four, hence the two strides; Mesa's alpha
            // is not compared. The break counts a pixel once however many channels differ.
            if (ours[i * 3 + c] != mesa.pixels[i * 4 + c])
            {
                ++differing;
                break;
            }
        }
    }
    EXPECT_EQ(differing, 0);
}

TEST_F(MesaAgreementTest, S3TCAgreesWithinTheEnginesRounding)
{
    if (!hasExtension("GL_EXT_texture_compression_s3tc"))
    {
        GTEST_SKIP() << "this driver decodes no S3TC";
    }
    const struct
    {
        GLenum format;
        S3TCDecodeFlag flag;
        size_t blockBytes;
    } variants[] = {{kDXT1, S3TCDecodeFlag::DXT1, 8},
                    {kDXT3, S3TCDecodeFlag::DXT3, 16},
                    {kDXT5, S3TCDecodeFlag::DXT5, 16}};
    for (const auto& v : variants)
    {
        std::vector<unsigned char> blocks = test::patternBytes(kSide / 4 * kSide / 4 * v.blockBytes, 43);
        if (v.flag == S3TCDecodeFlag::DXT5)
        {
            // Equal alpha end points are the one place the engine's rule (eight values) departs from
            // the format's (six values, then 0 and 255); keep them apart.
            for (size_t b = 0; b < blocks.size(); b += 16)
            {
                if (blocks[b] == blocks[b + 1])
                {
                    // Flipping the lowest bit always makes the two differ, by one: 77, 77 becomes
                    // 77, 76, and 76, 76 becomes 76, 77. Both orders of end points therefore
                    // remain possible.
                    blocks[b + 1] ^= 1;
                }
            }
        }
        const test::RGBAImage mesa = decodeWithMesa(v.format, blocks);
        std::vector<unsigned char> ours(kSide * kSide * 4);
        decodeS3TCImage(blocks.data(), ours.data(), kSide, kSide, v.flag);
        int worst = 0;
        for (size_t i = 0; i < ours.size(); ++i)
        {
            worst = std::max(worst, std::abs(static_cast<int>(ours[i]) - static_cast<int>(mesa.pixels[i])));
        }
        // Without repeated low bits a full 5-bit channel widens to 248 instead of 255, and a third
        // of 255 comes out as 255 x 21 >> 6 = 83 instead of 85. The bound leaves room for both
        // effects, and applies to alpha as well.
        EXPECT_LE(worst, 12) << "variant " << static_cast<int>(v.flag);
    }
}
} // namespace
} // namespace kite
