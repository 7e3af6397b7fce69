// Program states, their uniform and attribute values, and the cache that shares one state per program.
#include "kite/renderer/GLProgramState.h"

#include "kite/core/Log.h"
#include "kite/renderer/GLProgramCache.h"
#include "kite/renderer/GLStateCache.h"
#include "kite/renderer/textures/Texture2D.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace kite
{
// ---------------------------------------------------------------------------------------------
// UniformValue

UniformValue::UniformValue()
{
    // Zeroing the whole union leaves every pointer slot null and every number 0, whichever member
    // is read first.
    std::memset(&_value, 0, sizeof(_value));
}

// Ties the value to one uniform of one program, holding both as plain pointers with no retain. The
// type stays VALUE over a zeroed union, so a uniform nobody has set is still written on apply: a
// float gets 0.0, and a sampler gets unit 0 with texture name 0 bound there.
UniformValue::UniformValue(Uniform* uniform, GLProgram* glprogram) : _uniform(uniform), _glprogram(glprogram)
{
    std::memset(&_value, 0, sizeof(_value));
}

// Starts from an empty value and hands over to the assignment operator. The member defaults
// (VALUE, no texture held) matter here, because the assignment first releases whatever this object
// seems to hold.
UniformValue::UniformValue(const UniformValue& other)
{
    std::memset(&_value, 0, sizeof(_value));
    *this = other;
}

// Copies the union bit by bit, then repairs ownership: a callback is cloned so that each copy
// deletes its own, and a held texture gains one more reference. A float array set through
// setFloatv is not cloned, so both copies point at the caller's memory.
UniformValue& UniformValue::operator=(const UniformValue& other)
{
    // Without this test a self-assignment would delete its own callback and then try to copy from
    // it.
    if (this == &other)
    {
        return *this;
    }
    // Must run while the old type and union are still in place, as they tell what has to be freed.
    releaseHeld();
    _uniform = other._uniform;
    _glprogram = other._glprogram;
    _type = other._type;
    _value = other._value;
    _retainsTexture = other._retainsTexture;
    // At this point the union holds the other object's callback pointer; replacing it with a clone
    // avoids a double delete when both objects are destroyed.
    if (_type == Type::CALLBACK_FN && other._value.callback)
    {
        _value.callback = new std::function<void(GLProgram*, Uniform*)>(*other._value.callback);
    }
    else if (_retainsTexture)
    {
        _value.tex.texture->retain();
    }
    return *this;
}

UniformValue::~UniformValue()
{
    releaseHeld();
}

// Gives back what the union owns, either a heap callback or a retained texture; plain values and
// raw float pointers need nothing. The type is left as it was, so each setter calls this first,
// then writes its slot and sets the new type. The nulled pointers make a second call harmless.
void UniformValue::releaseHeld()
{
    if (_type == Type::CALLBACK_FN)
    {
        delete _value.callback;
        _value.callback = nullptr;
    }
    else if (_retainsTexture)
    {
        _value.tex.texture->release();
        _value.tex.texture = nullptr;
    }
    _retainsTexture = false;
}

// Sends the stored value to GL. How it was stored picks the outer case and the uniform's declared
// GL type picks the setter, so the union is read by the shader's type and not by the setter last
// used: setInt on a GL_FLOAT uniform would have its bits read as a float. Pairs without a case are
// skipped silently.
void UniformValue::apply()
{
    if (!_uniform || !_glprogram)
    {
        return;
    }
    const GLint location = _uniform->location;
    switch (_type)
    {
    case Type::CALLBACK_FN:
        // Tests both the heap pointer and the function in it, since calling an empty std::function
        // throws.
        if (_value.callback && *_value.callback)
        {
            (*_value.callback)(_glprogram, _uniform);
        }
        break;
    case Type::POINTER:
        switch (_uniform->type)
        {
        case GL_FLOAT:
            _glprogram->setUniform1fv(location, _value.floatv.pointer,
                                      static_cast<unsigned>(_value.floatv.size));
            break;
        case GL_FLOAT_VEC2:
            _glprogram->setUniform2fv(location, _value.floatv.pointer,
                                      static_cast<unsigned>(_value.floatv.size));
            break;
        case GL_FLOAT_VEC3:
            _glprogram->setUniform3fv(location, _value.floatv.pointer,
                                      static_cast<unsigned>(_value.floatv.size));
            break;
        case GL_FLOAT_VEC4:
            _glprogram->setUniform4fv(location, _value.floatv.pointer,
                                      static_cast<unsigned>(_value.floatv.size));
            break;
        default:
            break;
        }
        break;
    case Type::VALUE:
        switch (_uniform->type)
        {
        case GL_INT:
            _glprogram->setUniform1i(location, _value.intValue);
            break;
        case GL_FLOAT:
            _glprogram->setUniform1f(location, _value.floatValue);
            break;
        case GL_FLOAT_VEC2:
            _glprogram->setUniform2f(location, _value.v2Value[0], _value.v2Value[1]);
            break;
        case GL_FLOAT_VEC3:
            _glprogram->setUniform3f(location, _value.v3Value[0], _value.v3Value[1], _value.v3Value[2]);
            break;
        case GL_FLOAT_VEC4:
            _glprogram->setUniform4f(location, _value.v4Value[0], _value.v4Value[1], _value.v4Value[2],
                                     _value.v4Value[3]);
            break;
        case GL_FLOAT_MAT4:
            _glprogram->setUniformMatrix4fv(location, _value.matrix, 1);
            break;
        case GL_SAMPLER_2D:
            // The uniform receives the unit number, while the texture name is bound to that unit
            // through the state cache. Both halves are needed for the sampler to read the right
            // texture.
            _glprogram->setUniform1i(location, static_cast<GLint>(_value.tex.textureUnit));
            GLStateCache::bindTexture2DN(_value.tex.textureUnit, _value.tex.textureId);
            break;
        case GL_SAMPLER_CUBE:
            _glprogram->setUniform1i(location, static_cast<GLint>(_value.tex.textureUnit));
            GLStateCache::bindTextureN(_value.tex.textureUnit, _value.tex.textureId, GL_TEXTURE_CUBE_MAP);
            break;
        default:
            break;
        }
        break;
    }
}

void UniformValue::setInt(int value)
{
    releaseHeld();
    _value.intValue = value;
    _type = Type::VALUE;
}

void UniformValue::setFloat(float value)
{
    releaseHeld();
    _value.floatValue = value;
    _type = Type::VALUE;
}

// Keeps only the pointer, and the floats are read at each apply. The caller must keep the array
// alive until the value is replaced, and changes made to the array show up at the next apply
// without another call.
void UniformValue::setFloatv(size_t size, const float* pointer)
{
    releaseHeld();
    _value.floatv.pointer = pointer;
    _value.floatv.size = static_cast<GLsizei>(size);
    _type = Type::POINTER;
}

// The shared N makes slot and source agree in length at compile time. The old value is released
// before the copy because the slot overlaps the pointers that releaseHeld reads.
template <size_t N> void UniformValue::setFloats(float (&slot)[N], const float (&floats)[N])
{
    releaseHeld();
    std::memcpy(slot, floats, sizeof(slot));
    _type = Type::VALUE;
}

void UniformValue::setVec2(const Vec2& value)
{
    setFloats(_value.v2Value, {value.x, value.y});
}

void UniformValue::setVec3(const Vec3& value)
{
    setFloats(_value.v3Value, {value.x, value.y, value.z});
}

void UniformValue::setVec4(const Vec4& value)
{
    setFloats(_value.v4Value, {value.x, value.y, value.z, value.w});
}

void UniformValue::setMat4(const Mat4& value)
{
    setFloats(_value.matrix, value.m);
}

// The callback lives on the heap because a std::function has a constructor and destructor of its
// own, which a plain union member cannot run. This object owns the copy and frees it in
// releaseHeld.
void UniformValue::setCallback(const std::function<void(GLProgram*, Uniform*)>& callback)
{
    releaseHeld();
    _value.callback = new std::function<void(GLProgram*, Uniform*)>(callback);
    _type = Type::CALLBACK_FN;
}

// Stores the bare GL name without holding any texture object, so whoever passes the name must keep
// that texture alive while this value is in use.
void UniformValue::setTexture(GLuint textureId, GLuint textureUnit)
{
    releaseHeld();
    _value.tex.textureId = textureId;
    _value.tex.textureUnit = textureUnit;
    _value.tex.texture = nullptr;
    _type = Type::VALUE;
}

void UniformValue::setTexture(Texture2D* texture, GLuint textureUnit)
{
    if (texture)
    {
        // Retaining before releaseHeld matters when the same texture is set again: releasing first
        // could drop its last reference and destroy it before it is stored.
        texture->retain();
    }
    releaseHeld();
    _value.tex.textureId = texture ? texture->getName() : 0;
    _value.tex.textureUnit = textureUnit;
    _value.tex.texture = texture;
    _retainsTexture = texture != nullptr;
    _type = Type::VALUE;
}

// ---------------------------------------------------------------------------------------------
// VertexAttribValue

VertexAttribValue::VertexAttribValue(VertexAttrib* vertexAttrib) : _vertexAttrib(vertexAttrib) {}

// Switches the attribute to a plain pointer, dropping any callback, and marks it enabled. The
// pointer is stored as given, so client memory behind it must stay valid until the draw calls that
// use it are done.
void VertexAttribValue::setPointer(GLint size, GLenum type, GLboolean normalized, GLsizei stride,
                                   GLvoid* pointer)
{
    _pointer.size = size;
    _pointer.type = type;
    _pointer.normalized = normalized;
    _pointer.stride = stride;
    _pointer.pointer = pointer;
    _useCallback = false;
    _callback = nullptr;
    _enabled = true;
}

// The callback takes over from any pointer set earlier. The attribute counts as enabled even if
// the function is empty, in which case apply does nothing for it.
void VertexAttribValue::setCallback(const std::function<void(VertexAttrib*)>& callback)
{
    _callback = callback;
    _useCallback = true;
    _enabled = true;
}

// Attributes that were never given a source are skipped, as are those whose record is null after a
// rebind. This sets only the source of the data; enabling the array is done in
// GLProgramState::applyAttributes.
void VertexAttribValue::apply()
{
    if (!_enabled || !_vertexAttrib)
    {
        return;
    }
    if (_useCallback)
    {
        if (_callback)
        {
            _callback(_vertexAttrib);
        }
        return;
    }
    glVertexAttribPointer(_vertexAttrib->index, _pointer.size, _pointer.type, _pointer.normalized,
                          _pointer.stride, _pointer.pointer);
}

// ---------------------------------------------------------------------------------------------
// GLProgramState

std::vector<GLProgramState::AutoBindingResolver*> GLProgramState::_customAutoBindingResolvers;

// Creating a resolver registers it in the shared list. Resolvers are asked in order of creation,
// so the earliest one that accepts a binding wins.
GLProgramState::AutoBindingResolver::AutoBindingResolver()
{
    _customAutoBindingResolvers.push_back(this);
}

GLProgramState::AutoBindingResolver::~AutoBindingResolver()
{
    auto& list = _customAutoBindingResolvers;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

GLProgramState* GLProgramState::getOrCreateWithGLProgram(GLProgram* glprogram)
{
    return GLProgramStateCache::getInstance()->getGLProgramState(glprogram);
}

GLProgramState* GLProgramState::getOrCreateWithGLProgramName(const std::string& glProgramName)
{
    GLProgram* program = GLProgramCache::getInstance()->getGLProgram(glProgramName);
    if (!program)
    {
        return nullptr;
    }
    return getOrCreateWithGLProgram(program);
}

// Only a texture with a separate alpha texture changes the key, and only for the three names
// tested here; any other name passes through unchanged. The greyscale key maps to the no-MVP form.
GLProgramState* GLProgramState::getOrCreateWithGLProgramNameAndTexture(const std::string& glProgramName,
                                                                       Texture2D* texture)
{
    std::string key = glProgramName;
    if (texture && texture->getAlphaTextureName() != 0)
    {
        if (glProgramName == GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR)
        {
            key = GLProgram::SHADER_NAME_ETC1AS_POSITION_TEXTURE_COLOR;
        }
        else if (glProgramName == GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP)
        {
            key = GLProgram::SHADER_NAME_ETC1AS_POSITION_TEXTURE_COLOR_NO_MVP;
        }
        else if (glProgramName == GLProgram::SHADER_NAME_POSITION_GRAYSCALE)
        {
            key = GLProgram::SHADER_NAME_ETC1AS_POSITION_TEXTURE_GRAY_NO_MVP;
        }
    }
    return getOrCreateWithGLProgramName(key);
}

GLProgramState::GLProgramState() = default;

GLProgramState::~GLProgramState()
{
    // The values hold raw pointers to the program and its records, so they are dropped before the
    // program's reference is given up.
    _attributes.clear();
    _uniforms.clear();
    _uniformsByName.clear();
    if (_glprogram)
    {
        _glprogram->release();
        _glprogram = nullptr;
    }
}

// Retains the program, then makes one value for each vertex attribute and user uniform. Uniform
// values are keyed by location, with a second map from name to location for the setters. A null
// program returns false with nothing retained, and the destructor copes with that state.
bool GLProgramState::init(GLProgram* glprogram)
{
    if (!glprogram)
    {
        return false;
    }
    _glprogram = glprogram;
    _glprogram->retain();

    for (const auto& attrib : _glprogram->getVertexAttribs())
    {
        _attributes[attrib.first] = VertexAttribValue(_glprogram->getVertexAttrib(attrib.first));
    }
    for (const auto& uniform : _glprogram->getUserUniforms())
    {
        Uniform* record = _glprogram->getUniform(uniform.first);
        _uniforms[record->location] = UniformValue(record, _glprogram);
        _uniformsByName[uniform.first] = record->location;
    }
    // Makes the first setter or apply step that checks the flag run the rebind.
    _uniformAttributeValueDirty = true;
    return true;
}

// Fetches the program's records again by name and recomputes the attribute mask from scratch.
// Stored values are kept; only their record pointers change.
void GLProgramState::rebindUniformsAndAttributes()
{
    for (const auto& entry : _uniformsByName)
    {
        auto it = _uniforms.find(entry.second);
        if (it != _uniforms.end())
        {
            it->second.setUniform(_glprogram->getUniform(entry.first));
        }
    }
    _vertexAttribsFlags = 0;
    for (auto& attribute : _attributes)
    {
        VertexAttrib* record = _glprogram->getVertexAttrib(attribute.first);
        attribute.second.setVertexAttrib(record);
        if (attribute.second.isEnabled() && record)
        {
            // One bit per attribute index: enabled attributes at indices 0 and 2 give 1 | 4 = 5.
            // An attribute without a source adds no bit, so its array is not asked for.
            _vertexAttribsFlags |= 1u << record->index;
        }
    }
    _uniformAttributeValueDirty = false;
}

// The program comes first because uniform values go to the program in use. Code calling the steps
// separately must keep applyGLProgram ahead of applyUniforms.
void GLProgramState::apply(const Mat4& modelView)
{
    applyGLProgram(modelView);
    applyAttributes(true);
    applyUniforms();
}

void GLProgramState::applyGLProgram(const Mat4& modelView)
{
    updateUniformsAndAttributes();
    _glprogram->use();
    _glprogram->setBuiltinUniformsWithMatrix(modelView);
}

// With no enabled attribute this does nothing, leaving the enabled arrays as they were. Passing
// false still sets the pointers but leaves enabling the arrays to the caller.
void GLProgramState::applyAttributes(bool applyAttribFlags)
{
    updateUniformsAndAttributes();
    if (_vertexAttribsFlags)
    {
        if (applyAttribFlags)
        {
            GLStateCache::enableVertexAttribs(_vertexAttribsFlags);
        }
        for (auto& attribute : _attributes)
        {
            attribute.second.apply();
        }
    }
}

void GLProgramState::applyUniforms()
{
    updateUniformsAndAttributes();
    for (auto& uniform : _uniforms)
    {
        uniform.second.apply();
    }
}

// Goes from name to location to value, and returns null for a name that is not a user uniform of
// the program. The pointer refers into the map, which keeps its entries in place.
UniformValue* GLProgramState::getUniformValue(const std::string& name)
{
    updateUniformsAndAttributes();
    auto byName = _uniformsByName.find(name);
    if (byName == _uniformsByName.end())
    {
        return nullptr;
    }
    auto it = _uniforms.find(byName->second);
    return it != _uniforms.end() ? &it->second : nullptr;
}

VertexAttribValue* GLProgramState::getVertexAttribValue(const std::string& name)
{
    auto it = _attributes.find(name);
    return it != _attributes.end() ? &it->second : nullptr;
}

void GLProgramState::setVertexAttribPointer(const std::string& name, GLint size, GLenum type,
                                            GLboolean normalized, GLsizei stride, GLvoid* pointer)
{
    if (VertexAttribValue* value = getVertexAttribValue(name))
    {
        value->setPointer(size, type, normalized, stride, pointer);
        // The attribute may have just become enabled, so the mask has to be recomputed before the
        // next apply.
        _uniformAttributeValueDirty = true;
    }
    else
    {
        log("GLProgramState: cannot find vertex attribute %s", name.c_str());
    }
}

void GLProgramState::setVertexAttribCallback(const std::string& name,
                                             const std::function<void(VertexAttrib*)>& callback)
{
    if (VertexAttribValue* value = getVertexAttribValue(name))
    {
        value->setCallback(callback);
        _uniformAttributeValueDirty = true;
    }
    else
    {
        log("GLProgramState: cannot find vertex attribute %s", name.c_str());
    }
}

// Expands to a whole if/else statement, so its uses take no semicolon, and it reads a parameter
// that must be called uniformName. An unknown name is logged and otherwise ignored.
#define KITE_SET_UNIFORM(call)                                                                               \
    if (UniformValue* v = getUniformValue(uniformName))                                                      \
    {                                                                                                        \
        v->call;                                                                                             \
    }                                                                                                        \
    else                                                                                                     \
    {                                                                                                        \
        log("GLProgramState: cannot find uniform %s", uniformName.c_str());                                  \
    }

void GLProgramState::setUniformInt(const std::string& uniformName, int value)
{
    KITE_SET_UNIFORM(setInt(value))
}

void GLProgramState::setUniformFloat(const std::string& uniformName, float value)
{
    KITE_SET_UNIFORM(setFloat(value))
}

void GLProgramState::setUniformFloatv(const std::string& uniformName, size_t size, const float* pointer)
{
    KITE_SET_UNIFORM(setFloatv(size, pointer))
}

void GLProgramState::setUniformVec2(const std::string& uniformName, const Vec2& value)
{
    KITE_SET_UNIFORM(setVec2(value))
}

void GLProgramState::setUniformVec3(const std::string& uniformName, const Vec3& value)
{
    KITE_SET_UNIFORM(setVec3(value))
}

void GLProgramState::setUniformVec4(const std::string& uniformName, const Vec4& value)
{
    KITE_SET_UNIFORM(setVec4(value))
}

void GLProgramState::setUniformMat4(const std::string& uniformName, const Mat4& value)
{
    KITE_SET_UNIFORM(setMat4(value))
}

void GLProgramState::setUniformCallback(const std::string& uniformName,
                                        const std::function<void(GLProgram*, Uniform*)>& callback)
{
    KITE_SET_UNIFORM(setCallback(callback))
}

// Each sampler name gets its own texture unit on first use and keeps it for the life of the state.
// Counting starts at 4, so the first name set takes unit 4, the second unit 5, and setting the
// first again reuses 4.
void GLProgramState::setUniformTexture(const std::string& uniformName, GLuint textureId)
{
    UniformValue* v = getUniformValue(uniformName);
    if (!v)
    {
        log("GLProgramState: cannot find uniform %s", uniformName.c_str());
        return;
    }
    auto unit = _boundTextureUnits.find(uniformName);
    if (unit == _boundTextureUnits.end())
    {
        unit = _boundTextureUnits.emplace(uniformName, _textureUnitIndex++).first;
    }
    v->setTexture(textureId, static_cast<GLuint>(unit->second));
}

#undef KITE_SET_UNIFORM

// Offers each stored binding to the resolvers until one accepts it. The node is kept as a plain
// pointer without a retain, and a binding that no resolver accepts is passed over silently.
void GLProgramState::setNodeBinding(Node* target)
{
    _nodeBinding = target;
    for (const auto& binding : _autoBindings)
    {
        for (AutoBindingResolver* resolver : _customAutoBindingResolvers)
        {
            if (resolver->resolveAutoBinding(this, target, binding.first, binding.second))
            {
                break;
            }
        }
    }
}

// Replaces any earlier binding of the same uniform. With a node already bound it is resolved at
// once; otherwise it waits for setNodeBinding, so the two calls may come in either order.
void GLProgramState::setParameterAutoBinding(const std::string& uniformName, const std::string& autoBinding)
{
    _autoBindings[uniformName] = autoBinding;
    if (_nodeBinding)
    {
        for (AutoBindingResolver* resolver : _customAutoBindingResolvers)
        {
            if (resolver->resolveAutoBinding(this, _nodeBinding, uniformName, autoBinding))
            {
                break;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// GLProgramStateCache

GLProgramStateCache* GLProgramStateCache::s_instance = nullptr;

GLProgramStateCache* GLProgramStateCache::getInstance()
{
    if (!s_instance)
    {
        s_instance = new (std::nothrow) GLProgramStateCache();
    }
    return s_instance;
}

// Drops the cache's references to its states. A later getInstance starts again with an empty
// cache.
void GLProgramStateCache::destroyInstance()
{
    delete s_instance;
    s_instance = nullptr;
}

GLProgramStateCache::~GLProgramStateCache()
{
    removeAllGLProgramState();
}

// Finds or makes the one state of a program. The caller gets a pointer without a reference of its
// own and must retain it to keep it past a clearing of the cache. A null program fails in init, so
// null is returned and nothing is stored.
GLProgramState* GLProgramStateCache::getGLProgramState(GLProgram* program)
{
    auto it = _glProgramStates.find(program);
    if (it != _glProgramStates.end())
    {
        return it->second;
    }
    auto* state = new (std::nothrow) GLProgramState();
    if (!state)
    {
        return nullptr;
    }
    if (!state->init(program))
    {
        state->release();
        return nullptr;
    }
    // The map takes its own reference and the creating one is then given up, leaving the cache as
    // the only holder. The state in turn retains its program, so the raw pointer used as key stays
    // valid while the entry exists.
    state->retain();
    _glProgramStates[program] = state;
    state->release();
    return state;
}

// States retained elsewhere live on after this, but the cache no longer knows them: the next
// request for the same program makes a new state with fresh values.
void GLProgramStateCache::removeAllGLProgramState()
{
    for (auto& entry : _glProgramStates)
    {
        entry.second->release();
    }
    _glProgramStates.clear();
}
} // namespace kite
