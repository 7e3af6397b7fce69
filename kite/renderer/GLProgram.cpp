// GL programs: compile with the engine prelude, link with fixed attribute locations, discover the
// program's own uniforms, and send built-in uniforms through a per-location value cache.
#include "kite/renderer/GLProgram.h"

#include "kite/director/Director.h"
#include "kite/core/Log.h"
#include "kite/renderer/GLStateCache.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kite
{
// These constants only hold text, and the text can differ from the identifier:
// SHADER_NAME_POSITION_GRAYSCALE is "ShaderUIGrayScale". Editing a string here changes what every
// user of the constant sees.
const char* const GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR = "ShaderPositionTextureColor";
const char* const GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP = "ShaderPositionTextureColor_noMVP";
const char* const GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST = "ShaderPositionTextureColorAlphaTest";
const char* const GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST_NO_MV =
    "ShaderPositionTextureColorAlphaTest_NoMV";
const char* const GLProgram::SHADER_NAME_POSITION_COLOR = "ShaderPositionColor";
const char* const GLProgram::SHADER_NAME_POSITION_COLOR_TEXASPOINTSIZE = "ShaderPositionColorTexAsPointsize";
const char* const GLProgram::SHADER_NAME_POSITION_COLOR_NO_MVP = "ShaderPositionColor_noMVP";
const char* const GLProgram::SHADER_NAME_POSITION_TEXTURE = "ShaderPositionTexture";
const char* const GLProgram::SHADER_NAME_POSITION_TEXTURE_U_COLOR = "ShaderPositionTexture_uColor";
const char* const GLProgram::SHADER_NAME_POSITION_TEXTURE_A8_COLOR = "ShaderPositionTextureA8Color";
const char* const GLProgram::SHADER_NAME_POSITION_U_COLOR = "ShaderPosition_uColor";
const char* const GLProgram::SHADER_NAME_POSITION_LENGTH_TEXTURE_COLOR = "ShaderPositionLengthTextureColor";
const char* const GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_NORMAL = "ShaderLabelDFNormal";
const char* const GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_GLOW = "ShaderLabelDFGlow";
const char* const GLProgram::SHADER_NAME_POSITION_GRAYSCALE = "ShaderUIGrayScale";
const char* const GLProgram::SHADER_NAME_LABEL_NORMAL = "ShaderLabelNormal";
const char* const GLProgram::SHADER_NAME_LABEL_OUTLINE = "ShaderLabelOutline";
const char* const GLProgram::SHADER_3D_POSITION = "Shader3DPosition";
const char* const GLProgram::SHADER_3D_POSITION_TEXTURE = "Shader3DPositionTexture";
const char* const GLProgram::SHADER_3D_SKINPOSITION_TEXTURE = "Shader3DSkinPositionTexture";
const char* const GLProgram::SHADER_3D_POSITION_NORMAL = "Shader3DPositionNormal";
const char* const GLProgram::SHADER_3D_POSITION_NORMAL_TEXTURE = "Shader3DPositionNormalTexture";
const char* const GLProgram::SHADER_3D_SKINPOSITION_NORMAL_TEXTURE = "Shader3DSkinPositionNormalTexture";
const char* const GLProgram::SHADER_3D_POSITION_BUMPEDNORMAL_TEXTURE = "Shader3DPositionBumpedNormalTexture";
const char* const GLProgram::SHADER_3D_SKINPOSITION_BUMPEDNORMAL_TEXTURE =
    "Shader3DSkinPositionBumpedNormalTexture";
const char* const GLProgram::SHADER_3D_PARTICLE_TEXTURE = "Shader3DParticleTexture";
const char* const GLProgram::SHADER_3D_PARTICLE_COLOR = "Shader3DParticleColor";
const char* const GLProgram::SHADER_3D_SKYBOX = "Shader3DSkybox";
const char* const GLProgram::SHADER_3D_TERRAIN = "Shader3DTerrain";
const char* const GLProgram::SHADER_CAMERA_CLEAR = "ShaderCameraClear";
const char* const GLProgram::SHADER_NAME_ETC1AS_POSITION_TEXTURE_COLOR = "#ShaderETC1ASPositionTextureColor";
const char* const GLProgram::SHADER_NAME_ETC1AS_POSITION_TEXTURE_COLOR_NO_MVP =
    "#ShaderETC1ASPositionTextureColor_noMVP";
const char* const GLProgram::SHADER_NAME_ETC1AS_POSITION_TEXTURE_GRAY = "#ShaderETC1ASPositionTextureGray";
const char* const GLProgram::SHADER_NAME_ETC1AS_POSITION_TEXTURE_GRAY_NO_MVP =
    "#ShaderETC1ASPositionTextureGray_noMVP";
const char* const GLProgram::SHADER_LAYER_RADIAL_GRADIENT = "ShaderLayerRadialGradient";

// The order must follow the UNIFORM_ enum, because updateUniforms stores the location of entry i
// in _builtInUniforms[i]. The KT_ prefix matters too: parseUniforms uses it to keep these names
// out of the user uniform table. KT_AmbientColor is not in kUniformBlock, so a shader that wants
// it has to declare it itself.
const char* const GLProgram::BUILTIN_UNIFORM_NAMES[UNIFORM_MAX] = {
    "KT_AmbientColor", "KT_PMatrix",   "KT_MultiViewPMatrix",
    "KT_MVMatrix",     "KT_MVPMatrix", "KT_MultiViewMVPMatrix",
    "KT_NormalMatrix", "KT_Time",      "KT_SinTime",
    "KT_CosTime",      "KT_Random01",  "KT_Texture0",
    "KT_Texture1",     "KT_Texture2",  "KT_Texture3",
};
// This name carries the KT_ prefix but has no slot in BUILTIN_UNIFORM_NAMES, so neither getUniform
// nor _builtInUniforms can supply it. Its location has to come from getUniformLocation.
const char* const GLProgram::UNIFORM_NAME_ALPHA_TEST_VALUE = "KT_alpha_value";

// For the first kPredefinedAttribs entries the array index is also the attribute location bound
// before linking, so a_position is 0 and a_normal is 6. Reordering them would break vertex data
// set up for the old locations. Later entries, from a_blendWeight on, get no fixed location from
// link().
const char* const GLProgram::ATTRIBUTE_NAMES[VERTEX_ATTRIB_MAX] = {
    "a_position", "a_color",       "a_texCoord",   "a_texCoord1", "a_texCoord2", "a_texCoord3",
    "a_normal",   "a_blendWeight", "a_blendIndex", "a_tangent",   "a_binormal",
};
const char* const GLProgram::ATTRIBUTE_NAME_POSITION = "a_position";
const char* const GLProgram::ATTRIBUTE_NAME_COLOR = "a_color";
const char* const GLProgram::ATTRIBUTE_NAME_TEX_COORD = "a_texCoord";

namespace
{
// Default precision lines, used only when the caller passes no headers of its own. GLSL ES gives
// fragment shaders no default float precision, so without such a line the float uniforms declared
// next would not compile there.
const char* const kVertexPrecision = "precision highp float;\n precision highp int;\n";
const char* const kFragmentPrecision = "precision mediump float;\n precision mediump int;\n";
// Put in front of every shader, whether or not it uses these names. The linker drops the unused
// ones, their location becomes -1, and updateUniforms turns that into cleared flags. The array
// size 4 has to match the view count sent by setMultiViewUniform.
const char* const kUniformBlock = "uniform mat4 KT_PMatrix;\n"
                                  "uniform mat4 KT_MultiViewPMatrix[4];\n"
                                  "uniform mat4 KT_MVMatrix;\n"
                                  "uniform mat4 KT_MVPMatrix;\n"
                                  "uniform mat4 KT_MultiViewMVPMatrix[4];\n"
                                  "uniform mat3 KT_NormalMatrix;\n"
                                  "uniform vec4 KT_Time;\n"
                                  "uniform vec4 KT_SinTime;\n"
                                  "uniform vec4 KT_CosTime;\n"
                                  "uniform vec4 KT_Random01;\n"
                                  "uniform sampler2D KT_Texture0;\n"
                                  "uniform sampler2D KT_Texture1;\n"
                                  "uniform sampler2D KT_Texture2;\n"
                                  "uniform sampler2D KT_Texture3;\n"
                                  "//KT INCLUDES END\n\n";

// The number of attribute locations fixed before linking (position to normal).
constexpr int kPredefinedAttribs = 7;

// Compares in 16-byte vector steps using the GCC/Clang vector extension. Bytes must be a multiple
// of 16, or the last step would read past both buffers; 64 takes four steps. Differences are
// gathered with OR and tested once at the end, so there is no branch per step.
template <size_t Bytes> bool sameFixedBytes(const void* a, const void* b)
{
    using Word = uint64_t __attribute__((vector_size(16)));
    const auto* pa = static_cast<const unsigned char*>(a);
    const auto* pb = static_cast<const unsigned char*>(b);
    Word diff = {0, 0};
    for (size_t i = 0; i < Bytes; i += sizeof(Word))
    {
        Word wa;
        Word wb;
        // Copying through memcpy lets the inputs have any alignment; dereferencing a vector
        // pointer directly would require 16-byte alignment.
        std::memcpy(&wa, pa + i, sizeof(Word));
        std::memcpy(&wb, pb + i, sizeof(Word));
        diff |= wa ^ wb;
    }
    // A bit that differed in any step is still set in one of the two 64-bit lanes, so zero here
    // means the buffers are equal.
    return (diff[0] | diff[1]) == 0;
}

// Equality only: this runs for every uniform of every draw, mostly on 64-byte matrices, where a
// library memcmp's ordering work and call cost dominate.
bool sameBytes(const void* a, const void* b, size_t bytes)
{
    // 16 bytes is one vec4 or four floats, and 64 bytes is one 4x4 matrix; other sizes fall
    // through to the loops below. The comparison is bitwise, not numeric: 0.0f and -0.0f count as
    // different, which costs at most one redundant upload.
    switch (bytes)
    {
    case 16:
        return sameFixedBytes<16>(a, b);
    case 64:
        return sameFixedBytes<64>(a, b);
    default:
        break;
    }
    const auto* pa = static_cast<const unsigned char*>(a);
    const auto* pb = static_cast<const unsigned char*>(b);
    uint64_t diff = 0;
    size_t i = 0;
    // Whole 8-byte words first, then the remaining bytes singly. A 3x3 matrix of 36 bytes takes
    // four words and four single bytes. With zero bytes neither loop runs and the result is equal.
    for (; i + 8 <= bytes; i += 8)
    {
        uint64_t wa;
        uint64_t wb;
        std::memcpy(&wa, pa + i, 8);
        std::memcpy(&wb, pb + i, 8);
        diff |= wa ^ wb;
    }
    for (; i < bytes; ++i)
    {
        diff |= static_cast<uint64_t>(pa[i] ^ pb[i]);
    }
    return diff == 0;
}

std::string programInfoLog(GLuint program)
{
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    // GL counts the terminating null in this length, so 1 already means an empty log.
    if (length <= 1)
    {
        return {};
    }
    std::string text(static_cast<size_t>(length), '\0');
    glGetProgramInfoLog(program, length, nullptr, text.data());
    // The buffer was sized with room for the terminator; cutting at the first null keeps padding
    // out of the returned string.
    text.resize(std::strlen(text.c_str()));
    return text;
}

std::string shaderInfoLog(GLuint shader)
{
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    if (length <= 1)
    {
        return {};
    }
    std::string text(static_cast<size_t>(length), '\0');
    glGetShaderInfoLog(shader, length, nullptr, text.data());
    text.resize(std::strlen(text.c_str()));
    return text;
}
} // namespace

// The director is looked up once here so that the per-draw setters avoid the singleton call. They
// still fall back to getInstance() if the pointer is null.
GLProgram::GLProgram() : _director(Director::getInstance()) {}

// Shader handles are nonzero here only if link() was not reached or did not succeed, since a
// successful link deletes and zeroes them. The GL calls need the owning context to be current.
GLProgram::~GLProgram()
{
    if (_vertShader)
    {
        glDeleteShader(_vertShader);
    }
    if (_fragShader)
    {
        glDeleteShader(_fragShader);
    }
    _vertShader = _fragShader = 0;
    if (_program)
    {
        // Deletion goes through GLStateCache, as use() does, so the cache takes part in both
        // binding and removing a program.
        GLStateCache::deleteProgram(_program);
    }
    clearHashUniforms();
    _userUniforms.clear();
    _vertexAttribs.clear();
}

// Turns a semicolon-separated list into preprocessor lines: "A 1;B" becomes "\n#define A
// 1\n#define B\n". Text between semicolons is copied as is, so a value must not contain a
// semicolon itself. An empty list gives an empty string, which compileShader can pass on as an
// empty source piece.
std::string GLProgram::convertDefines(const std::string& compileTimeDefines)
{
    if (compileTimeDefines.empty())
    {
        return {};
    }
    std::string defines = compileTimeDefines;
    // The loop emits an entry only when it finds the semicolon after it, so without this the last
    // define would be lost.
    if (defines.back() != ';')
    {
        defines.push_back(';');
    }
    std::string out;
    size_t start = 0;
    for (size_t pos = defines.find(';'); pos != std::string::npos; pos = defines.find(';', start))
    {
        // Skips empty entries, as in "A;;B", which would otherwise produce a #define with no name
        // and fail to compile.
        if (pos > start)
        {
            out += "\n#define ";
            out.append(defines, start, pos - start);
        }
        start = pos + 1;
    }
    out += "\n";
    return out;
}

bool GLProgram::initWithByteArrays(const GLchar* vShaderByteArray, const GLchar* fShaderByteArray)
{
    return initWithByteArrays(vShaderByteArray, fShaderByteArray, "", "");
}

bool GLProgram::initWithByteArrays(const GLchar* vShaderByteArray, const GLchar* fShaderByteArray,
                                   const std::string& compileTimeDefines)
{
    return initWithByteArrays(vShaderByteArray, fShaderByteArray, "", compileTimeDefines);
}

// Creates the program, compiles the given stages and attaches them, but does not link. The caller
// continues with link() and then updateUniforms(), and can call bindAttribLocation() before
// linking. A null source skips that stage. If a stage fails to compile, the method returns false
// with _program and any created shaders still held, and the destructor releases them.
bool GLProgram::initWithByteArrays(const GLchar* vShaderByteArray, const GLchar* fShaderByteArray,
                                   const std::string& compileTimeHeaders,
                                   const std::string& compileTimeDefines)
{
    _program = glCreateProgram();
    const std::string defines = convertDefines(compileTimeDefines);

    _vertShader = _fragShader = 0;
    if (vShaderByteArray)
    {
        if (!compileShader(&_vertShader, GL_VERTEX_SHADER, vShaderByteArray, compileTimeHeaders, defines))
        {
            return false;
        }
    }
    if (fShaderByteArray)
    {
        if (!compileShader(&_fragShader, GL_FRAGMENT_SHADER, fShaderByteArray, compileTimeHeaders, defines))
        {
            return false;
        }
    }
    if (_vertShader)
    {
        glAttachShader(_program, _vertShader);
    }
    if (_fragShader)
    {
        glAttachShader(_program, _fragShader);
    }
    // Cached values belong to an earlier program's locations. If they stayed, a setter could find
    // its value unchanged and skip an upload that the new program needs.
    clearHashUniforms();
    return true;
}

// Builds the shader from four pieces in a fixed order: header, engine uniforms, defines, then the
// caller's source. Non-empty headers replace the default precision lines, so they must set any
// precision the uniform block needs. GLSL wants a #version directive ahead of all other code, so
// it can only go in the headers. The handle is written to *shader even when compilation fails,
// leaving the caller to own it.
bool GLProgram::compileShader(GLuint* shader, GLenum type, const GLchar* source, const std::string& headers,
                              const std::string& convertedDefines)
{
    if (!source)
    {
        return false;
    }
    const char* header = !headers.empty()
                             ? headers.c_str()
                             : (type == GL_VERTEX_SHADER ? kVertexPrecision : kFragmentPrecision);
    const GLchar* sources[] = {header, kUniformBlock, convertedDefines.c_str(), source};

    *shader = glCreateShader(type);
    // A null length array tells GL that each of the four strings is null-terminated.
    glShaderSource(*shader, 4, sources, nullptr);
    glCompileShader(*shader);

    GLint status = 0;
    glGetShaderiv(*shader, GL_COMPILE_STATUS, &status);
    if (!status)
    {
        // A failed shader must be loud: a silently broken program draws nothing and hides why.
        log("ERROR: Failed to compile %s shader:\n%s", type == GL_VERTEX_SHADER ? "vertex" : "fragment",
            shaderInfoLog(*shader).c_str());
        return false;
    }
    return status == GL_TRUE;
}

// GL applies attribute bindings at link time, so this must be called before link(). A binding for
// one of the predefined names is replaced there by the engine's own.
void GLProgram::bindAttribLocation(const std::string& attributeName, GLuint index) const
{
    glBindAttribLocation(_program, index, attributeName.c_str());
}

// Gives the common attributes the same location in every program, so vertex data set up by index
// works whichever program is in use. Names the shader does not use are harmless to bind.
void GLProgram::bindPredefinedVertexAttribs()
{
    for (int i = 0; i < kPredefinedAttribs; ++i)
    {
        glBindAttribLocation(_program, static_cast<GLuint>(i), ATTRIBUTE_NAMES[i]);
    }
}

// Binds the fixed locations, links, then reads back the attributes and uniforms the linker kept.
// It does not fill _builtInUniforms; updateUniforms() does that afterwards. On failure the program
// is deleted and _program becomes 0, so a second call stops at the first check, and
// initWithByteArrays must run again.
bool GLProgram::link()
{
    if (!_program)
    {
        log("ERROR: Cannot link a program that was never created");
        return false;
    }
    bindPredefinedVertexAttribs();
    glLinkProgram(_program);

    GLint status = GL_TRUE;
    glGetProgramiv(_program, GL_LINK_STATUS, &status);
    if (status == GL_TRUE)
    {
        parseVertexAttribs();
        parseUniforms();
        if (_vertShader)
        {
            // The linked program no longer needs the shader objects. As they are still attached,
            // GL only marks them and frees them along with the program.
            glDeleteShader(_vertShader);
        }
        if (_fragShader)
        {
            glDeleteShader(_fragShader);
        }
        _vertShader = _fragShader = 0;
        return true;
    }
    log("ERROR: Failed to link program %u:\n%s", _program, programInfoLog(_program).c_str());
    GLStateCache::deleteProgram(_program);
    _program = 0;
    return false;
}

// Records each attribute that survived linking, keyed by name, for getVertexAttrib. Attributes the
// shader declares but never uses are not active and so do not appear.
void GLProgram::parseVertexAttribs()
{
    GLint activeAttributes = 0;
    glGetProgramiv(_program, GL_ACTIVE_ATTRIBUTES, &activeAttributes);
    if (activeAttributes <= 0)
    {
        return;
    }
    GLint maxLength = 0;
    glGetProgramiv(_program, GL_ACTIVE_ATTRIBUTE_MAX_LENGTH, &maxLength);
    if (maxLength <= 0)
    {
        return;
    }
    // One element beyond maxLength, so that writing a terminator at index maxLength stays inside
    // the buffer.
    std::vector<GLchar> name(static_cast<size_t>(maxLength) + 1, '\0');
    for (GLint i = 0; i < activeAttributes; ++i)
    {
        VertexAttrib attribute;
        GLsizei length = 0;
        glGetActiveAttrib(_program, static_cast<GLuint>(i), maxLength, &length, &attribute.size,
                          &attribute.type, name.data());
        // The buffer is reused for each attribute, so the name is terminated explicitly. The clamp
        // keeps the index between 0 and maxLength whatever length the driver reports.
        name[static_cast<size_t>(std::min<GLint>(std::max<GLsizei>(length, 0), maxLength))] = '\0';
        attribute.name = name.data();
        attribute.index = static_cast<GLuint>(glGetAttribLocation(_program, name.data()));
        _vertexAttribs[attribute.name] = attribute;
    }
}

// Fills _userUniforms with the program's own uniforms, which getUniform serves. Locations are
// asked for by name because the index used to enumerate active uniforms is not a location.
void GLProgram::parseUniforms()
{
    GLint activeUniforms = 0;
    glGetProgramiv(_program, GL_ACTIVE_UNIFORMS, &activeUniforms);
    if (activeUniforms < 1)
    {
        return;
    }
    GLint maxLength = 0;
    glGetProgramiv(_program, GL_ACTIVE_UNIFORM_MAX_LENGTH, &maxLength);
    if (maxLength <= 0)
    {
        return;
    }
    std::vector<GLchar> name(static_cast<size_t>(maxLength) + 1, '\0');
    for (GLint i = 0; i < activeUniforms; ++i)
    {
        Uniform uniform;
        GLsizei length = 0;
        glGetActiveUniform(_program, static_cast<GLuint>(i), maxLength, &length, &uniform.size, &uniform.type,
                           name.data());
        name[static_cast<size_t>(std::min<GLint>(std::max<GLsizei>(length, 0), maxLength))] = '\0';
        // Built-in uniforms are resolved by updateUniforms instead. A shader author who starts a
        // custom name with KT_ will not find it through getUniform.
        if (std::strncmp(name.data(), "KT_", 3) == 0)
        {
            continue;
        }
        std::string uniformName = name.data();
        // Arrays are reported as "name[0]"; they are looked up by their plain name.
        if (maxLength > 3)
        {
            // For "u_bones[0]" the bracket is at 7, so the key becomes "u_bones"; GL accepts that
            // plain name as the location of element 0. The element count is still available in
            // uniform.size.
            const size_t bracket = uniformName.rfind('[');
            if (bracket != std::string::npos)
            {
                uniformName.resize(bracket);
            }
        }
        uniform.name = uniformName;
        uniform.location = glGetUniformLocation(_program, uniformName.c_str());
        // Reads and discards a pending GL error, so that a failed lookup is not blamed on a later,
        // unrelated call.
        glGetError();
        _userUniforms[uniformName] = uniform;
    }
}

// Run this after a successful link(): it resolves the built-in locations and derives the flags
// that setBuiltinUniforms tests on every draw. Until then those flags do not describe the linked
// program. It also leaves this program in use.
void GLProgram::updateUniforms()
{
    for (int i = 0; i < UNIFORM_MAX; ++i)
    {
        _builtInUniforms[i] = glGetUniformLocation(_program, BUILTIN_UNIFORM_NAMES[i]);
    }
    _flags.usesP = _builtInUniforms[UNIFORM_P_MATRIX] != -1;
    _flags.usesMultiViewP = _builtInUniforms[UNIFORM_MULTIVIEW_P_MATRIX] != -1;
    _flags.usesMV = _builtInUniforms[UNIFORM_MV_MATRIX] != -1;
    _flags.usesMVP = _builtInUniforms[UNIFORM_MVP_MATRIX] != -1;
    _flags.usesMultiViewMVP = _builtInUniforms[UNIFORM_MULTIVIEW_MVP_MATRIX] != -1;
    _flags.usesNormal = _builtInUniforms[UNIFORM_NORMAL_MATRIX] != -1;
    // One flag covers three uniforms, so some of their locations may still be -1 when it is set;
    // updateUniformLocation drops those.
    _flags.usesTime = _builtInUniforms[UNIFORM_TIME] != -1 || _builtInUniforms[UNIFORM_SIN_TIME] != -1 ||
                      _builtInUniforms[UNIFORM_COS_TIME] != -1;
    _flags.usesRandom = _builtInUniforms[UNIFORM_RANDOM01] != -1;

    // glUniform calls act on the program in use, so the sampler setup below would otherwise write
    // into a different one.
    use();
    for (int unit = 0; unit < 4; ++unit)
    {
        // Relies on the four sampler enum values being consecutive. KT_Texture2 gets unit 2, for
        // example. Samplers start at 0 after linking, so without this step all four would read
        // from unit 0.
        const GLint location = _builtInUniforms[UNIFORM_SAMPLER0 + unit];
        if (location != -1)
        {
            setUniform1i(location, unit);
        }
    }
    glGetError();
}

void GLProgram::use()
{
    GLStateCache::useProgram(_program);
}

// Asks the driver each time and returns -1 for a name that is not active. The setters accept -1
// and do nothing, so callers need not test for it.
GLint GLProgram::getUniformLocation(const std::string& name) const
{
    return glGetUniformLocation(_program, name.c_str());
}

// Returns a pointer into this object's own table, or null if the name is unknown. Array uniforms
// are found by their plain name, without "[0]". Callers must not free the pointer or keep it
// beyond the program's lifetime.
Uniform* GLProgram::getUniform(const std::string& name)
{
    auto it = _userUniforms.find(name);
    return it != _userUniforms.end() ? &it->second : nullptr;
}

VertexAttrib* GLProgram::getVertexAttrib(const std::string& name)
{
    auto it = _vertexAttribs.find(name);
    return it != _vertexAttribs.end() ? &it->second : nullptr;
}

// Low locations index a flat array, which avoids a hash lookup in the common case; the rest go to
// the map, where operator[] adds an empty entry on first use. The location must not be negative,
// which updateUniformLocation checks first.
GLProgram::CachedUniform& GLProgram::cachedUniform(GLint location)
{
    if (location < kFlatUniformLocations)
    {
        return _flatUniforms[static_cast<size_t>(location)];
    }
    return _hashForUniforms[location];
}

// Returns true when the value has to be sent to GL, and records it at the same time. A caller that
// gets true must therefore make the matching glUniform call, or the cache would claim a value the
// program never received.
bool GLProgram::updateUniformLocation(GLint location, const GLvoid* data, unsigned int bytes)
{
    // GL uses -1 for a uniform that does not exist, so there is nothing to send.
    if (location < 0)
    {
        return false;
    }
    CachedUniform& cached = cachedUniform(location);
    if (!cached.data)
    {
        // If allocation fails, the entry stays empty and the result is still true: the value is
        // sent anyway, and the next call tries to cache again.
        cached.data = std::malloc(bytes);
        if (cached.data)
        {
            std::memcpy(cached.data, data, bytes);
            cached.bytes = bytes;
        }
        return true;
    }
    if (cached.bytes < bytes)
    {
        // The result goes into a temporary because a failed realloc leaves the old block
        // allocated; assigning null over cached.data would leak it.
        void* grown = std::realloc(cached.data, bytes);
        if (!grown)
        {
            return true;
        }
        cached.data = grown;
        std::memcpy(cached.data, data, bytes);
        cached.bytes = bytes;
        return true;
    }
    // Only the incoming bytes are compared, and cached.bytes never shrinks. With four vec4 values
    // cached (64 bytes), an upload of two compares and replaces the first 32 bytes. The rest still
    // matches GL, which also leaves later array elements untouched.
    if (sameBytes(cached.data, data, bytes))
    {
        return false;
    }
    std::memcpy(cached.data, data, bytes);
    return true;
}

// Like the other setters, this one needs the program to be in use already. glUniform writes to the
// current program, while the cache records the value for this object, so with another program
// bound the two would disagree and later calls could be skipped.
void GLProgram::setUniform1i(GLint location, GLint i1)
{
    if (updateUniformLocation(location, &i1, sizeof(i1)))
    {
        glUniform1i(location, i1);
    }
}

void GLProgram::setUniform1f(GLint location, GLfloat f1)
{
    if (updateUniformLocation(location, &f1, sizeof(f1)))
    {
        glUniform1f(location, f1);
    }
}

void GLProgram::setUniform2f(GLint location, GLfloat f1, GLfloat f2)
{
    // The components are packed into one array so that they can be compared and cached as a single
    // block.
    const GLfloat floats[2] = {f1, f2};
    if (updateUniformLocation(location, floats, sizeof(floats)))
    {
        glUniform2f(location, f1, f2);
    }
}

void GLProgram::setUniform3f(GLint location, GLfloat f1, GLfloat f2, GLfloat f3)
{
    const GLfloat floats[3] = {f1, f2, f3};
    if (updateUniformLocation(location, floats, sizeof(floats)))
    {
        glUniform3f(location, f1, f2, f3);
    }
}

void GLProgram::setUniform4f(GLint location, GLfloat f1, GLfloat f2, GLfloat f3, GLfloat f4)
{
    const GLfloat floats[4] = {f1, f2, f3, f4};
    if (updateUniformLocation(location, floats, sizeof(floats)))
    {
        glUniform4f(location, f1, f2, f3, f4);
    }
}

// In the array setters count is a number of elements, not of floats. Three vec2 values in
// setUniform2fv are 3 * 2 floats, or 24 bytes.
void GLProgram::setUniform1fv(GLint location, const GLfloat* floats, unsigned int count)
{
    if (updateUniformLocation(location, floats, sizeof(float) * count))
    {
        glUniform1fv(location, static_cast<GLsizei>(count), floats);
    }
}

void GLProgram::setUniform2fv(GLint location, const GLfloat* floats, unsigned int count)
{
    if (updateUniformLocation(location, floats, sizeof(float) * 2 * count))
    {
        glUniform2fv(location, static_cast<GLsizei>(count), floats);
    }
}

void GLProgram::setUniform3fv(GLint location, const GLfloat* floats, unsigned int count)
{
    if (updateUniformLocation(location, floats, sizeof(float) * 3 * count))
    {
        glUniform3fv(location, static_cast<GLsizei>(count), floats);
    }
}

void GLProgram::setUniform4fv(GLint location, const GLfloat* floats, unsigned int count)
{
    if (updateUniformLocation(location, floats, sizeof(float) * 4 * count))
    {
        glUniform4fv(location, static_cast<GLsizei>(count), floats);
    }
}

// GL_FALSE means the matrices are already in column-major order. The nine floats are tightly
// packed, with no padding per column.
void GLProgram::setUniformMatrix3fv(GLint location, const GLfloat* matrices, unsigned int count)
{
    if (updateUniformLocation(location, matrices, sizeof(float) * 9 * count))
    {
        glUniformMatrix3fv(location, static_cast<GLsizei>(count), GL_FALSE, matrices);
    }
}

void GLProgram::setUniformMatrix4fv(GLint location, const GLfloat* matrices, unsigned int count)
{
    // A single matrix is 64 bytes, so the comparison takes the fixed-size path in sameBytes.
    if (updateUniformLocation(location, matrices, sizeof(float) * 16 * count))
    {
        glUniformMatrix4fv(location, static_cast<GLsizei>(count), GL_FALSE, matrices);
    }
}

// Uses the top of the director's model-view stack; callers that have their own matrix use
// setBuiltinUniformsWithMatrix directly.
void GLProgram::setBuiltinUniforms()
{
    Director* director = _director ? _director : Director::getInstance();
    setBuiltinUniformsWithMatrix(director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW));
}

// Sends the built-ins this program uses, guided by the flags from updateUniforms. The program must
// be in use. Values that did not change since the last draw stop at the cache, so calling this for
// every draw is cheap.
void GLProgram::setBuiltinUniformsWithMatrix(const Mat4& matrixMV)
{
    Director* director = _director ? _director : Director::getInstance();
    const Mat4& matrixP = director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);

    if (_flags.usesP)
    {
        setUniformMatrix4fv(_builtInUniforms[UNIFORM_P_MATRIX], matrixP.m, 1);
    }
    if (_flags.usesMultiViewP)
    {
        setMultiViewUniform(UNIFORM_MULTIVIEW_P_MATRIX, nullptr);
    }
    if (_flags.usesMV)
    {
        setUniformMatrix4fv(_builtInUniforms[UNIFORM_MV_MATRIX], matrixMV.m, 1);
    }
    if (_flags.usesMVP)
    {
        Mat4 matrixMVP;
        // Projection goes on the left, so a vertex is transformed by model-view first and then by
        // projection.
        Mat4::multiplyMatrices(matrixP, matrixMV, &matrixMVP);
        setUniformMatrix4fv(_builtInUniforms[UNIFORM_MVP_MATRIX], matrixMVP.m, 1);
    }
    // One combined test keeps the less common uniforms out of the short path.
    if (_flags.usesMultiViewMVP || _flags.usesNormal || _flags.usesTime || _flags.usesRandom)
    {
        setRarerBuiltinUniforms(matrixMV);
    }
}

// Out of line, so the sprite programs' per-draw path (projection only) stays short.
void GLProgram::setMultiViewUniform(int uniform, const Mat4* matrixMV)
{
    Director* director = _director ? _director : Director::getInstance();
    // Capped at 4, the size of both the local array and the shader's uniform arrays.
    const size_t stacks = std::min<size_t>(director->getProjectionStackCount(), 4);
    Mat4 views[4];
    for (size_t i = 0; i < stacks; ++i)
    {
        // A null matrix selects plain projections, for KT_MultiViewPMatrix; otherwise each
        // projection is combined with the model-view matrix.
        if (matrixMV)
        {
            Mat4::multiplyMatrices(director->getProjectionMatrix(i), *matrixMV, &views[i]);
        }
        else
        {
            views[i] = director->getProjectionMatrix(i);
        }
    }
    // All four matrices are sent even when there are fewer stacks; with two, entries 2 and 3 keep
    // what the Mat4 constructor gave them. Passing views[0].m for four matrices relies on Mat4
    // holding nothing but its 16 floats, so the array is 64 floats in a row.
    setUniformMatrix4fv(_builtInUniforms[uniform], views[0].m, 4);
}

void GLProgram::setRarerBuiltinUniforms(const Mat4& matrixMV)
{
    Director* director = _director ? _director : Director::getInstance();
    if (_flags.usesMultiViewMVP)
    {
        setMultiViewUniform(UNIFORM_MULTIVIEW_MVP_MATRIX, &matrixMV);
    }
    // Normals need the inverse transpose of the model-view matrix to stay perpendicular under
    // uneven scaling. With a scale of 2 along x, the inverse holds 0.5 there, so normalMat[0] is
    // 0.5. Translation is cleared first because directions have no position.
    if (_flags.usesNormal)
    {
        Mat4 mvInverse = matrixMV;
        mvInverse.m[12] = mvInverse.m[13] = mvInverse.m[14] = 0.0f;
        mvInverse.inverse();
        mvInverse.transpose();
        // Takes the upper-left 3x3 part column by column, skipping the fourth element of each
        // column (indices 3, 7 and 11).
        const GLfloat normalMat[9] = {mvInverse.m[0], mvInverse.m[1], mvInverse.m[2],
                                      mvInverse.m[4], mvInverse.m[5], mvInverse.m[6],
                                      mvInverse.m[8], mvInverse.m[9], mvInverse.m[10]};
        setUniformMatrix3fv(_builtInUniforms[UNIFORM_NORMAL_MATRIX], normalMat, 1);
    }
    if (_flags.usesTime)
    {
        // Time is derived from the frame count, not from a clock, so it advances by one interval
        // per frame even when frames run late. At an interval of 1/60 and 120 frames it is 2, and
        // KT_Time becomes (0.2, 2, 4, 8).
        const float time = static_cast<float>(director->getAnimationInterval() * director->getTotalFrames());
        setUniform4f(_builtInUniforms[UNIFORM_TIME], time / 10.0f, time, time * 2, time * 4);
        setUniform4f(_builtInUniforms[UNIFORM_SIN_TIME], time / 8.0f, time / 4.0f, time / 2.0f,
                     std::sin(time));
        setUniform4f(_builtInUniforms[UNIFORM_COS_TIME], time / 8.0f, time / 4.0f, time / 2.0f,
                     std::cos(time));
    }
    if (_flags.usesRandom)
    {
        // The scale is 2 to the power of -31, so a rand() result of 1073741824 gives 0.5. Four new
        // numbers are drawn on each call, so this uniform is normally sent again on every draw.
        const float scale = 1.0f / 2147483648.0f;
        setUniform4f(_builtInUniforms[UNIFORM_RANDOM01], static_cast<float>(std::rand()) * scale,
                     static_cast<float>(std::rand()) * scale, static_cast<float>(std::rand()) * scale,
                     static_cast<float>(std::rand()) * scale);
    }
}

// Forgets the GL handles without deleting them, which suits objects that have already gone with
// their context; on a live context they would leak. The destructor then makes no GL delete calls.
// Before the program is used again it must be initialised, linked and passed through
// updateUniforms, because the stored locations are zeroed here.
void GLProgram::reset()
{
    _vertShader = _fragShader = 0;
    for (GLint& location : _builtInUniforms)
    {
        location = 0;
    }
    _program = 0;
    clearHashUniforms();
}

// Frees the cached copies, which come from malloc and have no other owner. Afterwards the first
// set of each location goes to GL again.
void GLProgram::clearHashUniforms()
{
    for (CachedUniform& cached : _flatUniforms)
    {
        std::free(cached.data);
        // The null pointer marks the slot as empty for updateUniformLocation and keeps a second
        // clear, such as the destructor's after reset(), from freeing the block twice.
        cached = CachedUniform();
    }
    for (auto& entry : _hashForUniforms)
    {
        std::free(entry.second.data);
    }
    _hashForUniforms.clear();
}

std::string GLProgram::getDescription() const
{
    char buffer[128];
    // snprintf cuts the text off rather than overrun the buffer. After a successful link both
    // shader numbers print as 0, since their handles have been released.
    std::snprintf(buffer, sizeof(buffer),
                  "<GLProgram = %08zX | Program = %i, VertexShader = %i, FragmentShader = %i>",
                  reinterpret_cast<size_t>(this), static_cast<int>(_program), static_cast<int>(_vertShader),
                  static_cast<int>(_fragShader));
    return buffer;
}
} // namespace kite
