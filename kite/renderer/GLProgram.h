// A compiled and linked GL program with the engine's shader prelude, its attribute and uniform
// tables, the built-in "KT_" uniforms and a per-location cache of the last uploaded values.
#pragma once

#include "kite/core/math/Mat4.h"
#include "kite/core/base/Ref.h"
#include "kite/renderer/GLFunctions.h"

#include <array>
#include <string>
#include <unordered_map>

namespace kite
{
class Director;

struct VertexAttrib
{
    GLuint index = 0;
    GLint size = 0;
    GLenum type = 0;
    std::string name;
};

struct Uniform
{
    GLint location = -1;
    GLint size = 0;
    GLenum type = 0;
    std::string name;
};

class GLProgram : public Ref
{
public:
    // Fixed attribute locations bound before every link.
    enum
    {
        VERTEX_ATTRIB_POSITION,
        VERTEX_ATTRIB_COLOR,
        VERTEX_ATTRIB_TEX_COORD,
        VERTEX_ATTRIB_TEX_COORD1,
        VERTEX_ATTRIB_TEX_COORD2,
        VERTEX_ATTRIB_TEX_COORD3,
        VERTEX_ATTRIB_NORMAL,
        VERTEX_ATTRIB_BLEND_WEIGHT,
        VERTEX_ATTRIB_BLEND_INDEX,
        VERTEX_ATTRIB_TANGENT,
        VERTEX_ATTRIB_BINORMAL,
        VERTEX_ATTRIB_MAX,
    };

    // Indices into the built-in uniform table.
    enum
    {
        UNIFORM_AMBIENT_COLOR,
        UNIFORM_P_MATRIX,
        UNIFORM_MULTIVIEW_P_MATRIX,
        UNIFORM_MV_MATRIX,
        UNIFORM_MVP_MATRIX,
        UNIFORM_MULTIVIEW_MVP_MATRIX,
        UNIFORM_NORMAL_MATRIX,
        UNIFORM_TIME,
        UNIFORM_SIN_TIME,
        UNIFORM_COS_TIME,
        UNIFORM_RANDOM01,
        UNIFORM_SAMPLER0,
        UNIFORM_SAMPLER1,
        UNIFORM_SAMPLER2,
        UNIFORM_SAMPLER3,
        UNIFORM_MAX,
    };

    // Keys of the built-in programs in the program cache.
    static const char* const SHADER_NAME_POSITION_TEXTURE_COLOR;
    static const char* const SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP;
    static const char* const SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST;
    static const char* const SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST_NO_MV;
    static const char* const SHADER_NAME_POSITION_COLOR;
    static const char* const SHADER_NAME_POSITION_COLOR_TEXASPOINTSIZE;
    static const char* const SHADER_NAME_POSITION_COLOR_NO_MVP;
    static const char* const SHADER_NAME_POSITION_TEXTURE;
    static const char* const SHADER_NAME_POSITION_TEXTURE_U_COLOR;
    static const char* const SHADER_NAME_POSITION_TEXTURE_A8_COLOR;
    static const char* const SHADER_NAME_POSITION_U_COLOR;
    static const char* const SHADER_NAME_POSITION_LENGTH_TEXTURE_COLOR;
    static const char* const SHADER_NAME_LABEL_DISTANCEFIELD_NORMAL;
    static const char* const SHADER_NAME_LABEL_DISTANCEFIELD_GLOW;
    static const char* const SHADER_NAME_POSITION_GRAYSCALE;
    static const char* const SHADER_NAME_LABEL_NORMAL;
    static const char* const SHADER_NAME_LABEL_OUTLINE;
    static const char* const SHADER_3D_POSITION;
    static const char* const SHADER_3D_POSITION_TEXTURE;
    static const char* const SHADER_3D_SKINPOSITION_TEXTURE;
    static const char* const SHADER_3D_POSITION_NORMAL;
    static const char* const SHADER_3D_POSITION_NORMAL_TEXTURE;
    static const char* const SHADER_3D_SKINPOSITION_NORMAL_TEXTURE;
    static const char* const SHADER_3D_POSITION_BUMPEDNORMAL_TEXTURE;
    static const char* const SHADER_3D_SKINPOSITION_BUMPEDNORMAL_TEXTURE;
    static const char* const SHADER_3D_PARTICLE_TEXTURE;
    static const char* const SHADER_3D_PARTICLE_COLOR;
    static const char* const SHADER_3D_SKYBOX;
    static const char* const SHADER_3D_TERRAIN;
    static const char* const SHADER_CAMERA_CLEAR;
    static const char* const SHADER_NAME_ETC1AS_POSITION_TEXTURE_COLOR;
    static const char* const SHADER_NAME_ETC1AS_POSITION_TEXTURE_COLOR_NO_MVP;
    static const char* const SHADER_NAME_ETC1AS_POSITION_TEXTURE_GRAY;
    static const char* const SHADER_NAME_ETC1AS_POSITION_TEXTURE_GRAY_NO_MVP;
    static const char* const SHADER_LAYER_RADIAL_GRADIENT;

    // Built-in uniform names, in table order, and the alpha-test threshold.
    static const char* const BUILTIN_UNIFORM_NAMES[UNIFORM_MAX];
    static const char* const UNIFORM_NAME_ALPHA_TEST_VALUE;

    // Attribute names, in location order.
    static const char* const ATTRIBUTE_NAMES[VERTEX_ATTRIB_MAX];
    static const char* const ATTRIBUTE_NAME_POSITION;
    static const char* const ATTRIBUTE_NAME_COLOR;
    static const char* const ATTRIBUTE_NAME_TEX_COORD;

    GLProgram();
    ~GLProgram() override;

    bool initWithByteArrays(const GLchar* vShaderByteArray, const GLchar* fShaderByteArray);
    bool initWithByteArrays(const GLchar* vShaderByteArray, const GLchar* fShaderByteArray,
                            const std::string& compileTimeDefines);
    bool initWithByteArrays(const GLchar* vShaderByteArray, const GLchar* fShaderByteArray,
                            const std::string& compileTimeHeaders, const std::string& compileTimeDefines);

    void bindAttribLocation(const std::string& attributeName, GLuint index) const;
    bool link();
    void use();
    void updateUniforms();

    GLint getUniformLocation(const std::string& name) const;
    Uniform* getUniform(const std::string& name);
    VertexAttrib* getVertexAttrib(const std::string& name);
    const std::unordered_map<std::string, Uniform>& getUserUniforms() const { return _userUniforms; }
    const std::unordered_map<std::string, VertexAttrib>& getVertexAttribs() const { return _vertexAttribs; }
    GLint getBuiltinUniformLocation(int index) const { return _builtInUniforms[index]; }

    // Each setter uploads only when the value differs from the last one sent to the location.
    // The program must be in use.
    void setUniform1i(GLint location, GLint i1);
    void setUniform1f(GLint location, GLfloat f1);
    void setUniform2f(GLint location, GLfloat f1, GLfloat f2);
    void setUniform3f(GLint location, GLfloat f1, GLfloat f2, GLfloat f3);
    void setUniform4f(GLint location, GLfloat f1, GLfloat f2, GLfloat f3, GLfloat f4);
    void setUniform1fv(GLint location, const GLfloat* floats, unsigned int count);
    void setUniform2fv(GLint location, const GLfloat* floats, unsigned int count);
    void setUniform3fv(GLint location, const GLfloat* floats, unsigned int count);
    void setUniform4fv(GLint location, const GLfloat* floats, unsigned int count);
    void setUniformMatrix3fv(GLint location, const GLfloat* matrices, unsigned int count);
    void setUniformMatrix4fv(GLint location, const GLfloat* matrices, unsigned int count);

    // True when the bytes differ from what the location last received (and remembers them).
    bool updateUniformLocation(GLint location, const GLvoid* data, unsigned int bytes);

    void setBuiltinUniforms();
    void setBuiltinUniformsWithMatrix(const Mat4& modelView);

    // Forgets the GL objects without deleting them, so the same object can be loaded again.
    void reset();

    std::string getDescription() const;
    GLuint getProgram() const { return _program; }

    bool usesTime() const { return _flags.usesTime; }
    bool usesMVP() const { return _flags.usesMVP; }
    bool usesP() const { return _flags.usesP; }
    bool usesMV() const { return _flags.usesMV; }

    // "A;B=2" becomes "\n#define A\n#define B=2\n"; empty stays empty.
    static std::string convertDefines(const std::string& compileTimeDefines);

private:
    bool compileShader(GLuint* shader, GLenum type, const GLchar* source, const std::string& headers,
                       const std::string& convertedDefines);
    void bindPredefinedVertexAttribs();
    [[gnu::noinline]] void setMultiViewUniform(int uniform, const Mat4* matrixMV);
    [[gnu::noinline]] void setRarerBuiltinUniforms(const Mat4& matrixMV);
    void parseVertexAttribs();
    void parseUniforms();
    void clearHashUniforms();

    // The last value sent to one location; no data means nothing was sent yet.
    struct CachedUniform
    {
        void* data = nullptr;
        unsigned int bytes = 0;
    };
    CachedUniform& cachedUniform(GLint location);

    // GL hands out small consecutive locations: those are looked up by index, which keeps the
    // per-draw matrix check cheap; any other location falls back to the map.
    static constexpr GLint kFlatUniformLocations = 64;

    struct Flags
    {
        bool usesTime = false;
        bool usesNormal = false;
        bool usesMVP = false;
        bool usesMultiViewMVP = false;
        bool usesMV = false;
        bool usesP = false;
        bool usesMultiViewP = false;
        bool usesRandom = false;
    };

    GLuint _program = 0;
    GLuint _vertShader = 0;
    GLuint _fragShader = 0;
    GLint _builtInUniforms[UNIFORM_MAX] = {};
    std::unordered_map<std::string, Uniform> _userUniforms;
    std::unordered_map<std::string, VertexAttrib> _vertexAttribs;
    std::array<CachedUniform, kFlatUniformLocations> _flatUniforms{};
    std::unordered_map<GLint, CachedUniform> _hashForUniforms;
    Director* _director = nullptr;
    Flags _flags;
};
} // namespace kite
