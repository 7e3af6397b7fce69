// Program states: one GL program paired with the values of its own uniforms and the sources of its
// vertex attributes, shared through the program-state cache (one state per program).
#pragma once

#include "kite/core/math/Mat4.h"
#include "kite/core/base/Ref.h"
#include "kite/core/math/Vec2.h"
#include "kite/core/math/Vec3.h"
#include "kite/core/math/Vec4.h"
#include "kite/renderer/GLFunctions.h"
#include "kite/renderer/GLProgram.h"

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kite
{
class Node;
class Texture2D;

class UniformValue
{
public:
    UniformValue();
    UniformValue(Uniform* uniform, GLProgram* glprogram);
    UniformValue(const UniformValue& other);
    UniformValue& operator=(const UniformValue& other);
    ~UniformValue();

    void setInt(int value);
    void setFloat(float value);
    void setFloatv(size_t size, const float* pointer);
    void setVec2(const Vec2& value);
    void setVec3(const Vec3& value);
    void setVec4(const Vec4& value);
    void setMat4(const Mat4& value);
    void setCallback(const std::function<void(GLProgram*, Uniform*)>& callback);
    // A sampler: the texture name goes to the given unit, and the unit number to the uniform.
    void setTexture(GLuint textureId, GLuint textureUnit);
    void setTexture(Texture2D* texture, GLuint textureUnit);

    void apply();

    Uniform* getUniform() const { return _uniform; }
    void setUniform(Uniform* uniform) { _uniform = uniform; }

private:
    enum class Type
    {
        VALUE,
        POINTER,
        CALLBACK_FN,
    };

    void releaseHeld();
    // A value of floats copied into its own slot of the union, in place of whatever was held.
    template <size_t N> void setFloats(float (&slot)[N], const float (&floats)[N]);

    Uniform* _uniform = nullptr;
    GLProgram* _glprogram = nullptr;
    Type _type = Type::VALUE;
    // Set only by setTexture(Texture2D*): the union alone cannot tell a held texture from the
    // bytes of another kind of value, whatever the uniform's type claims.
    bool _retainsTexture = false;

    union U
    {
        float floatValue;
        int intValue;
        float v2Value[2];
        float v3Value[3];
        float v4Value[4];
        float matrix[16];
        struct
        {
            GLuint textureId;
            GLuint textureUnit;
            Texture2D* texture;
        } tex;
        struct
        {
            const float* pointer;
            GLsizei size;
        } floatv;
        std::function<void(GLProgram*, Uniform*)>* callback;
    } _value;
};

class VertexAttribValue
{
public:
    VertexAttribValue() = default;
    explicit VertexAttribValue(VertexAttrib* vertexAttrib);
    VertexAttribValue(const VertexAttribValue& other) = default;
    VertexAttribValue& operator=(const VertexAttribValue& other) = default;
    ~VertexAttribValue() = default;

    void setPointer(GLint size, GLenum type, GLboolean normalized, GLsizei stride, GLvoid* pointer);
    void setCallback(const std::function<void(VertexAttrib*)>& callback);
    void apply();

    VertexAttrib* getVertexAttrib() const { return _vertexAttrib; }
    void setVertexAttrib(VertexAttrib* attrib) { _vertexAttrib = attrib; }
    bool isEnabled() const { return _enabled; }

private:
    VertexAttrib* _vertexAttrib = nullptr;
    bool _useCallback = false;
    bool _enabled = false;
    struct
    {
        GLint size = 0;
        GLenum type = 0;
        GLboolean normalized = GL_FALSE;
        GLsizei stride = 0;
        GLvoid* pointer = nullptr;
    } _pointer;
    std::function<void(VertexAttrib*)> _callback;
};

class GLProgramState : public Ref
{
public:
    // Resolves "auto bindings" of uniforms for a node. The list of resolvers starts empty.
    class AutoBindingResolver
    {
    public:
        AutoBindingResolver();
        virtual ~AutoBindingResolver();
        virtual bool resolveAutoBinding(GLProgramState* state, Node* node, const std::string& uniformName,
                                        const std::string& autoBinding) = 0;
    };

    // The shared state of a program (one per program, from the program-state cache).
    static GLProgramState* getOrCreateWithGLProgram(GLProgram* glprogram);
    static GLProgramState* getOrCreateWithGLProgramName(const std::string& glProgramName);
    // Switches the plain texture-colour keys to their separate-alpha forms when the texture has one.
    static GLProgramState* getOrCreateWithGLProgramNameAndTexture(const std::string& glProgramName,
                                                                  Texture2D* texture);

    GLProgramState();
    ~GLProgramState() override;

    bool init(GLProgram* program);

    void apply(const Mat4& modelView);
    void applyGLProgram(const Mat4& modelView);
    void applyAttributes(bool applyAttribFlags = true);
    void applyUniforms();

    GLProgram* getGLProgram() const { return _glprogram; }
    uint32_t getVertexAttribsFlags() const { return _vertexAttribsFlags; }
    size_t getVertexAttribCount() const { return _attributes.size(); }
    size_t getUniformCount() const { return _uniforms.size(); }

    void setVertexAttribPointer(const std::string& name, GLint size, GLenum type, GLboolean normalized,
                                GLsizei stride, GLvoid* pointer);
    void setVertexAttribCallback(const std::string& name, const std::function<void(VertexAttrib*)>& callback);

    void setUniformInt(const std::string& uniformName, int value);
    void setUniformFloat(const std::string& uniformName, float value);
    void setUniformFloatv(const std::string& uniformName, size_t size, const float* pointer);
    void setUniformVec2(const std::string& uniformName, const Vec2& value);
    void setUniformVec3(const std::string& uniformName, const Vec3& value);
    void setUniformVec4(const std::string& uniformName, const Vec4& value);
    void setUniformMat4(const std::string& uniformName, const Mat4& value);
    void setUniformCallback(const std::string& uniformName,
                            const std::function<void(GLProgram*, Uniform*)>& callback);
    void setUniformTexture(const std::string& uniformName, GLuint textureId);

    void setNodeBinding(Node* target);
    Node* getNodeBinding() const { return _nodeBinding; }
    void setParameterAutoBinding(const std::string& uniformName, const std::string& autoBinding);

private:
    // Runs at the start of every apply step, so the clean case stays a single inline test.
    void updateUniformsAndAttributes()
    {
        if (_uniformAttributeValueDirty)
        {
            rebindUniformsAndAttributes();
        }
    }
    void rebindUniformsAndAttributes();
    UniformValue* getUniformValue(const std::string& name);
    VertexAttribValue* getVertexAttribValue(const std::string& name);

    bool _uniformAttributeValueDirty = true;
    std::unordered_map<std::string, GLint> _uniformsByName;
    std::unordered_map<GLint, UniformValue> _uniforms;
    std::unordered_map<std::string, VertexAttribValue> _attributes;
    std::unordered_map<std::string, int> _boundTextureUnits;
    int _textureUnitIndex = 4;
    uint32_t _vertexAttribsFlags = 0;
    GLProgram* _glprogram = nullptr;
    Node* _nodeBinding = nullptr;
    std::unordered_map<std::string, std::string> _autoBindings;

    static std::vector<AutoBindingResolver*> _customAutoBindingResolvers;
};

// One shared GLProgramState per program. Created on first use, ended at the director's reset.
class GLProgramStateCache
{
public:
    static GLProgramStateCache* getInstance();
    static void destroyInstance();

    GLProgramState* getGLProgramState(GLProgram* program);
    void removeAllGLProgramState();

private:
    GLProgramStateCache() = default;
    ~GLProgramStateCache();

    std::unordered_map<GLProgram*, GLProgramState*> _glProgramStates;
    static GLProgramStateCache* s_instance;
};
} // namespace kite
