// The GLSL ES 1.00 texts of the 35 built-in programs. Only the vertex stage reads the "KT_" matrix
// and time uniforms: the prelude gives them highp there and mediump in fragments, and a uniform
// read in both stages with different precision does not link.
#include "kite/renderer/Shaders.h"

#include <initializer_list>
#include <string>
#include <string_view>

namespace kite::shaders
{
namespace
{
// Texts made of several pieces are joined from pieces that start with a newline and end at the end
// of their last line; the last piece of a text closes it with a newline, as every text here ends.
std::string join(std::initializer_list<std::string_view> pieces)
{
    // Nothing is put between the pieces, so a short piece such as KT_PMatrix lands in the middle
    // of a GLSL line and the larger pieces must bring their own line breaks.
    std::string text;
    for (std::string_view piece : pieces)
    {
        // The characters are copied here because a piece may be a view of a temporary, such as the
        // string litVertEnd returns, which dies at the end of the caller's return statement.
        text += piece;
    }
    return text;
}

// ---- shared vertex stages ---------------------------------------------------------------------

// ---- shared vertex stages ---------------------------------------------------------------------

// Vertices the renderer has already moved into world space need only the projection, so the
// matrix is either "KT_MVPMatrix" or "KT_PMatrix".
std::string positionTextureColorVert(std::string_view matrix)
{
    // Passing "KT_PMatrix" yields the line gl_Position = KT_PMatrix * a_position; and changes
    // nothing else. Fragment stages paired with this text must use the same varying names,
    // v_fragmentColor and v_texCoord, or the program does not link.
    return join({R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;
attribute vec4 a_color;
varying vec4 v_fragmentColor;
varying vec2 v_texCoord;
void main()
{
    gl_Position = )",
                 matrix, R"( * a_position;
    v_fragmentColor = a_color;
    v_texCoord = a_texCoord;
}
)"});
}

// The untextured counterpart of positionTextureColorVert, with the same choice of matrix. It
// writes only v_fragmentColor, so it cannot be paired with a fragment stage that reads v_texCoord.
std::string positionColorVert(std::string_view matrix)
{
    return join({R"(
attribute vec4 a_position;
attribute vec4 a_color;
varying vec4 v_fragmentColor;
void main()
{
    gl_Position = )",
                 matrix, R"( * a_position;
    v_fragmentColor = a_color;
}
)"});
}

// The x of the texture coordinate carries the point size in pixels and y is ignored. Colour leaves
// premultiplied: a_color (1, 0.5, 0, 0.5) with u_alpha 0.5 becomes (0.25, 0.125, 0, 0.25), so the
// blend function has to expect premultiplied colour.
const char* const kPositionColorTexAsPointsizeVert = R"(
attribute vec4 a_position;
attribute vec4 a_color;
attribute vec2 a_texCoord;
uniform float u_alpha;
varying vec4 v_fragmentColor;
void main()
{
    gl_Position = KT_MVPMatrix * a_position;
    gl_PointSize = a_texCoord.x;
    v_fragmentColor = vec4(a_color.rgb * a_color.a * u_alpha, a_color.a * u_alpha);
}
)";

// There is no colour attribute here, so a tint can only come from a uniform in the fragment stage.
// sourceForType builds it with the full matrix, positionTextureNoMVP with the projection alone.
std::string positionTextureVert(std::string_view matrix)
{
    return join({R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;
varying vec2 v_texCoord;
void main()
{
    gl_Position = )",
                 matrix, R"( * a_position;
    v_texCoord = a_texCoord;
}
)"});
}

// One colour serves the whole draw call. It still travels through v_fragmentColor so that
// kPositionColorFrag can be shared with the stages that colour each vertex. The point size matters
// only when points are drawn.
const char* const kPositionUColorVert = R"(
attribute vec4 a_position;
uniform vec4 u_color;
uniform float u_pointSize;
varying vec4 v_fragmentColor;
void main()
{
    gl_Position = KT_MVPMatrix * a_position;
    gl_PointSize = u_pointSize;
    v_fragmentColor = u_color;
}
)";

// The draw node feeds its texture coordinate to location 2 under this name.
const char* const kPositionLengthTextureColorVert = R"(
attribute vec4 a_position;
attribute vec2 a_texcoord;
attribute vec4 a_color;
uniform float u_alpha;
varying vec4 v_color;
varying vec2 v_texcoord;
void main()
{
    v_color = vec4(a_color.rgb * a_color.a * u_alpha, a_color.a * u_alpha);
    v_texcoord = a_texcoord;
    gl_Position = KT_MVPMatrix * a_position;
}
)";

// The vertical texture coordinate is flipped, 0.25 becoming 0.75, so the 3D fragment stages must
// sample with TextureCoordOut as it arrives and not flip again.
const char* const k3DPositionTextureVert = R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;
varying vec2 TextureCoordOut;
void main()
{
    gl_Position = KT_MVPMatrix * a_position;
    TextureCoordOut = vec2(a_texCoord.x, 1.0 - a_texCoord.y);
}
)";

// ---- skinning: up to four joints a vertex, each joint a 3x4 matrix in three palette rows ------

constexpr std::string_view kSkinningInputs = R"(
const int SKINNING_JOINT_COUNT = 60;
attribute vec3 a_position;
attribute vec4 a_blendWeight;
attribute vec4 a_blendIndex;
attribute vec2 a_texCoord;)";

// Blends the weighted joints into row0..row2 and leaves the unskinned vertex in `position`.
constexpr std::string_view kSkinningBlend = R"(
    vec4 row0 = vec4(0.0);
    vec4 row1 = vec4(0.0);
    vec4 row2 = vec4(0.0);
    for (int i = 0; i < 4; ++i)
    {
        float weight = a_blendWeight[i];
        if (weight > 0.0)
        {
            int index = int(a_blendIndex[i]) * 3;
            row0 += u_matrixPalette[index] * weight;
            row1 += u_matrixPalette[index + 1] * weight;
            row2 += u_matrixPalette[index + 2] * weight;
        }
    }
    vec4 position = vec4(a_position, 1.0);)";

// Joint 5 takes palette rows 15, 16 and 17, so 60 joints need 180 vec4 uniforms. The weights are
// not normalised: they should add up to 1, since a sum of 0.5 over identity joints halves the
// position, and a vertex with no positive weight collapses to the origin.
std::string skinPositionTextureVert()
{
    // kSkinningInputs has to come first because it declares SKINNING_JOINT_COUNT, which sizes the
    // palette. The palette in turn must stand before getPosition(), whose body the blend piece
    // fills in. The result's w is set to 1.0 because a 3x4 joint matrix has no fourth row to
    // compute it.
    return join({kSkinningInputs, R"(
uniform vec4 u_matrixPalette[SKINNING_JOINT_COUNT * 3];
varying vec2 TextureCoordOut;
vec4 getPosition()
{)",
                 kSkinningBlend, R"(
    return vec4(dot(position, row0), dot(position, row1), dot(position, row2), 1.0);
}
void main()
{
    gl_Position = KT_MVPMatrix * getPosition();
    TextureCoordOut = vec2(a_texCoord.x, 1.0 - a_texCoord.y);
}
)"});
}

// ---- lit 3D stages (MAX_*_LIGHT_NUM come from the light macros) --------------------------------

// Opens every lit vertex stage, right after the light macros; like a whole text, it ends with a
// newline.
constexpr std::string_view kLightVertCommon = R"(#if (MAX_POINT_LIGHT_NUM > 0)
uniform vec3 u_PointLightSourcePosition[MAX_POINT_LIGHT_NUM];
varying vec3 v_vertexToPointLightDirection[MAX_POINT_LIGHT_NUM];
#endif
#if (MAX_SPOT_LIGHT_NUM > 0)
uniform vec3 u_SpotLightSourcePosition[MAX_SPOT_LIGHT_NUM];
varying vec3 v_vertexToSpotLightDirection[MAX_SPOT_LIGHT_NUM];
#endif
varying vec3 v_normal;
varying vec2 TextureCoordOut;
void passLights(vec4 eyePosition)
{
#if (MAX_POINT_LIGHT_NUM > 0)
    for (int i = 0; i < MAX_POINT_LIGHT_NUM; ++i)
        v_vertexToPointLightDirection[i] = u_PointLightSourcePosition[i] - eyePosition.xyz;
#endif
#if (MAX_SPOT_LIGHT_NUM > 0)
    for (int i = 0; i < MAX_SPOT_LIGHT_NUM; ++i)
        v_vertexToSpotLightDirection[i] = u_SpotLightSourcePosition[i] - eyePosition.xyz;
#endif
}
)";

// The macro must be set alike for both stages: the lit fragment code reads v_tangent and
// v_binormal under the same #ifdef, and would not link against a vertex stage that lacks them. The
// text ends without a newline because the piece after it starts with one.
constexpr std::string_view kNormalMappingInputs = R"(
#ifdef USE_NORMAL_MAPPING
attribute vec3 a_tangent;
attribute vec3 a_binormal;
varying vec3 v_tangent;
varying vec3 v_binormal;
#endif)";

// Closes a lit vertex stage's main(): the light directions and the normal go out in eye space,
// from the object-space position and normal the stage has worked out.
std::string litVertEnd(std::string_view position, std::string_view normal)
{
    // `position` must name a vec4 and `normal` a vec3, as they are pasted in as factors of a
    // matrix product. The eye position is worked out separately because passLights subtracts it
    // from the light positions, which therefore have to be in eye space too. The piece closes
    // main(), so no further statements can follow it.
    return join({R"(
    vec4 eyePosition = KT_MVMatrix * )",
                 position, R"(;
    passLights(eyePosition);
    v_normal = KT_NormalMatrix * )",
                 normal, R"(;
#ifdef USE_NORMAL_MAPPING
    v_tangent = KT_NormalMatrix * a_tangent;
    v_binormal = KT_NormalMatrix * a_binormal;
#endif
    TextureCoordOut = vec2(a_texCoord.x, 1.0 - a_texCoord.y);
    gl_Position = KT_PMatrix * eyePosition;
}
)"});
}

// For meshes without joints: the attributes go to litVertEnd as they are. a_texCoord has to be
// declared here because litVertEnd reads it; the skinned variant gets it from kSkinningInputs.
std::string positionNormalTextureVert()
{
    // kLightVertCommon leads because it defines passLights(), which GLSL needs to see before
    // main() calls it. Its array sizes need the MAX_*_LIGHT_NUM macros ahead of this text.
    return join({kLightVertCommon, R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;
attribute vec3 a_normal;)",
                 kNormalMappingInputs, R"(
void main()
{)",
                 litVertEnd("a_position", "a_normal")});
}

// The blend is pasted straight into main() instead of a helper function, so that the same row0 to
// row2 can transform both the position and the normal.
std::string skinPositionNormalTextureVert()
{
    // The normal gets w = 0 so that a joint's translation does not touch it. With row0 = (1, 0, 0,
    // 5), position (2, 0, 0, 1) moves to x = 7 while normal (1, 0, 0, 0) keeps x = 1. Any scaling
    // left in the normal is removed by the normalize in the fragment stage.
    return join({kLightVertCommon, kSkinningInputs, R"(
attribute vec3 a_normal;)",
                 kNormalMappingInputs, R"(
uniform vec4 u_matrixPalette[SKINNING_JOINT_COUNT * 3];
void main()
{)",
                 kSkinningBlend, R"(
    vec4 skinned = vec4(dot(position, row0), dot(position, row1), dot(position, row2), 1.0);
    vec4 normal = vec4(a_normal, 0.0);
    vec3 skinnedNormal = vec3(dot(normal, row0), dot(normal, row1), dot(normal, row2));)",
                 litVertEnd("skinned", "skinnedNormal")});
}

// The lighting code of the lit fragment stages; like a whole text, it ends with a newline.
constexpr std::string_view kLightFragCommon = R"(
#if (MAX_DIRECTIONAL_LIGHT_NUM > 0)
uniform vec3 u_DirLightSourceColor[MAX_DIRECTIONAL_LIGHT_NUM];
uniform vec3 u_DirLightSourceDirection[MAX_DIRECTIONAL_LIGHT_NUM];
#endif
#if (MAX_POINT_LIGHT_NUM > 0)
uniform vec3 u_PointLightSourceColor[MAX_POINT_LIGHT_NUM];
uniform float u_PointLightSourceRangeInverse[MAX_POINT_LIGHT_NUM];
varying vec3 v_vertexToPointLightDirection[MAX_POINT_LIGHT_NUM];
#endif
#if (MAX_SPOT_LIGHT_NUM > 0)
uniform vec3 u_SpotLightSourceColor[MAX_SPOT_LIGHT_NUM];
uniform vec3 u_SpotLightSourceDirection[MAX_SPOT_LIGHT_NUM];
uniform float u_SpotLightSourceInnerAngleCos[MAX_SPOT_LIGHT_NUM];
uniform float u_SpotLightSourceOuterAngleCos[MAX_SPOT_LIGHT_NUM];
uniform float u_SpotLightSourceRangeInverse[MAX_SPOT_LIGHT_NUM];
varying vec3 v_vertexToSpotLightDirection[MAX_SPOT_LIGHT_NUM];
#endif
uniform vec3 u_AmbientLightSourceColor;
uniform vec4 u_color;
varying vec3 v_normal;
varying vec2 TextureCoordOut;
#ifdef USE_NORMAL_MAPPING
uniform sampler2D u_normalTex;
varying vec3 v_tangent;
varying vec3 v_binormal;
#endif
vec3 lambert(vec3 normal, vec3 toLight, vec3 color, float attenuation)
{
    return color * max(dot(normal, toLight), 0.0) * attenuation;
}
vec3 litColor()
{
#ifdef USE_NORMAL_MAPPING
    vec3 mapped = texture2D(u_normalTex, TextureCoordOut).xyz * 2.0 - 1.0;
    vec3 normal = normalize(mat3(normalize(v_tangent), normalize(v_binormal), normalize(v_normal)) * mapped);
#else
    vec3 normal = normalize(v_normal);
#endif
    vec3 light = u_AmbientLightSourceColor;
#if (MAX_DIRECTIONAL_LIGHT_NUM > 0)
    for (int i = 0; i < MAX_DIRECTIONAL_LIGHT_NUM; ++i)
        light += lambert(normal, -normalize(u_DirLightSourceDirection[i]), u_DirLightSourceColor[i], 1.0);
#endif
#if (MAX_POINT_LIGHT_NUM > 0)
    for (int i = 0; i < MAX_POINT_LIGHT_NUM; ++i)
    {
        vec3 d = v_vertexToPointLightDirection[i] * u_PointLightSourceRangeInverse[i];
        float attenuation = clamp(1.0 - dot(d, d), 0.0, 1.0);
        light += lambert(normal, normalize(v_vertexToPointLightDirection[i]), u_PointLightSourceColor[i], attenuation);
    }
#endif
#if (MAX_SPOT_LIGHT_NUM > 0)
    for (int i = 0; i < MAX_SPOT_LIGHT_NUM; ++i)
    {
        vec3 d = v_vertexToSpotLightDirection[i] * u_SpotLightSourceRangeInverse[i];
        float attenuation = clamp(1.0 - dot(d, d), 0.0, 1.0);
        vec3 toLight = normalize(v_vertexToSpotLightDirection[i]);
        float spotCos = dot(toLight, -normalize(u_SpotLightSourceDirection[i]));
        attenuation *= smoothstep(u_SpotLightSourceOuterAngleCos[i], u_SpotLightSourceInnerAngleCos[i], spotCos);
        light += lambert(normal, toLight, u_SpotLightSourceColor[i], attenuation);
    }
#endif
    return light;
}
)";

// `surface` is the unlit colour: the material colour, or the texture tinted by it.
std::string litFrag(std::string_view surface)
{
    // litColor() adds the ambient light and every light's share without a clamp, and the 1.0 keeps
    // the surface's own alpha. Point and spot lights fade as 1 - (distance / range) squared: 0.75
    // at half the range, 0 from the full range on. A spot's inner cosine must be greater than its
    // outer one, because smoothstep is undefined otherwise.
    return join({kLightFragCommon, R"(
void main()
{
    gl_FragColor = )",
                 surface, R"( * vec4(litColor(), 1.0);
}
)"});
}

// Only the projection is applied, so the particle vertices must arrive already transformed by
// everything that comes before it. ColorOut and TextureCoordOut are both written, though the
// untextured particle fragment stage reads only the colour.
const char* const k3DParticleVert = R"(
attribute vec4 a_position;
attribute vec4 a_color;
attribute vec2 a_texCoord;
varying vec2 TextureCoordOut;
varying vec4 ColorOut;
void main()
{
    ColorOut = a_color;
    TextureCoordOut = vec2(a_texCoord.x, 1.0 - a_texCoord.y);
    gl_Position = KT_PMatrix * a_position;
}
)";

// Writing w into z makes the depth after the perspective divide exactly 1.0, the far plane, so the
// sky lies behind all nearer geometry. Against a depth buffer cleared to 1.0 it passes with
// GL_LEQUAL but not with GL_LESS. The cube map direction is the unrotated position, which ties the
// picture to the box and not to the camera.
const char* const k3DSkyboxVert = R"(
uniform mat4 u_cameraRot;
attribute vec3 a_position;
varying vec3 v_reflect;
void main()
{
    vec4 position = u_cameraRot * vec4(a_position, 1.0);
    v_reflect = a_position;
    gl_Position = position.xyww;
}
)";

// The normal is passed on without a normal matrix, so u_lightDir in the fragment stage has to be
// given in the terrain's own object space.
const char* const k3DTerrainVert = R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;
attribute vec3 a_normal;
varying vec2 v_texCoord;
varying vec3 v_normal;
void main()
{
    gl_Position = KT_MVPMatrix * a_position;
    v_texCoord = a_texCoord;
    v_normal = a_normal;
}
)";

// No matrix is applied: x and y are clip coordinates, -1 to 1 across the viewport. `depth` is on
// the same scale, so with the default depth range 1.0 writes a depth of 1.0 and 0.0 writes 0.5.
const char* const kCameraClearVert = R"(
uniform float depth;
attribute vec4 a_position;
attribute vec4 a_color;
varying vec4 v_color;
void main()
{
    gl_Position = vec4(a_position.xy, depth, 1.0);
    v_color = a_color;
}
)";

// The untransformed position goes to the fragment stage, so the gradient's centre and radius are
// in the layer's own coordinates and the circle moves and scales with the node.
const char* const kLayerRadialGradientVert = R"(
attribute vec4 a_position;
varying vec4 v_position;
void main()
{
    gl_Position = KT_MVPMatrix * a_position;
    v_position = a_position;
}
)";

// ---- fragment stages ------------------------------------------------------------------------

const char* const kPositionTextureColorFrag = R"(
varying vec4 v_fragmentColor;
varying vec2 v_texCoord;
void main()
{
    gl_FragColor = v_fragmentColor * texture2D(KT_Texture0, v_texCoord);
}
)";

// The test uses the texel's alpha before the tint, so fading a node through its vertex colour does
// not change which pixels are cut. A texel exactly at the threshold is dropped: with 0.5, alpha
// 0.5 is discarded and 0.6 is kept.
const char* const kPositionTextureColorAlphaTestFrag = R"(
varying vec4 v_fragmentColor;
varying vec2 v_texCoord;
uniform float KT_alpha_value;
void main()
{
    vec4 texColor = texture2D(KT_Texture0, v_texCoord);
    if (texColor.a <= KT_alpha_value)
        discard;
    gl_FragColor = texColor * v_fragmentColor;
}
)";

// Serves programs 4, 5, 6 and 10. The colour is written as it comes, so whether the output is
// premultiplied is decided by the vertex stage.
const char* const kPositionColorFrag = R"(
varying vec4 v_fragmentColor;
void main()
{
    gl_FragColor = v_fragmentColor;
}
)";

// Gives the same result as kPositionTextureColorFrag when every vertex is opaque white, since
// multiplying by (1, 1, 1, 1) changes nothing, but saves the colour varying and the
// multiplication.
const char* const kPositionTextureFrag = R"(
varying vec2 v_texCoord;
void main()
{
    gl_FragColor = texture2D(KT_Texture0, v_texCoord);
}
)";

// The tint is a uniform, so quads of different colours cannot share one draw call with this stage.
const char* const kPositionTextureUColorFrag = R"(
uniform vec4 u_color;
varying vec2 v_texCoord;
void main()
{
    gl_FragColor = texture2D(KT_Texture0, v_texCoord) * u_color;
}
)";

// Only the texture's alpha is used; its colour channels are ignored. Vertex alpha 0.5 over texel
// alpha 0.5 gives 0.25, and the rgb is not scaled by that alpha.
const char* const kPositionTextureA8ColorFrag = R"(
varying vec4 v_fragmentColor;
varying vec2 v_texCoord;
void main()
{
    gl_FragColor = vec4(v_fragmentColor.rgb, v_fragmentColor.a * texture2D(KT_Texture0, v_texCoord).a);
}
)";

// The texture coordinate is a position relative to a unit circle: (0.6, 0.6), of length about
// 0.85, keeps its colour, while (1, 1) comes out as zero in all four channels. Shapes that need no
// rounding can use (0, 0) at every vertex. Fragments outside the circle are not discarded, so they
// still reach depth and stencil.
const char* const kPositionLengthTextureColorFrag = R"(
varying vec4 v_color;
varying vec2 v_texcoord;
void main()
{
    gl_FragColor = v_color * step(0.0, 1.0 - length(v_texcoord));
}
)";

// The texture's alpha is a distance with the glyph's edge at 0.5, and the narrow smoothstep band
// smooths that edge: 0.46 gives 0, 0.5 gives 0.5 and 0.54 gives 1.
const char* const kLabelDFNormalFrag = R"(
varying vec4 v_fragmentColor;
varying vec2 v_texCoord;
uniform vec4 u_textColor;
void main()
{
    float dist = texture2D(KT_Texture0, v_texCoord).a;
    float alpha = smoothstep(0.46, 0.54, dist) * u_textColor.a;
    gl_FragColor = v_fragmentColor * vec4(u_textColor.rgb, alpha);
}
)";

// The square root stretches the glow outwards: it starts at dist 0.25, well outside the glyph's
// edge at 0.5. At dist 0.36 alpha is 0 and glow about 0.10, so only the effect colour shows.
// Taking the larger of the two keeps the glow from thinning the glyph itself.
const char* const kLabelDFGlowFrag = R"(
varying vec4 v_fragmentColor;
varying vec2 v_texCoord;
uniform vec4 u_effectColor;
uniform vec4 u_textColor;
void main()
{
    float dist = texture2D(KT_Texture0, v_texCoord).a;
    float alpha = smoothstep(0.46, 0.54, dist);
    float glow = smoothstep(0.5, 1.0, sqrt(dist));
    vec4 color = u_effectColor * (1.0 - alpha) + u_textColor * alpha;
    gl_FragColor = v_fragmentColor * vec4(color.rgb, max(alpha, glow) * color.a);
}
)";

// Ends main() with the grey of the colour in `c`, its alpha kept.
constexpr std::string_view kGreyscaleEnd = R"(
    float grey = dot(c.rgb, vec3(0.2126, 0.7152, 0.0722));
    gl_FragColor = vec4(grey, grey, grey, c.a);
}
)";

// The colour variable has to be called `c`, the name kGreyscaleEnd reads, and that piece also
// closes main(). The tint is applied before the grey is taken, so a pure red tint on a white texel
// gives a grey of 0.2126. The weights add up to 1, so white stays white.
std::string uiGrayScaleFrag()
{
    return join({R"(
varying vec4 v_fragmentColor;
varying vec2 v_texCoord;
void main()
{
    vec4 c = v_fragmentColor * texture2D(KT_Texture0, v_texCoord);)",
                 kGreyscaleEnd});
}

// The glyph's coverage is the texture's alpha. It multiplies with the text and vertex alphas, so
// each can fade the label on its own.
const char* const kLabelNormalFrag = R"(
varying vec4 v_fragmentColor;
varying vec2 v_texCoord;
uniform vec4 u_textColor;
void main()
{
    gl_FragColor = v_fragmentColor * vec4(u_textColor.rgb, u_textColor.a * texture2D(KT_Texture0, v_texCoord).a);
}
)";

// The texture must hold the glyph in alpha and the outlined shape in red. Type 0 draws the glyph
// and type 1 the outline with the glyph cut out, so the two passes complement each other on soft
// edges: with fontAlpha 0.25 and outlineAlpha 1, they cover 0.25 and 0.75. Any other value draws
// the whole outlined shape, including the area under the glyph.
const char* const kLabelOutlineFrag = R"(
varying vec4 v_fragmentColor;
varying vec2 v_texCoord;
uniform vec4 u_effectColor;
uniform vec4 u_textColor;
uniform int u_effectType;
void main()
{
    vec4 texel = texture2D(KT_Texture0, v_texCoord);
    float fontAlpha = texel.a;
    float outlineAlpha = texel.r;
    if (u_effectType == 0)
        gl_FragColor = v_fragmentColor * vec4(u_textColor.rgb, u_textColor.a * fontAlpha);
    else if (u_effectType == 1)
        gl_FragColor = v_fragmentColor * vec4(u_effectColor.rgb, u_effectColor.a * outlineAlpha * (1.0 - fontAlpha));
    else
        gl_FragColor = v_fragmentColor * vec4(u_effectColor.rgb, u_effectColor.a * outlineAlpha);
}
)";

// TextureCoordOut is declared to mirror k3DPositionTextureVert but is not read, so the mesh needs
// no texture bound for this program.
const char* const k3DColorFrag = R"(
uniform vec4 u_color;
varying vec2 TextureCoordOut;
void main()
{
    gl_FragColor = u_color;
}
)";

// Shared by the static and the skinned unlit programs, 18 and 19, which is why both vertex stages
// write the same varying.
const char* const k3DColorTexFrag = R"(
uniform vec4 u_color;
varying vec2 TextureCoordOut;
void main()
{
    gl_FragColor = texture2D(KT_Texture0, TextureCoordOut) * u_color;
}
)";

// ColorOut varies with each particle's vertices, while u_color applies to the whole draw and can
// fade the system without touching the vertex data.
const char* const k3DParticleTexFrag = R"(
uniform vec4 u_color;
varying vec2 TextureCoordOut;
varying vec4 ColorOut;
void main()
{
    gl_FragColor = texture2D(KT_Texture0, TextureCoordOut) * ColorOut * u_color;
}
)";

const char* const k3DParticleColorFrag = R"(
uniform vec4 u_color;
varying vec4 ColorOut;
void main()
{
    gl_FragColor = ColorOut * u_color;
}
)";

// The direction needs no normalize: a cube map lookup depends only on the ratios of the
// components, so (2, 0, 0) and (1, 0, 0) read the same texel.
const char* const k3DSkyboxFrag = R"(
uniform samplerCube u_Env;
uniform vec4 u_color;
varying vec3 v_reflect;
void main()
{
    gl_FragColor = textureCube(u_Env, v_reflect) * u_color;
}
)";

// u_lightDir points from the light towards the ground and is negated for the dot product. A light
// map, when present, replaces that term and is not multiplied with it. The alpha map's four
// channels weight the four detail textures and should add up to 1 to keep the brightness. A detail
// size of 32 tiles its texture 32 times over the terrain, which needs repeat wrapping.
const char* const k3DTerrainFrag = R"(
uniform vec3 u_lightDir;
uniform int u_has_alpha;
uniform int u_has_light_map;
uniform sampler2D u_alphaMap;
uniform sampler2D u_texture0;
uniform sampler2D u_texture1;
uniform sampler2D u_texture2;
uniform sampler2D u_texture3;
uniform sampler2D u_lightMap;
uniform float u_detailSize[4];
varying vec2 v_texCoord;
varying vec3 v_normal;
void main()
{
    vec3 light = normalize(-u_lightDir);
    float lightFactor = u_has_light_map <= 0 ? max(dot(normalize(v_normal), light), 0.0)
                                             : texture2D(u_lightMap, v_texCoord).r;
    if (u_has_alpha <= 0)
    {
        gl_FragColor = texture2D(u_texture0, v_texCoord) * lightFactor;
    }
    else
    {
        vec4 blend = texture2D(u_alphaMap, v_texCoord);
        vec4 color = texture2D(u_texture0, v_texCoord * u_detailSize[0]) * blend.r
                   + texture2D(u_texture1, v_texCoord * u_detailSize[1]) * blend.g
                   + texture2D(u_texture2, v_texCoord * u_detailSize[2]) * blend.b
                   + texture2D(u_texture3, v_texCoord * u_detailSize[3]) * blend.a;
        gl_FragColor = vec4(color.rgb * lightFactor, 1.0);
    }
}
)";

const char* const kCameraClearFrag = R"(
varying vec4 v_color;
void main()
{
    gl_FragColor = v_color;
}
)";

// Separate alpha: colour from the first texture, alpha from the red channel of the second; main()
// goes on from the premultiplied texel in texColor.
constexpr std::string_view kSeparateAlphaStart = R"(
varying vec4 v_fragmentColor;
varying vec2 v_texCoord;
void main()
{
    vec4 texColor = vec4(texture2D(KT_Texture0, v_texCoord).rgb, texture2D(KT_Texture1, v_texCoord).r);
    texColor.rgb *= texColor.a;)";

// The texel is already premultiplied when the tint is applied: red 0.8 with a separate alpha of
// 0.5 arrives as 0.4. The vertex colour therefore has to be premultiplied as well when it is
// translucent.
std::string separateAlphaColorFrag()
{
    return join({kSeparateAlphaStart, R"(
    gl_FragColor = v_fragmentColor * texColor;
}
)"});
}

// The weighted sum is linear, so the grey of a premultiplied colour is itself premultiplied: white
// at alpha 0.5 gives grey 0.5 with alpha 0.5. The name `c` is the one kGreyscaleEnd reads.
std::string separateAlphaGrayFrag()
{
    return join({kSeparateAlphaStart, R"(
    vec4 c = v_fragmentColor * texColor;)",
                 kGreyscaleEnd});
}

// u_expand is the share of the radius filled with the plain start colour. With radius 100 and
// expand 0.2, a point 60 away has d = 0.6 and mixes (0.6 - 0.2) / 0.8 = half of each colour. An
// expand of 1 does not divide by zero, because every d up to 1 takes the branch before. The radius
// itself must not be 0.
const char* const kLayerRadialGradientFrag = R"(
uniform vec4 u_startColor;
uniform vec4 u_endColor;
uniform vec2 u_center;
uniform float u_radius;
uniform float u_expand;
varying vec4 v_position;
void main()
{
    float d = distance(v_position.xy, u_center) / u_radius;
    if (d > 1.0)
        gl_FragColor = vec4(0.0);
    else if (d <= u_expand)
        gl_FragColor = u_startColor;
    else
        gl_FragColor = mix(u_startColor, u_endColor, (d - u_expand) / (1.0 - u_expand));
}
)";
} // namespace

// `type` is an index into kSources, so the order of the table is part of the interface: inserting
// or moving an entry renumbers the programs after it. The returned pointers refer to literals and
// static strings, which the caller must not free.
Source sourceForType(int type)
{
    // The texts made of pieces are composed on first use and kept for the life of the process.
    static const std::string kPositionTextureColorVert = positionTextureColorVert("KT_MVPMatrix");
    // For vertices the renderer has already transformed: programs 1, 3, 14, 31 and 33.
    static const std::string kPositionTextureColorNoMVPVert = positionTextureColorVert("KT_PMatrix");
    static const std::string kPositionTextureVert = positionTextureVert("KT_MVPMatrix");
    static const std::string kPositionColorVert = positionColorVert("KT_MVPMatrix");
    static const std::string kPositionColorNoMVPVert = positionColorVert("KT_PMatrix");
    static const std::string k3DSkinPositionTextureVert = skinPositionTextureVert();
    // Used both with and without a texture, in programs 20, 21 and 23, so the flipped coordinate
    // goes unused in the first of them.
    static const std::string k3DPositionNormalTextureVert = positionNormalTextureVert();
    static const std::string k3DSkinPositionNormalTextureVert = skinPositionNormalTextureVert();
    // The surface expression is pasted in front of a multiplication, so it must be a product or a
    // single term. A bare sum would have only its last term lit.
    static const std::string k3DPositionNormalFrag = litFrag("u_color");
    static const std::string k3DPositionNormalTextureFrag =
        litFrag("texture2D(KT_Texture0, TextureCoordOut) * u_color");
    static const std::string kUIGrayScaleFrag = uiGrayScaleFrag();
    static const std::string kETC1ASPositionTextureColorFrag = separateAlphaColorFrag();
    static const std::string kETC1ASPositionTextureGrayFrag = separateAlphaGrayFrag();
    // The table keeps raw c_str() pointers, which stay valid because the strings above are static
    // and const. Entries 23 and 24 have the same texts as 21 and 22: nothing here defines
    // USE_NORMAL_MAPPING, so the normal-mapped variants differ only by a macro put ahead of the
    // text.
    static const Source kSources[] = {
        {kPositionTextureColorVert.c_str(), kPositionTextureColorFrag},                    // 0
        {kPositionTextureColorNoMVPVert.c_str(), kPositionTextureColorFrag},               // 1
        {kPositionTextureColorVert.c_str(), kPositionTextureColorAlphaTestFrag},           // 2
        {kPositionTextureColorNoMVPVert.c_str(), kPositionTextureColorAlphaTestFrag},      // 3
        {kPositionColorVert.c_str(), kPositionColorFrag},                                  // 4
        {kPositionColorTexAsPointsizeVert, kPositionColorFrag},                            // 5
        {kPositionColorNoMVPVert.c_str(), kPositionColorFrag},                             // 6
        {kPositionTextureVert.c_str(), kPositionTextureFrag},                              // 7
        {kPositionTextureVert.c_str(), kPositionTextureUColorFrag},                        // 8
        {kPositionTextureColorVert.c_str(), kPositionTextureA8ColorFrag},                  // 9
        {kPositionUColorVert, kPositionColorFrag},                                         // 10
        {kPositionLengthTextureColorVert, kPositionLengthTextureColorFrag},                // 11
        {kPositionTextureColorVert.c_str(), kLabelDFNormalFrag},                           // 12
        {kPositionTextureColorVert.c_str(), kLabelDFGlowFrag},                             // 13
        {kPositionTextureColorNoMVPVert.c_str(), kUIGrayScaleFrag.c_str()},                // 14
        {kPositionTextureColorVert.c_str(), kLabelNormalFrag},                             // 15
        {kPositionTextureColorVert.c_str(), kLabelOutlineFrag},                            // 16
        {k3DPositionTextureVert, k3DColorFrag},                                            // 17
        {k3DPositionTextureVert, k3DColorTexFrag},                                         // 18
        {k3DSkinPositionTextureVert.c_str(), k3DColorTexFrag},                             // 19
        {k3DPositionNormalTextureVert.c_str(), k3DPositionNormalFrag.c_str()},             // 20
        {k3DPositionNormalTextureVert.c_str(), k3DPositionNormalTextureFrag.c_str()},      // 21
        {k3DSkinPositionNormalTextureVert.c_str(), k3DPositionNormalTextureFrag.c_str()},  // 22
        {k3DPositionNormalTextureVert.c_str(), k3DPositionNormalTextureFrag.c_str()},      // 23
        {k3DSkinPositionNormalTextureVert.c_str(), k3DPositionNormalTextureFrag.c_str()},  // 24
        {k3DParticleVert, k3DParticleTexFrag},                                             // 25
        {k3DParticleVert, k3DParticleColorFrag},                                           // 26
        {k3DSkyboxVert, k3DSkyboxFrag},                                                    // 27
        {k3DTerrainVert, k3DTerrainFrag},                                                  // 28
        {kCameraClearVert, kCameraClearFrag},                                              // 29
        {kPositionTextureColorVert.c_str(), kETC1ASPositionTextureColorFrag.c_str()},      // 30
        {kPositionTextureColorNoMVPVert.c_str(), kETC1ASPositionTextureColorFrag.c_str()}, // 31
        {kPositionTextureColorVert.c_str(), kETC1ASPositionTextureGrayFrag.c_str()},       // 32
        {kPositionTextureColorNoMVPVert.c_str(), kETC1ASPositionTextureGrayFrag.c_str()},  // 33
        {kLayerRadialGradientVert, kLayerRadialGradientFrag},                              // 34
    };

    // The count is taken from the table, so a new entry is accepted without touching this check.
    // With 35 entries the valid types are 0 to 34; the cast keeps the comparison between signed
    // values.
    if (type < 0 || type >= static_cast<int>(sizeof(kSources) / sizeof(kSources[0])))
    {
        // Both pointers are null for an unknown type, so a caller has to test for that before
        // handing the texts to the GL.
        return {nullptr, nullptr};
    }
    return kSources[type];
}

// This pairing has no number in the table and cannot be had through sourceForType. It is program 7
// with the projection matrix alone.
Source positionTextureNoMVP()
{
    // It has to be static: the returned pointer would dangle if the string were an ordinary local.
    // It is built on the first call and reused afterwards.
    static const std::string kVert = positionTextureVert("KT_PMatrix");
    return {kVert.c_str(), kPositionTextureFrag};
}
} // namespace kite::shaders
