// The program cache: the 35 built-in shader programs under their key names, made on first use.
#pragma once

#include "kite/core/base/Ref.h"
#include "kite/renderer/GLProgram.h"

#include <bitset>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kite
{
class EventListenerCustom;

class GLProgramCache : public Ref
{
public:
    // The built-in programs, in the order of their type numbers.
    enum
    {
        kShaderType_PositionTextureColor,
        kShaderType_PositionTextureColor_noMVP,
        kShaderType_PositionTextureColorAlphaTest,
        kShaderType_PositionTextureColorAlphaTestNoMV,
        kShaderType_PositionColor,
        kShaderType_PositionColorTextureAsPointsize,
        kShaderType_PositionColor_noMVP,
        kShaderType_PositionTexture,
        kShaderType_PositionTexture_uColor,
        kShaderType_PositionTextureA8Color,
        kShaderType_Position_uColor,
        kShaderType_PositionLengthTexureColor,
        kShaderType_LabelDistanceFieldNormal,
        kShaderType_LabelDistanceFieldGlow,
        kShaderType_UIGrayScale,
        kShaderType_LabelNormal,
        kShaderType_LabelOutline,
        kShaderType_3DPosition,
        kShaderType_3DPositionTex,
        kShaderType_3DSkinPositionTex,
        kShaderType_3DPositionNormal,
        kShaderType_3DPositionNormalTex,
        kShaderType_3DSkinPositionNormalTex,
        kShaderType_3DPositionBumpedNormalTex,
        kShaderType_3DSkinPositionBumpedNormalTex,
        kShaderType_3DParticleTex,
        kShaderType_3DParticleColor,
        kShaderType_3DSkyBox,
        kShaderType_3DTerrain,
        kShaderType_CameraClear,
        kShaderType_ETC1ASPositionTextureColor,
        kShaderType_ETC1ASPositionTextureColor_noMVP,
        kShaderType_ETC1ASPositionTextureGray,
        kShaderType_ETC1ASPositionTextureGray_noMVP,
        kShaderType_LayerRadialGradient,
        kShaderType_MAX,
    };

    static GLProgramCache* getInstance();
    static void destroyInstance();

    // The program stored under the key, or null (unknown key, or a program that failed to build). A
    // built-in program is built on the first ask for its key. Looking up a stored key allocates
    // nothing, as the renderer does it on every flush.
    GLProgram* getGLProgram(std::string_view key);
    void addGLProgram(GLProgram* program, const std::string& key);

    // Builds every built-in program not built yet.
    void loadDefaultGLPrograms();
    // Builds the program of the given type into the object; false (logged) when it fails.
    bool loadDefaultGLProgram(GLProgram* program, int type);
    // Rebuilds the light-dependent programs in place, keeping their objects.
    void reloadDefaultGLProgramsRelativeToLights();
    std::string getShaderMacrosForLight() const;

    // The key of a built-in program type, or null outside 0 to 34.
    static const char* keyForType(int type);

    GLProgramCache();
    ~GLProgramCache() override;

private:
    bool init();
    // Builds and stores the built-in program of the type unless it was built or tried before.
    void buildDefaultGLProgram(int type);

    // Hashes a key of any string type alike, so that lookups need no std::string.
    struct KeyHash
    {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
    };
    std::unordered_map<std::string, GLProgram*, KeyHash, std::equal_to<>> _programs;
    // The built-in types already built or tried, so that a failed one is not compiled again.
    std::bitset<kShaderType_MAX> _defaultsTried;
    EventListenerCustom* _configListener = nullptr;
    static GLProgramCache* s_sharedGLProgramCache;
};
} // namespace kite
