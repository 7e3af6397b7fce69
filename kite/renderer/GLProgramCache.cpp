// The program cache: builds each built-in program on its first use and keeps the ones that built.
#include "kite/renderer/GLProgramCache.h"

#include "kite/core/Configuration.h"
#include "kite/core/Log.h"
#include "kite/core/events/EventDispatcher.h"
#include "kite/core/events/EventListenerCustom.h"
#include "kite/director/Director.h"
#include "kite/renderer/Shaders.h"

#include <cstdio>
#include <new>

namespace kite
{
GLProgramCache* GLProgramCache::s_sharedGLProgramCache = nullptr;

namespace
{
const char* const kKeys[GLProgramCache::kShaderType_MAX] = {
    GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR,
    GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP,
    GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST,
    GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST_NO_MV,
    GLProgram::SHADER_NAME_POSITION_COLOR,
    GLProgram::SHADER_NAME_POSITION_COLOR_TEXASPOINTSIZE,
    GLProgram::SHADER_NAME_POSITION_COLOR_NO_MVP,
    GLProgram::SHADER_NAME_POSITION_TEXTURE,
    GLProgram::SHADER_NAME_POSITION_TEXTURE_U_COLOR,
    GLProgram::SHADER_NAME_POSITION_TEXTURE_A8_COLOR,
    GLProgram::SHADER_NAME_POSITION_U_COLOR,
    GLProgram::SHADER_NAME_POSITION_LENGTH_TEXTURE_COLOR,
    GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_NORMAL,
    GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_GLOW,
    GLProgram::SHADER_NAME_POSITION_GRAYSCALE,
    GLProgram::SHADER_NAME_LABEL_NORMAL,
    GLProgram::SHADER_NAME_LABEL_OUTLINE,
    GLProgram::SHADER_3D_POSITION,
    GLProgram::SHADER_3D_POSITION_TEXTURE,
    GLProgram::SHADER_3D_SKINPOSITION_TEXTURE,
    GLProgram::SHADER_3D_POSITION_NORMAL,
    GLProgram::SHADER_3D_POSITION_NORMAL_TEXTURE,
    GLProgram::SHADER_3D_SKINPOSITION_NORMAL_TEXTURE,
    GLProgram::SHADER_3D_POSITION_BUMPEDNORMAL_TEXTURE,
    GLProgram::SHADER_3D_SKINPOSITION_BUMPEDNORMAL_TEXTURE,
    GLProgram::SHADER_3D_PARTICLE_TEXTURE,
    GLProgram::SHADER_3D_PARTICLE_COLOR,
    GLProgram::SHADER_3D_SKYBOX,
    GLProgram::SHADER_3D_TERRAIN,
    GLProgram::SHADER_CAMERA_CLEAR,
    GLProgram::SHADER_NAME_ETC1AS_POSITION_TEXTURE_COLOR,
    GLProgram::SHADER_NAME_ETC1AS_POSITION_TEXTURE_COLOR_NO_MVP,
    GLProgram::SHADER_NAME_ETC1AS_POSITION_TEXTURE_GRAY,
    GLProgram::SHADER_NAME_ETC1AS_POSITION_TEXTURE_GRAY_NO_MVP,
    GLProgram::SHADER_LAYER_RADIAL_GRADIENT,
};

bool isLit(int type)
{
    return type >= GLProgramCache::kShaderType_3DPositionNormal &&
           type <= GLProgramCache::kShaderType_3DSkinPositionBumpedNormalTex;
}

bool usesNormalMapping(int type)
{
    return type == GLProgramCache::kShaderType_3DPositionBumpedNormalTex ||
           type == GLProgramCache::kShaderType_3DSkinPositionBumpedNormalTex;
}
} // namespace

const char* GLProgramCache::keyForType(int type)
{
    return type >= 0 && type < kShaderType_MAX ? kKeys[type] : nullptr;
}

GLProgramCache* GLProgramCache::getInstance()
{
    if (!s_sharedGLProgramCache)
    {
        s_sharedGLProgramCache = new (std::nothrow) GLProgramCache();
        if (s_sharedGLProgramCache && !s_sharedGLProgramCache->init())
        {
            delete s_sharedGLProgramCache;
            s_sharedGLProgramCache = nullptr;
        }
    }
    return s_sharedGLProgramCache;
}

void GLProgramCache::destroyInstance()
{
    if (s_sharedGLProgramCache)
    {
        GLProgramCache* cache = s_sharedGLProgramCache;
        s_sharedGLProgramCache = nullptr;
        cache->release();
    }
}

GLProgramCache::GLProgramCache() = default;

GLProgramCache::~GLProgramCache()
{
    for (auto& entry : _programs)
    {
        entry.second->release();
    }
    _programs.clear();
    if (_configListener)
    {
        // A cache made again later registers its own listener; this one must not reload twice.
        if (Director* director = Director::getInstanceIfExists())
        {
            if (EventDispatcher* dispatcher = director->getEventDispatcher())
            {
                dispatcher->removeEventListener(_configListener);
            }
        }
        _configListener->release();
        _configListener = nullptr;
    }
}

bool GLProgramCache::init()
{
    // No program is built here: each built-in one is built when first asked for, so a start-up compiles
    // only what it draws. The listener reaches the cache through the singleton, so it stays harmless if the
    // dispatcher outlives the cache.
    if (Director* director = Director::getInstance())
    {
        if (EventDispatcher* dispatcher = director->getEventDispatcher())
        {
            _configListener = EventListenerCustom::create(
                "config_file_loaded",
                [](EventCustom*)
                {
                    if (s_sharedGLProgramCache)
                    {
                        s_sharedGLProgramCache->reloadDefaultGLProgramsRelativeToLights();
                    }
                });
            _configListener->retain();
            dispatcher->addEventListenerWithFixedPriority(_configListener, -1);
        }
    }
    return true;
}

void GLProgramCache::loadDefaultGLPrograms()
{
    // Type 26 comes before 25; the order only matters to anyone watching GL names being handed out.
    static const int order[kShaderType_MAX] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                               12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23,
                                               24, 26, 25, 27, 28, 29, 30, 31, 32, 33, 34};
    for (int type : order)
    {
        buildDefaultGLProgram(type);
    }
}

void GLProgramCache::buildDefaultGLProgram(int type)
{
    if (_defaultsTried.test(static_cast<size_t>(type)))
    {
        return;
    }
    _defaultsTried.set(static_cast<size_t>(type));
    if (_programs.find(kKeys[type]) != _programs.end())
    {
        // A program added under the built-in key stands in its place.
        return;
    }
    auto* program = new (std::nothrow) GLProgram();
    if (!program)
    {
        return;
    }
    if (loadDefaultGLProgram(program, type))
    {
        addGLProgram(program, kKeys[type]);
    }
    program->release();
}

bool GLProgramCache::loadDefaultGLProgram(GLProgram* program, int type)
{
    const shaders::Source source = shaders::sourceForType(type);
    if (!program || !source.vert || !source.frag)
    {
        return false;
    }

    bool ok = false;
    if (isLit(type))
    {
        // The light limits go in front of the shader texts rather than replacing the precision
        // header: without a default float precision the prelude's uniforms do not compile on ES.
        std::string prefix = getShaderMacrosForLight();
        if (usesNormalMapping(type))
        {
            prefix += "\n#define USE_NORMAL_MAPPING 1 \n";
        }
        const std::string vert = prefix + source.vert;
        const std::string frag = prefix + source.frag;
        ok = program->initWithByteArrays(vert.c_str(), frag.c_str());
    }
    else
    {
        ok = program->initWithByteArrays(source.vert, source.frag);
    }

    if (type == kShaderType_Position_uColor)
    {
        program->bindAttribLocation("aVertex", GLProgram::VERTEX_ATTRIB_POSITION);
    }
    else if (type == kShaderType_PositionLengthTexureColor)
    {
        // The draw node sends this program's texture coordinate to the usual location.
        program->bindAttribLocation("a_texcoord", GLProgram::VERTEX_ATTRIB_TEX_COORD);
    }
    ok = ok && program->link();
    if (!ok)
    {
        log("ERROR: built-in program \"%s\" failed to build and is not cached", kKeys[type]);
        return false;
    }
    program->updateUniforms();
    return true;
}

void GLProgramCache::reloadDefaultGLProgramsRelativeToLights()
{
    for (int type = kShaderType_3DPositionNormal; type <= kShaderType_3DSkinPositionBumpedNormalTex; ++type)
    {
        auto it = _programs.find(kKeys[type]);
        if (it == _programs.end())
        {
            continue;
        }
        GLProgram* program = it->second;
        program->reset();
        if (!loadDefaultGLProgram(program, type))
        {
            // States that hold the object keep it alive; the cache stops handing it out.
            _programs.erase(it);
            program->release();
        }
    }
}

std::string GLProgramCache::getShaderMacrosForLight() const
{
    char buffer[256];
    Configuration* conf = Configuration::getInstance();
    std::snprintf(buffer, sizeof(buffer),
                  "\n#define MAX_DIRECTIONAL_LIGHT_NUM %d \n"
                  "\n#define MAX_POINT_LIGHT_NUM %d \n"
                  "\n#define MAX_SPOT_LIGHT_NUM %d \n",
                  conf->getMaxDirectionalLights(), conf->getMaxPointLights(), conf->getMaxSpotLights());
    return buffer;
}

GLProgram* GLProgramCache::getGLProgram(std::string_view key)
{
    auto it = _programs.find(key);
    if (it != _programs.end())
    {
        return it->second;
    }
    // A built-in key asked for the first time: build that program now (once, even when it fails).
    for (int type = 0; type < kShaderType_MAX; ++type)
    {
        if (key == kKeys[type])
        {
            buildDefaultGLProgram(type);
            it = _programs.find(key);
            return it != _programs.end() ? it->second : nullptr;
        }
    }
    return nullptr;
}

void GLProgramCache::addGLProgram(GLProgram* program, const std::string& key)
{
    auto it = _programs.find(key);
    if (it != _programs.end())
    {
        if (it->second == program)
        {
            return;
        }
        it->second->release();
        _programs.erase(it);
    }
    if (program)
    {
        program->retain();
        _programs.emplace(key, program);
    }
}
} // namespace kite
