// A recording layer over the GL function table: tests pin exactly which GL calls a piece of code makes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "kite/renderer/GLFunctions.h"

namespace kite::test
{

// One call through the table: its GL name ("glUseProgram") and its integer arguments in order
// (enums, ids, sizes, booleans). Pointers and floats are not recorded.
struct GLCall
{
    std::string name;
    std::vector<std::int64_t> args;

    bool operator==(const GLCall&) const = default;
};

// While alive, every entry of the GL table goes through the recorder, which logs the call and then
// forwards it to the function it replaced (or, in RecordOnly mode, does not: for tests without a
// context; such calls return zero). Destroying it puts the table back as it found it. Only one
// recorder may be active at a time. Create it after the context, since loading extensions while it
// is active would be undone when it goes.
class GLRecorder
{
public:
    enum class Mode
    {
        Forward,
        RecordOnly,
    };

    explicit GLRecorder(Mode mode = Mode::Forward);
    ~GLRecorder();
    GLRecorder(const GLRecorder&) = delete;
    GLRecorder& operator=(const GLRecorder&) = delete;

    std::vector<GLCall> calls() const;
    std::vector<std::string> names() const;
    int count(std::string_view name) const;
    std::size_t size() const;
    void clear();

    bool forwards() const { return _mode == Mode::Forward; }
    // The table as it was before the recorder took over (what forwarded calls reach).
    const gl::Table& original() const { return _saved; }

    // Used by the generated wrappers.
    void record(GLCall call);

private:
    Mode _mode;
    gl::Table _saved;
    bool _installed = false;
    mutable std::mutex _mutex;
    std::vector<GLCall> _calls;
};

} // namespace kite::test
