// The GL function table: core entries bound to libGLESv2, extension entries loaded per context.
#define KITE_GL_NO_ROUTING
#include "kite/renderer/GLFunctions.h"

namespace kite::gl
{

namespace
{

// Bound at load time: addresses of the library's exports are constants, so the table is usable
// before any static constructor runs.
constexpr Table makeDefaultTable()
{
    // The values are positional, so core entries must come before extension entries, as in
    // `Table`. The pasted `::gl##name` must reach the real export, which is why routing is
    // switched off before the header is included; with it on, the pasted name would itself be
    // replaced by a table lookup.
    return Table{
#define KITE_GL_CORE_ENTRY(ret, name, params, args) &::gl##name,
        KITE_GL_CORE_FUNCTIONS(KITE_GL_CORE_ENTRY)
#undef KITE_GL_CORE_ENTRY
#define KITE_GL_NULL_ENTRY(ret, name, params, args) nullptr,
            KITE_GL_EXTENSION_FUNCTIONS(KITE_GL_NULL_ENTRY)
#undef KITE_GL_NULL_ENTRY
    };
}

// A constant copy apart from the live table, so the starting entries can still be read after
// `g_table` has been changed.
const Table kDefaultTable = makeDefaultTable();

} // namespace

namespace detail
{
// The live table that `table()` hands out; it is writable, so entries can be replaced while the
// program runs.
Table g_table = makeDefaultTable();
}

const Table& defaultTable()
{
    return kDefaultTable;
}

bool extensionListContains(std::string_view extensions, std::string_view name)
{
    // An empty name has to be refused here, because two spaces in a row give an empty token that
    // would match it.
    if (name.empty())
    {
        return false;
    }
    size_t pos = 0;
    while (pos < extensions.size())
    {
        // Whole tokens are compared, so a longer name does not match its own prefix. Looking for
        // "A" in "AB A", the space at 2 gives "AB", which differs; `pos` becomes 3, no further
        // space is found, `end` becomes 4 and "A" matches.
        size_t end = extensions.find(' ', pos);
        if (end == std::string_view::npos)
        {
            end = extensions.size();
        }
        if (extensions.substr(pos, end - pos) == name)
        {
            return true;
        }
        // After the last token `pos` is one past the size; the loop test then stops before
        // `substr` could throw.
        pos = end + 1;
    }
    return false;
}

bool hasExtension(std::string_view name)
{
    // Read through the table although routing is off here, so a replaced `GetString` also decides
    // which extensions are seen.
    const GLubyte* list = table().GetString(GL_EXTENSIONS);
    if (list == nullptr)
    {
        return false;
    }
    return extensionListContains(reinterpret_cast<const char*>(list), name);
}

int esMajorVersion()
{
    const GLubyte* text = table().GetString(GL_VERSION);
    if (text == nullptr)
    {
        return 0;
    }
    // "OpenGL ES 3.2 Mesa 22.3.6" (ES contexts always answer with this prefix).
    const std::string_view version(reinterpret_cast<const char*>(text));
    constexpr std::string_view prefix = "OpenGL ES ";
    // The length test guards the index below, since a text that is just the prefix has no
    // character at position 10. "OpenGL ES-CM 1.1" lacks the space after "ES" and gives 0.
    if (version.substr(0, prefix.size()) != prefix || version.size() <= prefix.size())
    {
        return 0;
    }
    const char major = version[prefix.size()];
    return major >= '0' && major <= '9' ? major - '0' : 0;
}

void clearExtensions()
{
#define KITE_GL_CLEAR_ENTRY(ret, name, params, args) table().name = nullptr;
    // The list also holds the three ES 3 entries, so they are nulled too; core entries stay bound.
    KITE_GL_EXTENSION_FUNCTIONS(KITE_GL_CLEAR_ENTRY)
#undef KITE_GL_CLEAR_ENTRY
}

namespace
{

template <typename Fn>
void loadEntry(Fn& entry, const char* extension, const char* symbol, const ProcLoader& getProcAddress)
{
    // Cleared first, so that a pointer from an earlier context cannot survive when the extension
    // is absent or the loader is empty.
    entry = nullptr;
    if (getProcAddress && hasExtension(extension))
    {
        entry = reinterpret_cast<Fn>(getProcAddress(symbol));
    }
}

} // namespace

void loadExtensions(const ProcLoader& getProcAddress)
{
    // Works on the live table, and the extension and version strings come from the current
    // context, so the right context must be current before the call.
    Table& t = table();
    loadEntry(t.GenVertexArraysOES, "GL_OES_vertex_array_object", "glGenVertexArraysOES", getProcAddress);
    loadEntry(t.BindVertexArrayOES, "GL_OES_vertex_array_object", "glBindVertexArrayOES", getProcAddress);
    loadEntry(t.DeleteVertexArraysOES, "GL_OES_vertex_array_object", "glDeleteVertexArraysOES",
              getProcAddress);
    loadEntry(t.IsVertexArrayOES, "GL_OES_vertex_array_object", "glIsVertexArrayOES", getProcAddress);
    loadEntry(t.MapBufferOES, "GL_OES_mapbuffer", "glMapBufferOES", getProcAddress);
    loadEntry(t.UnmapBufferOES, "GL_OES_mapbuffer", "glUnmapBufferOES", getProcAddress);
    loadEntry(t.GetBufferPointervOES, "GL_OES_mapbuffer", "glGetBufferPointervOES", getProcAddress);
    loadEntry(t.DiscardFramebufferEXT, "GL_EXT_discard_framebuffer", "glDiscardFramebufferEXT",
              getProcAddress);

    // ES 3 core entries: exported by every ES 3 driver, so only the version decides.
    const bool es3 = getProcAddress && esMajorVersion() >= 3;
    // An empty loader makes `es3` false, so it is never called; even on ES 3 an entry is null if
    // the loader returns null.
    t.BlitFramebuffer =
        es3 ? reinterpret_cast<decltype(t.BlitFramebuffer)>(getProcAddress("glBlitFramebuffer")) : nullptr;
    t.RenderbufferStorageMultisample = es3 ? reinterpret_cast<decltype(t.RenderbufferStorageMultisample)>(
                                                 getProcAddress("glRenderbufferStorageMultisample"))
                                           : nullptr;
    t.InvalidateFramebuffer =
        es3 ? reinterpret_cast<decltype(t.InvalidateFramebuffer)>(getProcAddress("glInvalidateFramebuffer"))
            : nullptr;

    // A half-loaded family is no family: callers test one entry and use the rest.
    if (!t.GenVertexArraysOES || !t.BindVertexArrayOES || !t.DeleteVertexArraysOES || !t.IsVertexArrayOES)
    {
        t.GenVertexArraysOES = nullptr;
        t.BindVertexArrayOES = nullptr;
        t.DeleteVertexArraysOES = nullptr;
        t.IsVertexArrayOES = nullptr;
    }
    // Buffer mapping follows the same rule as vertex arrays: if one of the three lookups fails,
    // all three entries become null.
    if (!t.MapBufferOES || !t.UnmapBufferOES || !t.GetBufferPointervOES)
    {
        t.MapBufferOES = nullptr;
        t.UnmapBufferOES = nullptr;
        t.GetBufferPointervOES = nullptr;
    }
}

} // namespace kite::gl
