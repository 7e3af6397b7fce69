// Environment variables the program sets for itself alone (settings that libraries read from the
// environment), and the environment its child processes get: the one the user gave, without them.
#pragma once

#include <string>
#include <vector>

namespace oskit
{
class ProcessEnvironment
{
public:
    // Sets the variable for this process when the user has not set it; false when the user's value
    // stays. Call it while the process has a single thread (at start), as setenv is not thread-safe.
    static bool setForThisProcessOnly(const char* name, const char* value);
    // The environment for a child process ("NAME=value" entries, null-terminated for posix_spawn):
    // the process's own, without the variables set by setForThisProcessOnly. Points into `storage`.
    static std::vector<char*> forChildProcesses(std::vector<std::string>& storage);
};
} // namespace oskit
