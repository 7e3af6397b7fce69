// The engine configuration: engine facts, the GL capabilities gathered from the current context
// (with the platform's overrides) and lookups with defaults.
#include "kite/core/Configuration.h"

#include "kite/core/events/EventCustom.h"
#include "kite/core/Version.h"
#include "kite/renderer/GLFunctions.h"

#include <cstring>

namespace kite
{
namespace
{
// Keeps engine facts and GL capabilities in plain fields and in one dictionary of keyed values.
// getInstance makes the single object, and init stores the "kite." defaults in it and lays the
// override values over them. gatherGPUInfo needs a current GL context; until it has run, the
// capability fields hold their initial false or 0. The overrides live outside the object: their
// values reach only an instance created afterwards, while the masks, extension text and texture
// size act at the next gatherGPUInfo.
Configuration* s_sharedConfiguration = nullptr;
Configuration::Overrides s_overrides;

std::string glString(GLenum name)
{
    // glGetString gives null on an error, and building a std::string from null is undefined, so
    // that case becomes an empty string.
    const GLubyte* text = glGetString(name);
    return text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}
} // namespace

Configuration::Configuration()
{
    _loadedEvent = new EventCustom("config_file_loaded");
}

Configuration::~Configuration()
{
    _loadedEvent->release();
}

bool Configuration::init()
{
    _valueDict["kite.version"] = Value(engineVersion());
    _valueDict["kite.compiled_with_profiler"] = Value(false);
    _valueDict["kite.compiled_with_gl_state_cache"] = Value(true);
    _valueDict["kite.build_type"] = Value("RELEASE");
    // Runs after the defaults, so an override with the key "kite.build_type" replaces "RELEASE".
    for (const auto& entry : s_overrides.values)
    {
        _valueDict[entry.first] = entry.second;
    }
    return true;
}

Configuration* Configuration::getInstance()
{
    if (!s_sharedConfiguration)
    {
        s_sharedConfiguration = new Configuration();
        s_sharedConfiguration->init();
    }
    return s_sharedConfiguration;
}

void Configuration::destroyInstance()
{
    if (s_sharedConfiguration)
    {
        s_sharedConfiguration->release();
        // Cleared so that the next getInstance makes a new object, whose capabilities are unset
        // until gatherGPUInfo runs again.
        s_sharedConfiguration = nullptr;
    }
}

void Configuration::setOverrides(const Overrides& overrides)
{
    s_overrides = overrides;
}

const Configuration::Overrides& Configuration::getOverrides()
{
    return s_overrides;
}

bool Configuration::checkForGLExtension(const std::string& searchName) const
{
    // The pointer is null until gatherGPUInfo has run, and the answer is then false for any name.
    return _glExtensions && std::strstr(_glExtensions, searchName.c_str()) != nullptr;
}

void Configuration::gatherGPUInfo()
{
    _valueDict["gl.vendor"] = Value(glString(GL_VENDOR));
    _valueDict["gl.renderer"] = Value(glString(GL_RENDERER));
    _valueDict["gl.version"] = Value(glString(GL_VERSION));

    if (s_overrides.extensions)
    {
        // A copy: the overrides may be replaced while this configuration still answers queries.
        _injectedExtensions = *s_overrides.extensions;
        // Points into this object's own string, so the pointer holds only as long as that string
        // is not changed.
        _glExtensions = _injectedExtensions.c_str();
    }
    else
    {
        _glExtensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    }

    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &_maxTextureSize);
    // Comes after the driver query so that the override wins: a driver limit of 8192 with an
    // override of 4096 leaves 4096 in both the field and the dictionary.
    if (s_overrides.maxTextureSize)
    {
        _maxTextureSize = *s_overrides.maxTextureSize;
    }
    _valueDict["gl.max_texture_size"] = Value(_maxTextureSize);

    glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &_maxTextureUnits);
    _valueDict["gl.max_texture_units"] = Value(_maxTextureUnits);

    glGetIntegerv(GL_MAX_SAMPLES_APPLE, &_maxSamplesAllowed);
    _valueDict["gl.max_samples_allowed"] = Value(_maxSamplesAllowed);

    // Each capability is kept in its field and published under its key for the info dump.
    auto publish = [this](const char* key, bool supported)
    {
        _valueDict[key] = Value(supported);
        return supported;
    };
    // With the mask set, the result is false whatever the extension text says.
    _supportsETC1 =
        publish("gl.supports_ETC1",
                !s_overrides.maskETC1 && checkForGLExtension("GL_OES_compressed_ETC1_RGB8_texture"));
    _supportsS3TC = publish("gl.supports_S3TC",
                            !s_overrides.maskS3TC && checkForGLExtension("GL_EXT_texture_compression_s3tc"));
    _supportsATITC = publish("gl.supports_ATITC", checkForGLExtension("GL_AMD_compressed_ATC_texture"));
    _supportsPVRTC = publish("gl.supports_PVRTC", checkForGLExtension("GL_IMG_texture_compression_pvrtc"));
    _supportsNPOT = publish("gl.supports_NPOT", true);
    _supportsBGRA8888 =
        publish("gl.supports_BGRA8888", checkForGLExtension("GL_IMG_texture_format_BGRA8888"));
    _supportsDiscardFramebuffer =
        publish("gl.supports_discard_framebuffer", checkForGLExtension("GL_EXT_discard_framebuffer"));
    _supportsVAO =
        publish("gl.supports_vertex_array_object", checkForGLExtension("GL_OES_vertex_array_object"));
    _supportsMapBuffer = publish("gl.supports_OES_map_buffer", checkForGLExtension("GL_OES_mapbuffer"));
    _supportsOESDepth24 = publish("gl.supports_OES_depth24", checkForGLExtension("GL_OES_depth24"));
    _supportsOESPackedDepthStencil =
        publish("gl.supports_OES_packed_depth_stencil", checkForGLExtension("GL_OES_packed_depth_stencil"));
}

const Value& Configuration::getValue(const std::string& key, const Value& defaultValue) const
{
    auto found = _valueDict.find(key);
    // Returns a reference, so a temporary passed as the default must not be used beyond the
    // calling expression.
    return found != _valueDict.end() ? found->second : defaultValue;
}

std::string Configuration::getInfo() const
{
    return Value(_valueDict).getDescription();
}
} // namespace kite
