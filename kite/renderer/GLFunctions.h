// The one function table through which the engine reaches OpenGL ES 2.0, and the macros that route
// the usual gl* names through it, so tests can wrap every call the engine makes.
#pragma once

// The GL types and constants come from the system headers. They are included here, before the
// routing macros below, so their include guards keep any later include of them from redeclaring
// the functions. Include other GL API headers (desktop GL, GLES3) before this one, never after.
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <functional>
#include <string_view>

// Every OpenGL ES 2.0 entry point: X(return type, name without "gl", parameters, arguments).
// clang-format off
#define KITE_GL_CORE_FUNCTIONS(X) \
    X(void, ActiveTexture, (GLenum texture), (texture)) \
    X(void, AttachShader, (GLuint program, GLuint shader), (program, shader)) \
    X(void, BindAttribLocation, (GLuint program, GLuint index, const GLchar *name), (program, index, name)) \
    X(void, BindBuffer, (GLenum target, GLuint buffer), (target, buffer)) \
    X(void, BindFramebuffer, (GLenum target, GLuint framebuffer), (target, framebuffer)) \
    X(void, BindRenderbuffer, (GLenum target, GLuint renderbuffer), (target, renderbuffer)) \
    X(void, BindTexture, (GLenum target, GLuint texture), (target, texture)) \
    X(void, BlendColor, (GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha), (red, green, blue, alpha)) \
    X(void, BlendEquation, (GLenum mode), (mode)) \
    X(void, BlendEquationSeparate, (GLenum modeRGB, GLenum modeAlpha), (modeRGB, modeAlpha)) \
    X(void, BlendFunc, (GLenum sfactor, GLenum dfactor), (sfactor, dfactor)) \
    X(void, BlendFuncSeparate, (GLenum sfactorRGB, GLenum dfactorRGB, GLenum sfactorAlpha, GLenum dfactorAlpha), (sfactorRGB, dfactorRGB, sfactorAlpha, dfactorAlpha)) \
    X(void, BufferData, (GLenum target, GLsizeiptr size, const void *data, GLenum usage), (target, size, data, usage)) \
    X(void, BufferSubData, (GLenum target, GLintptr offset, GLsizeiptr size, const void *data), (target, offset, size, data)) \
    X(GLenum, CheckFramebufferStatus, (GLenum target), (target)) \
    X(void, Clear, (GLbitfield mask), (mask)) \
    X(void, ClearColor, (GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha), (red, green, blue, alpha)) \
    X(void, ClearDepthf, (GLfloat d), (d)) \
    X(void, ClearStencil, (GLint s), (s)) \
    X(void, ColorMask, (GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha), (red, green, blue, alpha)) \
    X(void, CompileShader, (GLuint shader), (shader)) \
    X(void, CompressedTexImage2D, (GLenum target, GLint level, GLenum internalformat, GLsizei width, GLsizei height, GLint border, GLsizei imageSize, const void *data), (target, level, internalformat, width, height, border, imageSize, data)) \
    X(void, CompressedTexSubImage2D, (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height, GLenum format, GLsizei imageSize, const void *data), (target, level, xoffset, yoffset, width, height, format, imageSize, data)) \
    X(void, CopyTexImage2D, (GLenum target, GLint level, GLenum internalformat, GLint x, GLint y, GLsizei width, GLsizei height, GLint border), (target, level, internalformat, x, y, width, height, border)) \
    X(void, CopyTexSubImage2D, (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y, GLsizei width, GLsizei height), (target, level, xoffset, yoffset, x, y, width, height)) \
    X(GLuint, CreateProgram, (), ()) \
    X(GLuint, CreateShader, (GLenum type), (type)) \
    X(void, CullFace, (GLenum mode), (mode)) \
    X(void, DeleteBuffers, (GLsizei n, const GLuint *buffers), (n, buffers)) \
    X(void, DeleteFramebuffers, (GLsizei n, const GLuint *framebuffers), (n, framebuffers)) \
    X(void, DeleteProgram, (GLuint program), (program)) \
    X(void, DeleteRenderbuffers, (GLsizei n, const GLuint *renderbuffers), (n, renderbuffers)) \
    X(void, DeleteShader, (GLuint shader), (shader)) \
    X(void, DeleteTextures, (GLsizei n, const GLuint *textures), (n, textures)) \
    X(void, DepthFunc, (GLenum func), (func)) \
    X(void, DepthMask, (GLboolean flag), (flag)) \
    X(void, DepthRangef, (GLfloat n, GLfloat f), (n, f)) \
    X(void, DetachShader, (GLuint program, GLuint shader), (program, shader)) \
    X(void, Disable, (GLenum cap), (cap)) \
    X(void, DisableVertexAttribArray, (GLuint index), (index)) \
    X(void, DrawArrays, (GLenum mode, GLint first, GLsizei count), (mode, first, count)) \
    X(void, DrawElements, (GLenum mode, GLsizei count, GLenum type, const void *indices), (mode, count, type, indices)) \
    X(void, Enable, (GLenum cap), (cap)) \
    X(void, EnableVertexAttribArray, (GLuint index), (index)) \
    X(void, Finish, (), ()) \
    X(void, Flush, (), ()) \
    X(void, FramebufferRenderbuffer, (GLenum target, GLenum attachment, GLenum renderbuffertarget, GLuint renderbuffer), (target, attachment, renderbuffertarget, renderbuffer)) \
    X(void, FramebufferTexture2D, (GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level), (target, attachment, textarget, texture, level)) \
    X(void, FrontFace, (GLenum mode), (mode)) \
    X(void, GenBuffers, (GLsizei n, GLuint *buffers), (n, buffers)) \
    X(void, GenerateMipmap, (GLenum target), (target)) \
    X(void, GenFramebuffers, (GLsizei n, GLuint *framebuffers), (n, framebuffers)) \
    X(void, GenRenderbuffers, (GLsizei n, GLuint *renderbuffers), (n, renderbuffers)) \
    X(void, GenTextures, (GLsizei n, GLuint *textures), (n, textures)) \
    X(void, GetActiveAttrib, (GLuint program, GLuint index, GLsizei bufSize, GLsizei *length, GLint *size, GLenum *type, GLchar *name), (program, index, bufSize, length, size, type, name)) \
    X(void, GetActiveUniform, (GLuint program, GLuint index, GLsizei bufSize, GLsizei *length, GLint *size, GLenum *type, GLchar *name), (program, index, bufSize, length, size, type, name)) \
    X(void, GetAttachedShaders, (GLuint program, GLsizei maxCount, GLsizei *count, GLuint *shaders), (program, maxCount, count, shaders)) \
    X(GLint, GetAttribLocation, (GLuint program, const GLchar *name), (program, name)) \
    X(void, GetBooleanv, (GLenum pname, GLboolean *data), (pname, data)) \
    X(void, GetBufferParameteriv, (GLenum target, GLenum pname, GLint *params), (target, pname, params)) \
    X(GLenum, GetError, (), ()) \
    X(void, GetFloatv, (GLenum pname, GLfloat *data), (pname, data)) \
    X(void, GetFramebufferAttachmentParameteriv, (GLenum target, GLenum attachment, GLenum pname, GLint *params), (target, attachment, pname, params)) \
    X(void, GetIntegerv, (GLenum pname, GLint *data), (pname, data)) \
    X(void, GetProgramiv, (GLuint program, GLenum pname, GLint *params), (program, pname, params)) \
    X(void, GetProgramInfoLog, (GLuint program, GLsizei bufSize, GLsizei *length, GLchar *infoLog), (program, bufSize, length, infoLog)) \
    X(void, GetRenderbufferParameteriv, (GLenum target, GLenum pname, GLint *params), (target, pname, params)) \
    X(void, GetShaderiv, (GLuint shader, GLenum pname, GLint *params), (shader, pname, params)) \
    X(void, GetShaderInfoLog, (GLuint shader, GLsizei bufSize, GLsizei *length, GLchar *infoLog), (shader, bufSize, length, infoLog)) \
    X(void, GetShaderPrecisionFormat, (GLenum shadertype, GLenum precisiontype, GLint *range, GLint *precision), (shadertype, precisiontype, range, precision)) \
    X(void, GetShaderSource, (GLuint shader, GLsizei bufSize, GLsizei *length, GLchar *source), (shader, bufSize, length, source)) \
    X(const GLubyte *, GetString, (GLenum name), (name)) \
    X(void, GetTexParameterfv, (GLenum target, GLenum pname, GLfloat *params), (target, pname, params)) \
    X(void, GetTexParameteriv, (GLenum target, GLenum pname, GLint *params), (target, pname, params)) \
    X(void, GetUniformfv, (GLuint program, GLint location, GLfloat *params), (program, location, params)) \
    X(void, GetUniformiv, (GLuint program, GLint location, GLint *params), (program, location, params)) \
    X(GLint, GetUniformLocation, (GLuint program, const GLchar *name), (program, name)) \
    X(void, GetVertexAttribfv, (GLuint index, GLenum pname, GLfloat *params), (index, pname, params)) \
    X(void, GetVertexAttribiv, (GLuint index, GLenum pname, GLint *params), (index, pname, params)) \
    X(void, GetVertexAttribPointerv, (GLuint index, GLenum pname, void **pointer), (index, pname, pointer)) \
    X(void, Hint, (GLenum target, GLenum mode), (target, mode)) \
    X(GLboolean, IsBuffer, (GLuint buffer), (buffer)) \
    X(GLboolean, IsEnabled, (GLenum cap), (cap)) \
    X(GLboolean, IsFramebuffer, (GLuint framebuffer), (framebuffer)) \
    X(GLboolean, IsProgram, (GLuint program), (program)) \
    X(GLboolean, IsRenderbuffer, (GLuint renderbuffer), (renderbuffer)) \
    X(GLboolean, IsShader, (GLuint shader), (shader)) \
    X(GLboolean, IsTexture, (GLuint texture), (texture)) \
    X(void, LineWidth, (GLfloat width), (width)) \
    X(void, LinkProgram, (GLuint program), (program)) \
    X(void, PixelStorei, (GLenum pname, GLint param), (pname, param)) \
    X(void, PolygonOffset, (GLfloat factor, GLfloat units), (factor, units)) \
    X(void, ReadPixels, (GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void *pixels), (x, y, width, height, format, type, pixels)) \
    X(void, ReleaseShaderCompiler, (), ()) \
    X(void, RenderbufferStorage, (GLenum target, GLenum internalformat, GLsizei width, GLsizei height), (target, internalformat, width, height)) \
    X(void, SampleCoverage, (GLfloat value, GLboolean invert), (value, invert)) \
    X(void, Scissor, (GLint x, GLint y, GLsizei width, GLsizei height), (x, y, width, height)) \
    X(void, ShaderBinary, (GLsizei count, const GLuint *shaders, GLenum binaryFormat, const void *binary, GLsizei length), (count, shaders, binaryFormat, binary, length)) \
    X(void, ShaderSource, (GLuint shader, GLsizei count, const GLchar *const*string, const GLint *length), (shader, count, string, length)) \
    X(void, StencilFunc, (GLenum func, GLint ref, GLuint mask), (func, ref, mask)) \
    X(void, StencilFuncSeparate, (GLenum face, GLenum func, GLint ref, GLuint mask), (face, func, ref, mask)) \
    X(void, StencilMask, (GLuint mask), (mask)) \
    X(void, StencilMaskSeparate, (GLenum face, GLuint mask), (face, mask)) \
    X(void, StencilOp, (GLenum fail, GLenum zfail, GLenum zpass), (fail, zfail, zpass)) \
    X(void, StencilOpSeparate, (GLenum face, GLenum sfail, GLenum dpfail, GLenum dppass), (face, sfail, dpfail, dppass)) \
    X(void, TexImage2D, (GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height, GLint border, GLenum format, GLenum type, const void *pixels), (target, level, internalformat, width, height, border, format, type, pixels)) \
    X(void, TexParameterf, (GLenum target, GLenum pname, GLfloat param), (target, pname, param)) \
    X(void, TexParameterfv, (GLenum target, GLenum pname, const GLfloat *params), (target, pname, params)) \
    X(void, TexParameteri, (GLenum target, GLenum pname, GLint param), (target, pname, param)) \
    X(void, TexParameteriv, (GLenum target, GLenum pname, const GLint *params), (target, pname, params)) \
    X(void, TexSubImage2D, (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height, GLenum format, GLenum type, const void *pixels), (target, level, xoffset, yoffset, width, height, format, type, pixels)) \
    X(void, Uniform1f, (GLint location, GLfloat v0), (location, v0)) \
    X(void, Uniform1fv, (GLint location, GLsizei count, const GLfloat *value), (location, count, value)) \
    X(void, Uniform1i, (GLint location, GLint v0), (location, v0)) \
    X(void, Uniform1iv, (GLint location, GLsizei count, const GLint *value), (location, count, value)) \
    X(void, Uniform2f, (GLint location, GLfloat v0, GLfloat v1), (location, v0, v1)) \
    X(void, Uniform2fv, (GLint location, GLsizei count, const GLfloat *value), (location, count, value)) \
    X(void, Uniform2i, (GLint location, GLint v0, GLint v1), (location, v0, v1)) \
    X(void, Uniform2iv, (GLint location, GLsizei count, const GLint *value), (location, count, value)) \
    X(void, Uniform3f, (GLint location, GLfloat v0, GLfloat v1, GLfloat v2), (location, v0, v1, v2)) \
    X(void, Uniform3fv, (GLint location, GLsizei count, const GLfloat *value), (location, count, value)) \
    X(void, Uniform3i, (GLint location, GLint v0, GLint v1, GLint v2), (location, v0, v1, v2)) \
    X(void, Uniform3iv, (GLint location, GLsizei count, const GLint *value), (location, count, value)) \
    X(void, Uniform4f, (GLint location, GLfloat v0, GLfloat v1, GLfloat v2, GLfloat v3), (location, v0, v1, v2, v3)) \
    X(void, Uniform4fv, (GLint location, GLsizei count, const GLfloat *value), (location, count, value)) \
    X(void, Uniform4i, (GLint location, GLint v0, GLint v1, GLint v2, GLint v3), (location, v0, v1, v2, v3)) \
    X(void, Uniform4iv, (GLint location, GLsizei count, const GLint *value), (location, count, value)) \
    X(void, UniformMatrix2fv, (GLint location, GLsizei count, GLboolean transpose, const GLfloat *value), (location, count, transpose, value)) \
    X(void, UniformMatrix3fv, (GLint location, GLsizei count, GLboolean transpose, const GLfloat *value), (location, count, transpose, value)) \
    X(void, UniformMatrix4fv, (GLint location, GLsizei count, GLboolean transpose, const GLfloat *value), (location, count, transpose, value)) \
    X(void, UseProgram, (GLuint program), (program)) \
    X(void, ValidateProgram, (GLuint program), (program)) \
    X(void, VertexAttrib1f, (GLuint index, GLfloat x), (index, x)) \
    X(void, VertexAttrib1fv, (GLuint index, const GLfloat *v), (index, v)) \
    X(void, VertexAttrib2f, (GLuint index, GLfloat x, GLfloat y), (index, x, y)) \
    X(void, VertexAttrib2fv, (GLuint index, const GLfloat *v), (index, v)) \
    X(void, VertexAttrib3f, (GLuint index, GLfloat x, GLfloat y, GLfloat z), (index, x, y, z)) \
    X(void, VertexAttrib3fv, (GLuint index, const GLfloat *v), (index, v)) \
    X(void, VertexAttrib4f, (GLuint index, GLfloat x, GLfloat y, GLfloat z, GLfloat w), (index, x, y, z, w)) \
    X(void, VertexAttrib4fv, (GLuint index, const GLfloat *v), (index, v)) \
    X(void, VertexAttribPointer, (GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride, const void *pointer), (index, size, type, normalized, stride, pointer)) \
    X(void, Viewport, (GLint x, GLint y, GLsizei width, GLsizei height), (x, y, width, height))

// The extension entry points the engine uses, and the few OpenGL ES 3.0 core entry points the platform
// layer uses in place of Apple's multisample extension (resolve by blit, allocate multisampled storage,
// discard). An extension entry exists only when the current context's extension string names its
// extension; an ES 3 entry only when the context's version is 3.0 or later.
#define KITE_GL_EXTENSION_FUNCTIONS(X) \
    X(void *, MapBufferOES, (GLenum target, GLenum access), (target, access)) \
    X(GLboolean, UnmapBufferOES, (GLenum target), (target)) \
    X(void, GetBufferPointervOES, (GLenum target, GLenum pname, void **params), (target, pname, params)) \
    X(void, BindVertexArrayOES, (GLuint array), (array)) \
    X(void, DeleteVertexArraysOES, (GLsizei n, const GLuint *arrays), (n, arrays)) \
    X(void, GenVertexArraysOES, (GLsizei n, GLuint *arrays), (n, arrays)) \
    X(GLboolean, IsVertexArrayOES, (GLuint array), (array)) \
    X(void, DiscardFramebufferEXT, (GLenum target, GLsizei numAttachments, const GLenum *attachments), (target, numAttachments, attachments)) \
    X(void, BlitFramebuffer, (GLint srcX0, GLint srcY0, GLint srcX1, GLint srcY1, GLint dstX0, GLint dstY0, GLint dstX1, GLint dstY1, GLbitfield mask, GLenum filter), (srcX0, srcY0, srcX1, srcY1, dstX0, dstY0, dstX1, dstY1, mask, filter)) \
    X(void, RenderbufferStorageMultisample, (GLenum target, GLsizei samples, GLenum internalformat, GLsizei width, GLsizei height), (target, samples, internalformat, width, height)) \
    X(void, InvalidateFramebuffer, (GLenum target, GLsizei numAttachments, const GLenum *attachments), (target, numAttachments, attachments))

// clang-format on

namespace kite::gl
{

// Holds one function pointer per GL entry point, and the macros at the end turn each usual gl*
// name into a read of the matching pointer. The two X-macro lists drive the members here, the
// starting values and the clearing of extension entries, so a row added to a list reaches all
// three. Core entries work from process start, while extension entries need `loadExtensions` with
// a current context and must be tested for null before use. Since the pointer is read at each
// call, replacing an entry in `table()` affects the next call made through its name.
struct Table
{
// `GL_APIENTRYP` supplies the calling convention and the star, so the first row becomes
// `void(GL_APIENTRYP ActiveTexture) (GLenum texture);`, a pointer member named without the "gl".
#define KITE_GL_TABLE_ENTRY(ret, name, params, args) ret(GL_APIENTRYP name) params;
    // The order of these two expansions fixes the member order, and the positional initializer in
    // GLFunctions.cpp must list core and extension entries the same way round.
    KITE_GL_CORE_FUNCTIONS(KITE_GL_TABLE_ENTRY)
    KITE_GL_EXTENSION_FUNCTIONS(KITE_GL_TABLE_ENTRY)
#undef KITE_GL_TABLE_ENTRY
};

namespace detail
{
// Declared here only because the inline `table()` needs it; the definition, with its starting
// values, is in GLFunctions.cpp.
extern Table g_table;
}

// The live table. Core entries point at libGLESv2's exports from the start; extension entries are
// null until loadExtensions() finds their extension in the current context.
inline Table& table()
{
    // Returns a writable reference to one table for the whole process. Entries loaded for one
    // context are therefore what code running in another context would call, so they have to be
    // loaded again when the new context differs.
    return detail::g_table;
}

// The table as the process starts: core entries bound, extension entries null.
const Table& defaultTable();

using ProcAddress = void (*)();
using ProcLoader = std::function<ProcAddress(const char*)>;

// Sets the extension entries for the current context (call it after making a context current, with
// eglGetProcAddress or an equivalent). An entry is set only when the context's extension string names
// its extension, because eglGetProcAddress hands out stubs even for extensions the driver lacks;
// every other extension entry becomes null.
void loadExtensions(const ProcLoader& getProcAddress);

// Nulls every extension entry (when the context they were loaded for goes away).
void clearExtensions();

// The current context's OpenGL ES major version (2 for "OpenGL ES 2.0", 3 for "OpenGL ES 3.2"); 0 when
// no context is current.
int esMajorVersion();

// Whether the current context's extension string names `name` as a whole token.
bool hasExtension(std::string_view name);

// Whether the space-separated `extensions` list names `name` as a whole token.
bool extensionListContains(std::string_view extensions, std::string_view name);

} // namespace kite::gl

// Route the usual names through the table. GLFunctions.cpp defines KITE_GL_NO_ROUTING to reach the
// real exports.
#ifndef KITE_GL_NO_ROUTING
// clang-format off
#define glActiveTexture (::kite::gl::table().ActiveTexture)
// These macros take no parameters, so `glAttachShader(p, s)` becomes
// `(::kite::gl::table().AttachShader)(p, s)`, and the bare name can be compared with null or
// copied as a pointer. The leading `::` makes the lookup work from inside other namespaces. The
// preprocessor knows no scopes: a local variable or member spelled like one of these names would
// be rewritten too.
#define glAttachShader (::kite::gl::table().AttachShader)
// Takes effect at the next `glLinkProgram`; a program that is already linked keeps the locations
// it has.
#define glBindAttribLocation (::kite::gl::table().BindAttribLocation)
// A binding is what later buffer calls work on: `glBufferData`, `glBufferSubData` and
// `glVertexAttribPointer` name a target or rely on one, not a buffer.
#define glBindBuffer (::kite::gl::table().BindBuffer)
// `FrameBuffer::apply` and `restore` switch targets through this entry. The attachment calls act
// on whatever is bound, so binding comes before attaching.
#define glBindFramebuffer (::kite::gl::table().BindFramebuffer)
#define glBindRenderbuffer (::kite::gl::table().BindRenderbuffer)
// Binds to the texture unit last chosen with `glActiveTexture`, so choose the unit first;
// otherwise the texture replaces the one on another unit.
#define glBindTexture (::kite::gl::table().BindTexture)
#define glBlendColor (::kite::gl::table().BlendColor)
#define glBlendEquation (::kite::gl::table().BlendEquation)
#define glBlendEquationSeparate (::kite::gl::table().BlendEquationSeparate)
// Sets the colour and alpha factors together; `glBlendFuncSeparate` sets them apart. The pair
// `GL_ONE`, `GL_ZERO`, which `BatchCommand` starts with, gives source * 1 + destination * 0, so
// the source overwrites what was there.
#define glBlendFunc (::kite::gl::table().BlendFunc)
#define glBlendFuncSeparate (::kite::gl::table().BlendFuncSeparate)
// Replaces the whole store of the bound buffer; null data allocates it with undefined contents.
// `glBufferSubData` only writes inside an existing store, and a range that runs past its end is an
// error.
#define glBufferData (::kite::gl::table().BufferData)
#define glBufferSubData (::kite::gl::table().BufferSubData)
#define glCheckFramebufferStatus (::kite::gl::table().CheckFramebufferStatus)
// Uses the clear values set beforehand, and obeys the scissor test and the write masks: with
// `glDepthMask(GL_FALSE)` in force, the depth buffer is left unchanged even when its bit is in the
// mask.
#define glClear (::kite::gl::table().Clear)
#define glClearColor (::kite::gl::table().ClearColor)
// The "f" is part of the ES name, as ES takes a float where desktop GL has a double; values are
// clamped to 0 through 1.
#define glClearDepthf (::kite::gl::table().ClearDepthf)
#define glClearStencil (::kite::gl::table().ClearStencil)
#define glColorMask (::kite::gl::table().ColorMask)
// Returns nothing, so success has to be read with `glGetShaderiv` and `GL_COMPILE_STATUS`; the
// messages are in the shader's info log.
#define glCompileShader (::kite::gl::table().CompileShader)
#define glCompressedTexImage2D (::kite::gl::table().CompressedTexImage2D)
#define glCompressedTexSubImage2D (::kite::gl::table().CompressedTexSubImage2D)
// The pixels come from the framebuffer bound at the time, so the source has to be bound before the
// copy.
#define glCopyTexImage2D (::kite::gl::table().CopyTexImage2D)
#define glCopyTexSubImage2D (::kite::gl::table().CopyTexSubImage2D)
// Returns 0 on failure, as does `glCreateShader`; 0 is never the name of a program or shader.
#define glCreateProgram (::kite::gl::table().CreateProgram)
#define glCreateShader (::kite::gl::table().CreateShader)
#define glCullFace (::kite::gl::table().CullFace)
// Names that are 0 or not in use are ignored without an error, and deleting a buffer bound in the
// current context sets that binding back to 0.
#define glDeleteBuffers (::kite::gl::table().DeleteBuffers)
#define glDeleteFramebuffers (::kite::gl::table().DeleteFramebuffers)
#define glDeleteProgram (::kite::gl::table().DeleteProgram)
#define glDeleteRenderbuffers (::kite::gl::table().DeleteRenderbuffers)
// A shader still attached to a program is only marked, and goes when it is detached. So it may be
// deleted right after linking, without harm to the program.
#define glDeleteShader (::kite::gl::table().DeleteShader)
#define glDeleteTextures (::kite::gl::table().DeleteTextures)
#define glDepthFunc (::kite::gl::table().DepthFunc)
#define glDepthMask (::kite::gl::table().DepthMask)
#define glDepthRangef (::kite::gl::table().DepthRangef)
#define glDetachShader (::kite::gl::table().DetachShader)
#define glDisable (::kite::gl::table().Disable)
// While a vertex array object is bound, this switch is recorded in that object and comes back
// whenever it is bound again.
#define glDisableVertexAttribArray (::kite::gl::table().DisableVertexAttribArray)
#define glDrawArrays (::kite::gl::table().DrawArrays)
// With a buffer bound to `GL_ELEMENT_ARRAY_BUFFER`, the last argument is a byte offset into it:
// skipping 6 indices of type `GL_UNSIGNED_SHORT` means an offset of 12. With none bound, it is a
// pointer to the caller's memory.
#define glDrawElements (::kite::gl::table().DrawElements)
#define glEnable (::kite::gl::table().Enable)
#define glEnableVertexAttribArray (::kite::gl::table().EnableVertexAttribArray)
// Blocks until the GL has completed the commands issued so far, whereas `glFlush` only makes sure
// that they get started.
#define glFinish (::kite::gl::table().Finish)
#define glFlush (::kite::gl::table().Flush)
// Works on the bound framebuffer, and renderbuffer 0 detaches what was there. `FrameBuffer::apply`
// relies on this when it was created without a depth-stencil renderbuffer.
#define glFramebufferRenderbuffer (::kite::gl::table().FramebufferRenderbuffer)
// Texture 0 likewise removes the attachment, so a `FrameBuffer` with no colour texture ends up
// with an empty colour point.
#define glFramebufferTexture2D (::kite::gl::table().FramebufferTexture2D)
#define glFrontFace (::kite::gl::table().FrontFace)
#define glGenBuffers (::kite::gl::table().GenBuffers)
// Derives the smaller levels from level 0, so call it after the upload and again after each change
// to that level.
#define glGenerateMipmap (::kite::gl::table().GenerateMipmap)
#define glGenFramebuffers (::kite::gl::table().GenFramebuffers)
#define glGenRenderbuffers (::kite::gl::table().GenRenderbuffers)
// Only reserves names. The texture object comes into being at its first bind, so `glIsTexture`
// answers false until then.
#define glGenTextures (::kite::gl::table().GenTextures)
#define glGetActiveAttrib (::kite::gl::table().GetActiveAttrib)
#define glGetActiveUniform (::kite::gl::table().GetActiveUniform)
#define glGetAttachedShaders (::kite::gl::table().GetAttachedShaders)
// Needs a linked program and gives -1 for a name that is not an active attribute. Test for that
// before using it as an index, since the index parameters are unsigned and -1 would turn into a
// huge number.
#define glGetAttribLocation (::kite::gl::table().GetAttribLocation)
#define glGetBooleanv (::kite::gl::table().GetBooleanv)
#define glGetBufferParameteriv (::kite::gl::table().GetBufferParameteriv)
// Returns one recorded error and resets it, so a check that reads it takes the error away from
// later checks. An error found here may stem from a much earlier call.
#define glGetError (::kite::gl::table().GetError)
#define glGetFloatv (::kite::gl::table().GetFloatv)
#define glGetFramebufferAttachmentParameteriv (::kite::gl::table().GetFramebufferAttachmentParameteriv)
// Writes as many values as the parameter has: one for `GL_FRAMEBUFFER_BINDING`, which
// `FrameBuffer::apply` stores in a single `GLint`, but four for `GL_VIEWPORT`, which needs an
// array.
#define glGetIntegerv (::kite::gl::table().GetIntegerv)
#define glGetProgramiv (::kite::gl::table().GetProgramiv)
#define glGetProgramInfoLog (::kite::gl::table().GetProgramInfoLog)
#define glGetRenderbufferParameteriv (::kite::gl::table().GetRenderbufferParameteriv)
#define glGetShaderiv (::kite::gl::table().GetShaderiv)
#define glGetShaderInfoLog (::kite::gl::table().GetShaderInfoLog)
#define glGetShaderPrecisionFormat (::kite::gl::table().GetShaderPrecisionFormat)
#define glGetShaderSource (::kite::gl::table().GetShaderSource)
// The answer belongs to the GL and must not be freed. `hasExtension` and `esMajorVersion` use the
// same table member, so a wrapper installed there also steers `loadExtensions`.
#define glGetString (::kite::gl::table().GetString)
#define glGetTexParameterfv (::kite::gl::table().GetTexParameterfv)
#define glGetTexParameteriv (::kite::gl::table().GetTexParameteriv)
#define glGetUniformfv (::kite::gl::table().GetUniformfv)
#define glGetUniformiv (::kite::gl::table().GetUniformiv)
// Gives -1 for a uniform that is not active, including one the linker dropped because no shader
// uses it. The `glUniform*` calls ignore location -1, so a missing uniform causes no error.
#define glGetUniformLocation (::kite::gl::table().GetUniformLocation)
#define glGetVertexAttribfv (::kite::gl::table().GetVertexAttribfv)
#define glGetVertexAttribiv (::kite::gl::table().GetVertexAttribiv)
#define glGetVertexAttribPointerv (::kite::gl::table().GetVertexAttribPointerv)
#define glHint (::kite::gl::table().Hint)
#define glIsBuffer (::kite::gl::table().IsBuffer)
#define glIsEnabled (::kite::gl::table().IsEnabled)
#define glIsFramebuffer (::kite::gl::table().IsFramebuffer)
#define glIsProgram (::kite::gl::table().IsProgram)
#define glIsRenderbuffer (::kite::gl::table().IsRenderbuffer)
#define glIsShader (::kite::gl::table().IsShader)
#define glIsTexture (::kite::gl::table().IsTexture)
#define glLineWidth (::kite::gl::table().LineWidth)
#define glLinkProgram (::kite::gl::table().LinkProgram)
// Rows are taken as padded to 4 bytes by default, for uploads and read-backs alike. A tightly
// packed RGB image 3 pixels wide has rows of 9 bytes, but the GL would step 12, so its unpack
// alignment must be set to 1.
#define glPixelStorei (::kite::gl::table().PixelStorei)
#define glPolygonOffset (::kite::gl::table().PolygonOffset)
// Rows arrive from the bottom up, so an image kept top row first needs flipping. The call also
// waits for pending drawing to finish.
#define glReadPixels (::kite::gl::table().ReadPixels)
#define glReleaseShaderCompiler (::kite::gl::table().ReleaseShaderCompiler)
// Gives the bound renderbuffer new storage and drops its old contents, so it has to be called
// again when the size changes.
#define glRenderbufferStorage (::kite::gl::table().RenderbufferStorage)
#define glSampleCoverage (::kite::gl::table().SampleCoverage)
// The corner is the lower left one, in pixels, and the rectangle has no effect until
// `GL_SCISSOR_TEST` is enabled.
#define glScissor (::kite::gl::table().Scissor)
#define glShaderBinary (::kite::gl::table().ShaderBinary)
// The strings are copied, so the caller's memory may go afterwards. A null length array means that
// each string ends with a null character.
#define glShaderSource (::kite::gl::table().ShaderSource)
// Sets front and back faces alike; the mask is applied to both the reference and the stored value
// before they are compared.
#define glStencilFunc (::kite::gl::table().StencilFunc)
#define glStencilFuncSeparate (::kite::gl::table().StencilFuncSeparate)
#define glStencilMask (::kite::gl::table().StencilMask)
#define glStencilMaskSeparate (::kite::gl::table().StencilMaskSeparate)
#define glStencilOp (::kite::gl::table().StencilOp)
#define glStencilOpSeparate (::kite::gl::table().StencilOpSeparate)
#define glTexImage2D (::kite::gl::table().TexImage2D)
#define glTexParameterf (::kite::gl::table().TexParameterf)
#define glTexParameterfv (::kite::gl::table().TexParameterfv)
// Changes the bound texture, not the unit. The default minifying filter wants mipmaps, so a
// texture with level 0 alone needs `GL_TEXTURE_MIN_FILTER` set to `GL_NEAREST` or `GL_LINEAR`
// before it can be sampled properly.
#define glTexParameteri (::kite::gl::table().TexParameteri)
#define glTexParameteriv (::kite::gl::table().TexParameteriv)
#define glTexSubImage2D (::kite::gl::table().TexSubImage2D)
// The uniform calls write to the program in use, so `glUseProgram` comes first; the program keeps
// the values when another one is used in between.
#define glUniform1f (::kite::gl::table().Uniform1f)
#define glUniform1fv (::kite::gl::table().Uniform1fv)
// Samplers are set with this integer form, and the value is the unit's number: 0 for
// `GL_TEXTURE0`, not the constant itself.
#define glUniform1i (::kite::gl::table().Uniform1i)
#define glUniform1iv (::kite::gl::table().Uniform1iv)
#define glUniform2f (::kite::gl::table().Uniform2f)
#define glUniform2fv (::kite::gl::table().Uniform2fv)
#define glUniform2i (::kite::gl::table().Uniform2i)
#define glUniform2iv (::kite::gl::table().Uniform2iv)
#define glUniform3f (::kite::gl::table().Uniform3f)
#define glUniform3fv (::kite::gl::table().Uniform3fv)
#define glUniform3i (::kite::gl::table().Uniform3i)
#define glUniform3iv (::kite::gl::table().Uniform3iv)
#define glUniform4f (::kite::gl::table().Uniform4f)
#define glUniform4fv (::kite::gl::table().Uniform4fv)
#define glUniform4i (::kite::gl::table().Uniform4i)
#define glUniform4iv (::kite::gl::table().Uniform4iv)
#define glUniformMatrix2fv (::kite::gl::table().UniformMatrix2fv)
#define glUniformMatrix3fv (::kite::gl::table().UniformMatrix3fv)
// Takes 16 floats per matrix, column by column. ES 2.0 accepts only `GL_FALSE` for `transpose`, so
// a row-major matrix must be transposed by the caller.
#define glUniformMatrix4fv (::kite::gl::table().UniformMatrix4fv)
#define glUseProgram (::kite::gl::table().UseProgram)
#define glValidateProgram (::kite::gl::table().ValidateProgram)
// Sets the constant value used while the attribute's array is disabled; components not given are
// filled in, so x alone yields (x, 0, 0, 1).
#define glVertexAttrib1f (::kite::gl::table().VertexAttrib1f)
#define glVertexAttrib1fv (::kite::gl::table().VertexAttrib1fv)
#define glVertexAttrib2f (::kite::gl::table().VertexAttrib2f)
#define glVertexAttrib2fv (::kite::gl::table().VertexAttrib2fv)
#define glVertexAttrib3f (::kite::gl::table().VertexAttrib3f)
#define glVertexAttrib3fv (::kite::gl::table().VertexAttrib3fv)
#define glVertexAttrib4f (::kite::gl::table().VertexAttrib4f)
#define glVertexAttrib4fv (::kite::gl::table().VertexAttrib4fv)
// Remembers the buffer bound to `GL_ARRAY_BUFFER` at this moment, so later changes to that binding
// do not affect the attribute. Stride 0 means tightly packed: three floats then step 12 bytes.
// With `normalized` set, an unsigned byte of 255 reaches the shader as 1.0.
#define glVertexAttribPointer (::kite::gl::table().VertexAttribPointer)
#define glViewport (::kite::gl::table().Viewport)
// From here on the entries can be null, and calling one then jumps through a null pointer. Test
// the bare name first, as in `if (glMapBufferOES)`; `loadExtensions` sets the three mapping
// entries together or not at all, so one test covers them.
#define glMapBufferOES (::kite::gl::table().MapBufferOES)
// Must be called before the GL uses the buffer again. A result of `GL_FALSE` means the contents
// were lost while mapped and have to be written anew.
#define glUnmapBufferOES (::kite::gl::table().UnmapBufferOES)
#define glGetBufferPointervOES (::kite::gl::table().GetBufferPointervOES)
// Array 0 brings back the default vertex state. Leave no other array bound when unrelated code
// sets attributes, or its settings end up in that array.
#define glBindVertexArrayOES (::kite::gl::table().BindVertexArrayOES)
#define glDeleteVertexArraysOES (::kite::gl::table().DeleteVertexArraysOES)
#define glGenVertexArraysOES (::kite::gl::table().GenVertexArraysOES)
#define glIsVertexArrayOES (::kite::gl::table().IsVertexArrayOES)
// Has its own extension and is not tied to the vertex array or mapping entries, so it needs its
// own test. The named attachments are undefined afterwards, so only drop what will not be read
// again.
#define glDiscardFramebufferEXT (::kite::gl::table().DiscardFramebufferEXT)
// Set by context version, not by an extension name, and thus null on an ES 2.0 context. Copies
// from the read framebuffer to the draw framebuffer, which have to be bound separately beforehand.
#define glBlitFramebuffer (::kite::gl::table().BlitFramebuffer)
#define glRenderbufferStorageMultisample (::kite::gl::table().RenderbufferStorageMultisample)
// Takes the same parameters as `glDiscardFramebufferEXT`, but either one can be present without
// the other, as the version decides here and the extension string there. A new entry point needs a
// row in one of the lists and a define in this block, and an extension also needs its line in
// `loadExtensions`, or its pointer stays null.
#define glInvalidateFramebuffer (::kite::gl::table().InvalidateFramebuffer)
// clang-format on
#endif
