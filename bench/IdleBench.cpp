// The program at rest: the game in its desktop window (run under xvfb-run -a where there is no
// display), left alone on its first screen, then with its window hidden (unmapped: Xvfb has no window
// manager to minimise it, and the desktop backend takes a hidden window for a minimised one). For each
// state: the process's CPU time per second of wall time (percent of one core) and how often its main
// thread is switched in per second (its wake-ups). Goal: hidden, at most 1 % of a core.
// KITE_IDLE_PROGRAM names another build of the program to measure (an earlier one, to compare).
// A run counts only when the program is alive through both measurements and ends cleanly within 10 s of
// being asked to (SIGTERM, which it saves for and then ends by); one that does not is killed and reported.
#include <benchmark/benchmark.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
constexpr double kSettleSeconds = 2.0;
constexpr double kMeasureSeconds = 5.0;
constexpr auto kExitLimit = std::chrono::seconds(10);

// Empty while the program runs; else how it ended (it is reaped then).
std::string endedHow(pid_t pid)
{
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == 0)
    {
        return {};
    }
    if (WIFSIGNALED(status))
    {
        return "ended by signal " + std::to_string(WTERMSIG(status));
    }
    return "exited with status " + std::to_string(WEXITSTATUS(status));
}

// Asks the program to quit and waits up to kExitLimit for it; empty when it ended cleanly, else what
// went wrong (a program still running then is killed).
std::string stopProgram(pid_t pid)
{
    kill(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + kExitLimit;
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (ended == 0)
    {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return "the program did not end within 10 s of SIGTERM";
    }
    if (ended != pid)
    {
        return "lost the program";
    }
    // Having saved its settings, the program ends the way the signal asked.
    if (WIFSIGNALED(status) && WTERMSIG(status) != SIGTERM)
    {
        return "the program was ended by signal " + std::to_string(WTERMSIG(status)) + " as it quit";
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
    {
        return "the program quit with status " + std::to_string(WEXITSTATUS(status));
    }
    return {};
}

// User plus system CPU seconds of the process so far.
double cpuSeconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name may hold spaces: the fields start after its closing parenthesis.
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
    {
        return -1;
    }
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0;
    unsigned long long stime = 0;
    // Fields 3 onwards: state is field 3, utime field 14 and stime field 15.
    for (int index = 3; index <= 15 && fields >> field; ++index)
    {
        if (index == 14)
        {
            utime = std::stoull(field);
        }
        else if (index == 15)
        {
            stime = std::stoull(field);
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Context switches of the process's main thread so far (voluntary and not).
long long mainThreadSwitches(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/status");
    long long total = 0;
    std::string line;
    while (std::getline(status, line))
    {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
            line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
        {
            total += std::stoll(line.substr(line.find(':') + 1));
        }
    }
    return total;
}

// The top-level window whose _NET_WM_PID names the process, or 0.
Window windowOf(Display* display, pid_t pid)
{
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
    if (pidAtom == None)
    {
        return 0;
    }
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
    {
        return 0;
    }
    Window found = 0;
    for (unsigned int i = 0; i < count && found == 0; ++i)
    {
        Atom type = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                               &items, &after, &data) == Success &&
            data != nullptr)
        {
            if (items == 1 && format == 32 &&
                static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid)
            {
                found = children[i];
            }
            XFree(data);
        }
    }
    if (children != nullptr)
    {
        XFree(children);
    }
    return found;
}

// What one measurement saw; -1 where the process could not be read.
struct Rest
{
    double cpuPercent = -1;
    double wakeUpsPerSecond = -1;
};

Rest measure(pid_t pid)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(kSettleSeconds));
    const double cpu0 = cpuSeconds(pid);
    const long long switches0 = mainThreadSwitches(pid);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(kMeasureSeconds));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Rest rest;
    const double cpu1 = cpuSeconds(pid);
    if (cpu0 < 0 || cpu1 < 0)
    {
        return rest;
    }
    rest.cpuPercent = 100.0 * (cpu1 - cpu0) / wall;
    rest.wakeUpsPerSecond = static_cast<double>(mainThreadSwitches(pid) - switches0) / wall;
    return rest;
}

pid_t startProgram(const std::string& folder)
{
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
    {
        env.emplace_back(*e);
    }
    env.push_back("KITE_DATA_DIR=" + folder + "/data");
    std::vector<char*> envp;
    for (auto& e : env)
    {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    const char* chosen = std::getenv("KITE_IDLE_PROGRAM");
    std::string program = chosen != nullptr && *chosen != '\0' ? chosen : KITE_PROGRAM;
    std::vector<char*> argv = {program.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 1, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 1, 0);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? pid : -1;
}

void BM_ProgramAtRest(benchmark::State& state)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
    {
        state.SkipWithError("no X display: run under xvfb-run -a");
        return;
    }
    const std::string folder =
        std::filesystem::temp_directory_path() / ("kite-idle-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    for (auto _ : state)
    {
        const pid_t pid = startProgram(folder);
        if (pid <= 0)
        {
            state.SkipWithError("cannot start the program");
            break;
        }
        Window window = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while ((window = windowOf(display, pid)) == 0 && std::chrono::steady_clock::now() < deadline)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (window == 0)
        {
            const std::string ended = endedHow(pid);
            if (ended.empty())
            {
                stopProgram(pid);
            }
            state.SkipWithError(
                ("the program's window never showed" + (ended.empty() ? "" : ": it " + ended)).c_str());
            break;
        }
        const Rest shown = measure(pid);
        std::string ended = endedHow(pid);
        if (!ended.empty() || shown.cpuPercent < 0)
        {
            state.SkipWithError(
                ("the program " + (ended.empty() ? "vanished" : ended) + " while shown").c_str());
            break;
        }
        XUnmapWindow(display, window);
        XFlush(display);
        const Rest hidden = measure(pid);
        ended = endedHow(pid);
        if (!ended.empty() || hidden.cpuPercent < 0)
        {
            state.SkipWithError(
                ("the program " + (ended.empty() ? "vanished" : ended) + " while hidden").c_str());
            break;
        }
        const std::string stopped = stopProgram(pid);
        if (!stopped.empty())
        {
            state.SkipWithError(stopped.c_str());
            break;
        }

        state.SetIterationTime(kMeasureSeconds);
        state.counters["shown_cpu_percent"] = shown.cpuPercent;
        state.counters["shown_wakeups_per_s"] = shown.wakeUpsPerSecond;
        state.counters["hidden_cpu_percent"] = hidden.cpuPercent;
        state.counters["hidden_wakeups_per_s"] = hidden.wakeUpsPerSecond;
    }
    std::filesystem::remove_all(folder);
    XCloseDisplay(display);
}
BENCHMARK(BM_ProgramAtRest)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
} // namespace
