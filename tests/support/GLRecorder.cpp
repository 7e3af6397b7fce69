// The recording wrappers, generated from the same list as the GL function table.
#include "tests/support/GLRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <type_traits>

namespace kite::test
{

namespace
{

// Swaps the entries of the GL function table for generated wrappers that log each call in the
// active recorder. A wrapper is a plain function without a recorder argument, so it finds its
// recorder through this shared pointer. It packs its arguments into a GLCall, hands that to
// record, and then either calls the saved original or returns zero. The pointer has to be set for
// as long as wrappers are in the table, which fixes the order of steps in the constructor and
// destructor. The call list has its own mutex, taken by each method that touches it.
std::atomic<GLRecorder*> s_active{nullptr};

// Other types are dropped without a placeholder, so later arguments move up in the list. Widening
// to 64 bits keeps unsigned values positive: 0xFFFFFFFF is stored as 4294967295, not -1.
template <typename T> void appendArg(std::vector<std::int64_t>& out, T value)
{
    if constexpr (std::is_integral_v<T> || std::is_enum_v<T>)
    {
        out.push_back(static_cast<std::int64_t>(value));
    }
}

template <typename... Ts> GLCall makeCall(const char* name, Ts... values)
{
    GLCall call;
    call.name = name;
    call.args.reserve(sizeof...(Ts));
    (appendArg(call.args, values), ...);
    return call;
}

// The call is logged before it is forwarded. The args parameter carries its own parentheses, so it
// serves as the argument list of both the lambda and the original function. The cast of 0 also
// compiles for void and pointer results.
#define KITE_GL_RECORDING_WRAPPER(ret, name, params, args)                                                   \
    ret GL_APIENTRY record##name params                                                                      \
    {                                                                                                        \
        GLRecorder* recorder = s_active.load();                                                              \
        recorder->record([](auto... values) { return makeCall("gl" #name, values...); } args);               \
        if (recorder->forwards())                                                                            \
        {                                                                                                    \
            return recorder->original().name args;                                                           \
        }                                                                                                    \
        return static_cast<ret>(0);                                                                          \
    }
KITE_GL_CORE_FUNCTIONS(KITE_GL_RECORDING_WRAPPER)
KITE_GL_EXTENSION_FUNCTIONS(KITE_GL_RECORDING_WRAPPER)
#undef KITE_GL_RECORDING_WRAPPER

} // namespace

GLRecorder::GLRecorder(Mode mode) : _mode(mode), _saved(gl::table())
{
    GLRecorder* expected = nullptr;
    // Only the first recorder gets past this exchange; a second one fails the test and leaves the
    // table alone.
    if (!s_active.compare_exchange_strong(expected, this))
    {
        ADD_FAILURE() << "GLRecorder: another recorder is already active; this one records nothing";
        return;
    }
    _installed = true;
    // The wrappers go in after s_active is set, since they use it without a null check.
    gl::Table& t = gl::table();
    // Missing extension entries stay null so code that checks for them behaves as without a recorder.
#define KITE_GL_INSTALL_WRAPPER(ret, name, params, args)                                                     \
    if (t.name != nullptr)                                                                                   \
    {                                                                                                        \
        t.name = &record##name;                                                                              \
    }
    KITE_GL_CORE_FUNCTIONS(KITE_GL_INSTALL_WRAPPER)
    KITE_GL_EXTENSION_FUNCTIONS(KITE_GL_INSTALL_WRAPPER)
#undef KITE_GL_INSTALL_WRAPPER
}

GLRecorder::~GLRecorder()
{
    // A recorder that never installed itself must not touch the table or the pointer, which belong
    // to the active one. The table is restored first, so no entry leads to a wrapper once the
    // pointer is null.
    if (_installed)
    {
        gl::table() = _saved;
        s_active.store(nullptr);
    }
}

void GLRecorder::record(GLCall call)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _calls.push_back(std::move(call));
}

// Returns a copy made under the lock, so later calls do not change what the test holds.
std::vector<GLCall> GLRecorder::calls() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _calls;
}

std::vector<std::string> GLRecorder::names() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    std::vector<std::string> out;
    out.reserve(_calls.size());
    for (const GLCall& call : _calls)
    {
        out.push_back(call.name);
    }
    return out;
}

// Matches the whole name with its gl prefix, as in count("glUseProgram").
int GLRecorder::count(std::string_view name) const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return static_cast<int>(
        std::count_if(_calls.begin(), _calls.end(), [&](const GLCall& call) { return call.name == name; }));
}

std::size_t GLRecorder::size() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _calls.size();
}

// Empties the log but leaves the wrappers installed, so a test can drop its setup calls and record
// on.
void GLRecorder::clear()
{
    std::lock_guard<std::mutex> lock(_mutex);
    _calls.clear();
}

} // namespace kite::test
