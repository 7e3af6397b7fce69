// Child processes of the restart scenarios.
#include "tests/support/GameProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

namespace kite::test
{
// Runs a child program with its standard output on a pipe. start forks and keeps the read end, and
// readLine, behind both waitForLine and wait, cuts the bytes into lines. A positive _pid marks a
// child not yet collected, and a non-negative _stdout an open pipe. Destruction kills and collects
// a child that is left over.
GameProcess::~GameProcess()
{
    if (_pid > 0)
    {
        kill(_pid, SIGKILL);
        wait();
    }
    if (_stdout >= 0)
    {
        close(_stdout);
    }
}

bool GameProcess::start(const std::string& program, const std::vector<std::string>& arguments,
                        std::string* error)
{
    int fds[2];
    if (pipe(fds) != 0)
    {
        *error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> raw;
    for (std::string& arg : argv)
    {
        // These pointers reach into argv's strings, so argv must stay unchanged until execv.
        raw.push_back(arg.data());
    }
    raw.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0)
    {
        *error = std::string("fork: ") + std::strerror(errno);
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0)
    {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        // The child takes its signals as a fresh process would.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execv(raw[0], raw.data());
        // Reached only if execv fails. start has already returned true in the parent, so the
        // failure shows up as output ending and exit status 127.
        _exit(127);
    }
    // While the parent held this write end, read would never report end of file.
    close(fds[1]);
    _pid = pid;
    _stdout = fds[0];
    return true;
}

bool GameProcess::readLine(std::string& line)
{
    for (;;)
    {
        const size_t newline = _pending.find('\n');
        if (newline != std::string::npos)
        {
            line = _pending.substr(0, newline);
            _pending.erase(0, newline + 1);
            _output.push_back(line);
            return true;
        }
        if (_stdout < 0)
        {
            return false;
        }
        char buffer[512];
        const ssize_t n = read(_stdout, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        if (n <= 0)
        {
            close(_stdout);
            _stdout = -1;
            // Output that ends without a newline still counts as a line: "ab\ncd" gives "ab", then
            // "cd", then false.
            if (!_pending.empty())
            {
                line = _pending;
                _pending.clear();
                _output.push_back(line);
                return true;
            }
            return false;
        }
        _pending.append(buffer, static_cast<size_t>(n));
    }
}

std::string GameProcess::waitForLine(const std::string& prefix)
{
    std::string line;
    while (readLine(line))
    {
        if (line.compare(0, prefix.size(), prefix) == 0)
        {
            return line;
        }
    }
    return std::string();
}

void GameProcess::signal(int number)
{
    if (_pid > 0)
    {
        kill(_pid, number);
    }
}

int GameProcess::wait()
{
    std::string line;
    // Draining first keeps a child from blocking on a full pipe while the parent waits for it to
    // exit.
    while (readLine(line))
    {
    }
    int status = 0;
    if (_pid > 0)
    {
        while (waitpid(_pid, &status, 0) < 0 && errno == EINTR)
        {
        }
        // Clearing the id keeps later signals from reaching a reused process id; a second wait
        // returns 0.
        _pid = -1;
    }
    return status;
}
} // namespace kite::test
