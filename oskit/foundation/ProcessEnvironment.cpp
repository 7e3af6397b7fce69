// The process's own environment variables and the environment of its children.
#include "oskit/foundation/ProcessEnvironment.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

// Records the names of variables the process adds for itself and leaves those entries out when it
// builds a child's environment. Both functions take s_lock, so the list of names and the walk over
// environ stay in step between them.
extern char** environ;

namespace oskit
{
namespace
{
std::mutex s_lock;

std::vector<std::string>& ownVariables()
{
    static std::vector<std::string> names;
    return names;
}
} // namespace

bool ProcessEnvironment::setForThisProcessOnly(const char* name, const char* value)
{
    std::lock_guard<std::mutex> lock(s_lock);
    if (std::getenv(name) != nullptr || setenv(name, value, 0) != 0)
    {
        return false;
    }
    // Reached only when the name was absent and setenv succeeded, so a value the user gave is not
    // listed here and still passes to children.
    ownVariables().push_back(name);
    return true;
}

std::vector<char*> ProcessEnvironment::forChildProcesses(std::vector<std::string>& storage)
{
    std::lock_guard<std::mutex> lock(s_lock);
    storage.clear();
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
    {
        const char* equals = std::strchr(*entry, '=');
        const std::string name(*entry, equals != nullptr ? static_cast<size_t>(equals - *entry)
                                                         : std::strlen(*entry));
        if (std::find(ownVariables().begin(), ownVariables().end(), name) == ownVariables().end())
        {
            storage.emplace_back(*entry);
        }
    }
    // Pointers are taken only once storage is complete: growing the vector can move its strings
    // and leave earlier pointers dangling.
    std::vector<char*> pointers;
    for (std::string& entry : storage)
    {
        pointers.push_back(entry.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}
} // namespace oskit
