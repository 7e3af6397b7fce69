// The GLSL ES 1.00 texts of the 35 built-in programs. Only the vertex stage reads the "KT_" matrix
// and time uniforms: the prelude gives them highp there and mediump in fragments, and a uniform
// read in both stages with different precision does not link.
#include "kite/renderer/Shaders.h"

#include <string>

namespace kite::shaders
{
namespace
{
// ---- shared vertex stages ---------------------------------------------------------------------

const char* const kPositionTextureColorVert = R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;
attribute vec4 a_color;
varying vec4 v_fragmentColor;
varying vec2 v_texCoord;
void main()
{
    gl_Position = KT_MVPMatrix * a_position;
    v_fragmentColor = a_color;
    v_texCoord = a_texCoord;
}
)";

// Vertices the renderer has already moved into world space need only the projection.
const char* const kPositionTextureColorNoMVPVert = R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;
attribute vec4 a_color;
varying vec4 v_fragmentColor;
varying vec2 v_texCoord;
void main()
{
    gl_Position = KT_PMatrix * a_position;
    v_fragmentColor = a_color;
    v_texCoord = a_texCoord;
}
)";

const char* const kPositionColorVert = R"(
attribute vec4 a_position;
attribute vec4 a_color;
varying vec4 v_fragmentColor;
void main()
{
    gl_Position = KT_MVPMatrix * a_position;
    v_fragmentColor = a_color;
}
)";

const char* const kPositionColorNoMVPVert = R"(
attribute vec4 a_position;
attribute vec4 a_color;
varying vec4 v_fragmentColor;
void main()
{
    gl_Position = KT_PMatrix * a_position;
    v_fragmentColor = a_color;
}
)";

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

const char* const kPositionTextureVert = R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;
varying vec2 v_texCoord;
void main()
{
    gl_Position = KT_MVPMatrix * a_position;
    v_texCoord = a_texCoord;
}
)";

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

const char* const k3DSkinPositionTextureVert = R"(
const int SKINNING_JOINT_COUNT = 60;
attribute vec3 a_position;
attribute vec4 a_blendWeight;
attribute vec4 a_blendIndex;
attribute vec2 a_texCoord;
uniform vec4 u_matrixPalette[SKINNING_JOINT_COUNT * 3];
varying vec2 TextureCoordOut;
vec4 getPosition()
{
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
    vec4 position = vec4(a_position, 1.0);
    return vec4(dot(position, row0), dot(position, row1), dot(position, row2), 1.0);
}
void main()
{
    gl_Position = KT_MVPMatrix * getPosition();
    TextureCoordOut = vec2(a_texCoord.x, 1.0 - a_texCoord.y);
}
)";

// ---- lit 3D stages (MAX_*_LIGHT_NUM come from the light macros) --------------------------------

#define KITE_LIGHT_VERT_COMMON                                                                               \
    "#if (MAX_POINT_LIGHT_NUM > 0)\n"                                                                        \
    "uniform vec3 u_PointLightSourcePosition[MAX_POINT_LIGHT_NUM];\n"                                        \
    "varying vec3 v_vertexToPointLightDirection[MAX_POINT_LIGHT_NUM];\n"                                     \
    "#endif\n"                                                                                               \
    "#if (MAX_SPOT_LIGHT_NUM > 0)\n"                                                                         \
    "uniform vec3 u_SpotLightSourcePosition[MAX_SPOT_LIGHT_NUM];\n"                                          \
    "varying vec3 v_vertexToSpotLightDirection[MAX_SPOT_LIGHT_NUM];\n"                                       \
    "#endif\n"                                                                                               \
    "varying vec3 v_normal;\n"                                                                               \
    "varying vec2 TextureCoordOut;\n"                                                                        \
    "void passLights(vec4 eyePosition)\n"                                                                    \
    "{\n"                                                                                                    \
    "#if (MAX_POINT_LIGHT_NUM > 0)\n"                                                                        \
    "    for (int i = 0; i < MAX_POINT_LIGHT_NUM; ++i)\n"                                                    \
    "        v_vertexToPointLightDirection[i] = u_PointLightSourcePosition[i] - eyePosition.xyz;\n"          \
    "#endif\n"                                                                                               \
    "#if (MAX_SPOT_LIGHT_NUM > 0)\n"                                                                         \
    "    for (int i = 0; i < MAX_SPOT_LIGHT_NUM; ++i)\n"                                                     \
    "        v_vertexToSpotLightDirection[i] = u_SpotLightSourcePosition[i] - eyePosition.xyz;\n"            \
    "#endif\n"                                                                                               \
    "}\n"

const char* const k3DPositionNormalTextureVert = KITE_LIGHT_VERT_COMMON R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;
attribute vec3 a_normal;
#ifdef USE_NORMAL_MAPPING
attribute vec3 a_tangent;
attribute vec3 a_binormal;
varying vec3 v_tangent;
varying vec3 v_binormal;
#endif
void main()
{
    vec4 eyePosition = KT_MVMatrix * a_position;
    passLights(eyePosition);
    v_normal = KT_NormalMatrix * a_normal;
#ifdef USE_NORMAL_MAPPING
    v_tangent = KT_NormalMatrix * a_tangent;
    v_binormal = KT_NormalMatrix * a_binormal;
#endif
    TextureCoordOut = vec2(a_texCoord.x, 1.0 - a_texCoord.y);
    gl_Position = KT_PMatrix * eyePosition;
}
)";

const char* const k3DSkinPositionNormalTextureVert = KITE_LIGHT_VERT_COMMON R"(
const int SKINNING_JOINT_COUNT = 60;
attribute vec3 a_position;
attribute vec4 a_blendWeight;
attribute vec4 a_blendIndex;
attribute vec2 a_texCoord;
attribute vec3 a_normal;
#ifdef USE_NORMAL_MAPPING
attribute vec3 a_tangent;
attribute vec3 a_binormal;
varying vec3 v_tangent;
varying vec3 v_binormal;
#endif
uniform vec4 u_matrixPalette[SKINNING_JOINT_COUNT * 3];
void main()
{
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
    vec4 position = vec4(a_position, 1.0);
    vec4 skinned = vec4(dot(position, row0), dot(position, row1), dot(position, row2), 1.0);
    vec4 normal = vec4(a_normal, 0.0);
    vec3 skinnedNormal = vec3(dot(normal, row0), dot(normal, row1), dot(normal, row2));
    vec4 eyePosition = KT_MVMatrix * skinned;
    passLights(eyePosition);
    v_normal = KT_NormalMatrix * skinnedNormal;
#ifdef USE_NORMAL_MAPPING
    v_tangent = KT_NormalMatrix * a_tangent;
    v_binormal = KT_NormalMatrix * a_binormal;
#endif
    TextureCoordOut = vec2(a_texCoord.x, 1.0 - a_texCoord.y);
    gl_Position = KT_PMatrix * eyePosition;
}
)";

const char* const kLightFragBody = R"(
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

const char* const k3DPositionNormalFragMain = R"(
void main()
{
    gl_FragColor = u_color * vec4(litColor(), 1.0);
}
)";

const char* const k3DPositionNormalTextureFragMain = R"(
void main()
{
    gl_FragColor = texture2D(KT_Texture0, TextureCoordOut) * u_color * vec4(litColor(), 1.0);
}
)";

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

const char* const kPositionColorFrag = R"(
varying vec4 v_fragmentColor;
void main()
{
    gl_FragColor = v_fragmentColor;
}
)";

const char* const kPositionTextureFrag = R"(
varying vec2 v_texCoord;
void main()
{
    gl_FragColor = texture2D(KT_Texture0, v_texCoord);
}
)";

const char* const kPositionTextureUColorFrag = R"(
uniform vec4 u_color;
varying vec2 v_texCoord;
void main()
{
    gl_FragColor = texture2D(KT_Texture0, v_texCoord) * u_color;
}
)";

const char* const kPositionTextureA8ColorFrag = R"(
varying vec4 v_fragmentColor;
varying vec2 v_texCoord;
void main()
{
    gl_FragColor = vec4(v_fragmentColor.rgb, v_fragmentColor.a * texture2D(KT_Texture0, v_texCoord).a);
}
)";

const char* const kPositionLengthTextureColorFrag = R"(
varying vec4 v_color;
varying vec2 v_texcoord;
void main()
{
    gl_FragColor = v_color * step(0.0, 1.0 - length(v_texcoord));
}
)";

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

const char* const kUIGrayScaleFrag = R"(
varying vec4 v_fragmentColor;
varying vec2 v_texCoord;
void main()
{
    vec4 c = v_fragmentColor * texture2D(KT_Texture0, v_texCoord);
    float grey = dot(c.rgb, vec3(0.2126, 0.7152, 0.0722));
    gl_FragColor = vec4(grey, grey, grey, c.a);
}
)";

const char* const kLabelNormalFrag = R"(
varying vec4 v_fragmentColor;
varying vec2 v_texCoord;
uniform vec4 u_textColor;
void main()
{
    gl_FragColor = v_fragmentColor * vec4(u_textColor.rgb, u_textColor.a * texture2D(KT_Texture0, v_texCoord).a);
}
)";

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

const char* const k3DColorFrag = R"(
uniform vec4 u_color;
varying vec2 TextureCoordOut;
void main()
{
    gl_FragColor = u_color;
}
)";

const char* const k3DColorTexFrag = R"(
uniform vec4 u_color;
varying vec2 TextureCoordOut;
void main()
{
    gl_FragColor = texture2D(KT_Texture0, TextureCoordOut) * u_color;
}
)";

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

const char* const k3DSkyboxFrag = R"(
uniform samplerCube u_Env;
uniform vec4 u_color;
varying vec3 v_reflect;
void main()
{
    gl_FragColor = textureCube(u_Env, v_reflect) * u_color;
}
)";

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

// Separate alpha: colour from the first texture, alpha from the red channel of the second.
const char* const kETC1ASPositionTextureColorFrag = R"(
varying vec4 v_fragmentColor;
varying vec2 v_texCoord;
void main()
{
    vec4 texColor = vec4(texture2D(KT_Texture0, v_texCoord).rgb, texture2D(KT_Texture1, v_texCoord).r);
    texColor.rgb *= texColor.a;
    gl_FragColor = v_fragmentColor * texColor;
}
)";

const char* const kETC1ASPositionTextureGrayFrag = R"(
varying vec4 v_fragmentColor;
varying vec2 v_texCoord;
void main()
{
    vec4 texColor = vec4(texture2D(KT_Texture0, v_texCoord).rgb, texture2D(KT_Texture1, v_texCoord).r);
    texColor.rgb *= texColor.a;
    vec4 c = v_fragmentColor * texColor;
    float grey = dot(c.rgb, vec3(0.2126, 0.7152, 0.0722));
    gl_FragColor = vec4(grey, grey, grey, c.a);
}
)";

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

// The lit fragments share their lighting code.
const std::string k3DPositionNormalFragText = std::string(kLightFragBody) + k3DPositionNormalFragMain;
const std::string k3DPositionNormalTextureFragText =
    std::string(kLightFragBody) + k3DPositionNormalTextureFragMain;
const char* const k3DPositionNormalFrag = k3DPositionNormalFragText.c_str();
const char* const k3DPositionNormalTextureFrag = k3DPositionNormalTextureFragText.c_str();

const Source kSources[] = {
    {kPositionTextureColorVert, kPositionTextureColorFrag},               // 0
    {kPositionTextureColorNoMVPVert, kPositionTextureColorFrag},          // 1
    {kPositionTextureColorVert, kPositionTextureColorAlphaTestFrag},      // 2
    {kPositionTextureColorNoMVPVert, kPositionTextureColorAlphaTestFrag}, // 3
    {kPositionColorVert, kPositionColorFrag},                             // 4
    {kPositionColorTexAsPointsizeVert, kPositionColorFrag},               // 5
    {kPositionColorNoMVPVert, kPositionColorFrag},                        // 6
    {kPositionTextureVert, kPositionTextureFrag},                         // 7
    {kPositionTextureVert, kPositionTextureUColorFrag},                   // 8
    {kPositionTextureColorVert, kPositionTextureA8ColorFrag},             // 9
    {kPositionUColorVert, kPositionColorFrag},                            // 10
    {kPositionLengthTextureColorVert, kPositionLengthTextureColorFrag},   // 11
    {kPositionTextureColorVert, kLabelDFNormalFrag},                      // 12
    {kPositionTextureColorVert, kLabelDFGlowFrag},                        // 13
    {kPositionTextureColorNoMVPVert, kUIGrayScaleFrag},                   // 14
    {kPositionTextureColorVert, kLabelNormalFrag},                        // 15
    {kPositionTextureColorVert, kLabelOutlineFrag},                       // 16
    {k3DPositionTextureVert, k3DColorFrag},                               // 17
    {k3DPositionTextureVert, k3DColorTexFrag},                            // 18
    {k3DSkinPositionTextureVert, k3DColorTexFrag},                        // 19
    {k3DPositionNormalTextureVert, k3DPositionNormalFrag},                // 20
    {k3DPositionNormalTextureVert, k3DPositionNormalTextureFrag},         // 21
    {k3DSkinPositionNormalTextureVert, k3DPositionNormalTextureFrag},     // 22
    {k3DPositionNormalTextureVert, k3DPositionNormalTextureFrag},         // 23
    {k3DSkinPositionNormalTextureVert, k3DPositionNormalTextureFrag},     // 24
    {k3DParticleVert, k3DParticleTexFrag},                                // 25
    {k3DParticleVert, k3DParticleColorFrag},                              // 26
    {k3DSkyboxVert, k3DSkyboxFrag},                                       // 27
    {k3DTerrainVert, k3DTerrainFrag},                                     // 28
    {kCameraClearVert, kCameraClearFrag},                                 // 29
    {kPositionTextureColorVert, kETC1ASPositionTextureColorFrag},         // 30
    {kPositionTextureColorNoMVPVert, kETC1ASPositionTextureColorFrag},    // 31
    {kPositionTextureColorVert, kETC1ASPositionTextureGrayFrag},          // 32
    {kPositionTextureColorNoMVPVert, kETC1ASPositionTextureGrayFrag},     // 33
    {kLayerRadialGradientVert, kLayerRadialGradientFrag},                 // 34
};
} // namespace

Source sourceForType(int type)
{
    if (type < 0 || type >= static_cast<int>(sizeof(kSources) / sizeof(kSources[0])))
    {
        return {nullptr, nullptr};
    }
    return kSources[type];
}
} // namespace kite::shaders
