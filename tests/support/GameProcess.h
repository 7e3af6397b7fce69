// A child process for restart scenarios: a program of the tests started with arguments, its standard
// output read line by line as it comes (so a test waits on what the child says, never on a timer), a
// signal sent to it, and its end collected. Standard error passes through to the test's own. The programs
// are the tests' own (tests/game/GameRestartChild.cpp launches the game through the platform's spine, as the
// program does); they print what the test waits for.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace kite::test
{
class GameProcess
{
public:
    GameProcess() = default;
    ~GameProcess();
    GameProcess(const GameProcess&) = delete;
    GameProcess& operator=(const GameProcess&) = delete;

    // Starts the program; false with a reason when it cannot be started.
    bool start(const std::string& program, const std::vector<std::string>& arguments, std::string* error);
    // Reads lines until one starts with the prefix and answers it; empty when the output ends first.
    // Every line read is kept in output().
    std::string waitForLine(const std::string& prefix);
    void signal(int number);
    // Waits for the end and answers the raw wait status; the rest of the output is read into output().
    int wait();
    const std::vector<std::string>& output() const { return _output; }

private:
    bool readLine(std::string& line);

    pid_t _pid = -1;
    int _stdout = -1;
    std::string _pending;
    std::vector<std::string> _output;
};
} // namespace kite::test
