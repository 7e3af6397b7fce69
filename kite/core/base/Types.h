// Colour value types with their named constants and conversions, blend-function constants,
// and the plain vertex structs shared by sprites, labels, atlases and the draw node.
#pragma once

#include <cstdint>

#include "kite/core/math/Vec2.h"
#include "kite/core/math/Vec3.h"

namespace kite
{
struct Color4F;

struct Color3B
{
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;

    constexpr Color3B() = default;
    constexpr Color3B(uint8_t red, uint8_t green, uint8_t blue) : r(red), g(green), b(blue) {}

    // Truncating byte conversion (see Color4B::fromColor4F); alpha is dropped.
    static Color3B fromColor4F(const Color4F& color);

    constexpr bool equals(const Color3B& other) const { return r == other.r && g == other.g && b == other.b; }
    constexpr bool operator==(const Color3B& other) const { return equals(other); }
    constexpr bool operator!=(const Color3B& other) const { return !equals(other); }

    static const Color3B WHITE;
    static const Color3B YELLOW;
    static const Color3B GREEN;
    static const Color3B BLUE;
    static const Color3B RED;
    static const Color3B MAGENTA;
    static const Color3B BLACK;
    static const Color3B ORANGE;
    static const Color3B GRAY;
};

struct Color4B
{
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    uint8_t a = 0;

    constexpr Color4B() = default;
    constexpr Color4B(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha)
        : r(red), g(green), b(blue), a(alpha)
    {
    }

    static constexpr Color4B fromColor3B(const Color3B& color, uint8_t alpha)
    {
        return Color4B(color.r, color.g, color.b, alpha);
    }
    // Each channel times 255, truncated toward zero, low 8 bits kept: no clamping, no rounding,
    // so 0.999 gives 254 and values outside 0..1 wrap.
    static Color4B fromColor4F(const Color4F& color);

    constexpr bool notEquals(const Color4B& other) const
    {
        return r != other.r || g != other.g || b != other.b || a != other.a;
    }
    // True unless color, converted by fromColor4F, equals this colour.
    bool notEqualsColor4F(const Color4F& color) const;
    constexpr bool operator==(const Color4B& other) const { return !notEquals(other); }
    constexpr bool operator!=(const Color4B& other) const { return notEquals(other); }

    static const Color4B WHITE;
    static const Color4B YELLOW;
    static const Color4B GREEN;
    static const Color4B BLUE;
    static const Color4B RED;
    static const Color4B MAGENTA;
    static const Color4B BLACK;
    static const Color4B ORANGE;
    static const Color4B GRAY;
};

struct Color4F
{
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;

    constexpr Color4F() = default;
    constexpr Color4F(float red, float green, float blue, float alpha) : r(red), g(green), b(blue), a(alpha)
    {
    }

    // Each byte divided by 255 in single precision; alpha taken as given.
    static Color4F fromColor3B(const Color3B& color, float alpha);

    // True unless every channel equals exactly the byte channel divided by 255.
    bool notEqualsColor4B(const Color4B& color) const;
    constexpr bool operator==(const Color4F& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    constexpr bool operator!=(const Color4F& o) const { return !(*this == o); }

    static const Color4F WHITE;
    static const Color4F YELLOW;
    static const Color4F GREEN;
    static const Color4F BLUE;
    static const Color4F RED;
    static const Color4F MAGENTA;
    static const Color4F BLACK;
    static const Color4F ORANGE;
    static const Color4F GRAY;
};

// Constant-initialised, so they hold their values before any dynamic initialiser runs.
inline constexpr Color3B Color3B::WHITE{255, 255, 255};
inline constexpr Color3B Color3B::YELLOW{255, 255, 0};
inline constexpr Color3B Color3B::GREEN{0, 255, 0};
inline constexpr Color3B Color3B::BLUE{0, 0, 255};
inline constexpr Color3B Color3B::RED{255, 0, 0};
inline constexpr Color3B Color3B::MAGENTA{255, 0, 255};
inline constexpr Color3B Color3B::BLACK{0, 0, 0};
inline constexpr Color3B Color3B::ORANGE{255, 127, 0};
inline constexpr Color3B Color3B::GRAY{166, 166, 166};

inline constexpr Color4B Color4B::WHITE{255, 255, 255, 255};
inline constexpr Color4B Color4B::YELLOW{255, 255, 0, 255};
inline constexpr Color4B Color4B::GREEN{0, 255, 0, 255};
inline constexpr Color4B Color4B::BLUE{0, 0, 255, 255};
inline constexpr Color4B Color4B::RED{255, 0, 0, 255};
inline constexpr Color4B Color4B::MAGENTA{255, 0, 255, 255};
inline constexpr Color4B Color4B::BLACK{0, 0, 0, 255};
inline constexpr Color4B Color4B::ORANGE{255, 127, 0, 255};
inline constexpr Color4B Color4B::GRAY{166, 166, 166, 255};

inline constexpr Color4F Color4F::WHITE{1.0f, 1.0f, 1.0f, 1.0f};
inline constexpr Color4F Color4F::YELLOW{1.0f, 1.0f, 0.0f, 1.0f};
inline constexpr Color4F Color4F::GREEN{0.0f, 1.0f, 0.0f, 1.0f};
inline constexpr Color4F Color4F::BLUE{0.0f, 0.0f, 1.0f, 1.0f};
inline constexpr Color4F Color4F::RED{1.0f, 0.0f, 0.0f, 1.0f};
inline constexpr Color4F Color4F::MAGENTA{1.0f, 0.0f, 1.0f, 1.0f};
inline constexpr Color4F Color4F::BLACK{0.0f, 0.0f, 0.0f, 1.0f};
inline constexpr Color4F Color4F::ORANGE{1.0f, 0.5f, 0.0f, 1.0f};
inline constexpr Color4F Color4F::GRAY{0.65f, 0.65f, 0.65f, 1.0f};

// Source and destination factors of glBlendFunc. Plain GLenum values (unsigned int) so this header
// does not pull in the GL headers: GL_ZERO 0, GL_ONE 1, GL_SRC_ALPHA 0x0302, GL_ONE_MINUS_SRC_ALPHA 0x0303.
struct BlendFunc
{
    unsigned int src;
    unsigned int dst;

    constexpr bool operator==(const BlendFunc& o) const { return src == o.src && dst == o.dst; }
    constexpr bool operator!=(const BlendFunc& o) const { return !(*this == o); }
    constexpr bool operator<(const BlendFunc& o) const
    {
        return src < o.src || (src == o.src && dst < o.dst);
    }

    static const BlendFunc DISABLE;
    static const BlendFunc ALPHA_PREMULTIPLIED;
    static const BlendFunc ALPHA_NON_PREMULTIPLIED;
};

inline constexpr BlendFunc BlendFunc::DISABLE{1, 0};
inline constexpr BlendFunc BlendFunc::ALPHA_PREMULTIPLIED{1, 0x0303};
inline constexpr BlendFunc BlendFunc::ALPHA_NON_PREMULTIPLIED{0x0302, 0x0303};

// Texture coordinates.
struct Tex2F
{
    float u = 0.0f;
    float v = 0.0f;

    constexpr Tex2F() = default;
    constexpr Tex2F(float uu, float vv) : u(uu), v(vv) {}
};

// The draw node's vertex (20 bytes).
struct V2F_C4B_T2F
{
    Vec2 vertices;
    Color4B colors;
    Tex2F texCoords;
};

// The vertex of sprites, labels and atlases (24 bytes), uploaded to GL as is.
struct V3F_C4B_T2F
{
    Vec3 vertices;
    Color4B colors;
    Tex2F texCoords;
};

// A quad's corners in the order the index pattern 0, 1, 2, 3, 2, 1 draws them.
struct V3F_C4B_T2F_Quad
{
    V3F_C4B_T2F tl;
    V3F_C4B_T2F bl;
    V3F_C4B_T2F tr;
    V3F_C4B_T2F br;
};

static_assert(sizeof(V2F_C4B_T2F) == 20, "vertex layout is shared with GL attribute pointers");
static_assert(sizeof(V3F_C4B_T2F) == 24, "vertex layout is shared with GL attribute pointers");
static_assert(sizeof(V3F_C4B_T2F_Quad) == 96, "quads are packed back to back in vertex buffers");
} // namespace kite
