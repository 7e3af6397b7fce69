// Benchmarks' GL: every entry of the engine's GL function table replaced by a stub, so what is
// measured is the engine's own CPU work. Programs build (every status query succeeds, every name
// is 1) and the map call hands out a buffer the caller provides.
#pragma once

#include "kite/renderer/GLFunctions.h"

#include <cstring>
#include <type_traits>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace kite::bench
{
inline void* g_stubMappedBuffer = nullptr;

template <typename T> T stubResult()
{
    if constexpr (!std::is_void_v<T>)
    {
        return T{};
    }
}

inline void installStubGL(void* mappedBuffer = nullptr)
{
    g_stubMappedBuffer = mappedBuffer;
    gl::Table& t = gl::table();
#define KITE_STUB(ret, name, params, args) t.name = [] params -> ret { return stubResult<ret>(); };
    KITE_GL_CORE_FUNCTIONS(KITE_STUB)
    KITE_GL_EXTENSION_FUNCTIONS(KITE_STUB)
#undef KITE_STUB
    t.GetShaderiv = [](GLuint, GLenum pname, GLint* params)
    { *params = pname == GL_COMPILE_STATUS ? GL_TRUE : 0; };
    t.GetProgramiv = [](GLuint, GLenum pname, GLint* params)
    { *params = pname == GL_LINK_STATUS ? GL_TRUE : 0; };
    t.CreateProgram = []() -> GLuint { return 1; };
    t.CreateShader = [](GLenum) -> GLuint { return 1; };
    t.GenBuffers = [](GLsizei n, GLuint* names)
    {
        for (GLsizei i = 0; i < n; ++i)
            names[i] = static_cast<GLuint>(i + 1);
    };
    t.GenVertexArraysOES = [](GLsizei n, GLuint* names)
    {
        for (GLsizei i = 0; i < n; ++i)
            names[i] = static_cast<GLuint>(i + 1);
    };
    // The sprite program reads only the projection and the first sampler.
    t.GetUniformLocation = [](GLuint, const GLchar* name) -> GLint
    {
        if (std::strcmp(name, "KT_PMatrix") == 0)
            return 0;
        if (std::strcmp(name, "KT_Texture0") == 0)
            return 1;
        return -1;
    };
    t.MapBufferOES = [](GLenum, GLenum) -> void* { return g_stubMappedBuffer; };
    t.UnmapBufferOES = [](GLenum) -> GLboolean { return GL_TRUE; };
}

// Textures get names of their own, each new one the next, for code that tells its textures apart by
// name (atlases, texture caches).
inline void nameStubTextures()
{
    gl::table().GenTextures = [](GLsizei n, GLuint* names)
    {
        static GLuint next = 1;
        for (GLsizei i = 0; i < n; ++i)
            names[i] = next++;
    };
}
} // namespace kite::bench

#pragma GCC diagnostic pop
