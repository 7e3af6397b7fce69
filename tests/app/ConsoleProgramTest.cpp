// The program with its debug console opened by --console: it names the port it picked, a terminal on
// loopback is served there while the game runs, and "director end" ends it.
#include "tests/support/TempDirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kite
{
namespace
{
// Reads from the descriptor until the text has arrived or the descriptor ends, for at most 20 s.
std::string readUntil(int fd, const std::string& text)
{
    std::string seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (seen.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline)
    {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, 100) <= 0)
        {
            continue;
        }
        char chunk[512];
        const ssize_t n = ::read(fd, chunk, sizeof(chunk));
        if (n <= 0)
        {
            break;
        }
        seen.append(chunk, static_cast<size_t>(n));
    }
    return seen;
}

TEST(ConsoleProgram, ServesATerminalOnThePortItNamesUntilDirectorEnd)
{
    test::TempDirectory folder;
    int output[2];
    ASSERT_EQ(::pipe(output), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        ::dup2(output[1], STDOUT_FILENO);
        ::close(output[0]);
        ::close(output[1]);
        const std::string dataDir = folder.path();
        ::execl(KITE_PROGRAM, KITE_PROGRAM, "--headless", "--frames", "100000000", "--data-dir",
                dataDir.c_str(), "--console", "0", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(output[1]);
    // The program runs until the test is done with it, whatever fails on the way.
    struct Reaper
    {
        pid_t pid;
        ~Reaper()
        {
            if (pid > 0)
            {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
    } reaper{child};

    const std::string marker = "debug console on 127.0.0.1:";
    std::string printed = readUntil(output[0], marker);
    ASSERT_NE(printed.find(marker), std::string::npos) << printed;
    if (printed.find('\n', printed.find(marker)) == std::string::npos)
    {
        printed += readUntil(output[0], "\n");
    }
    const int port = std::atoi(printed.c_str() + printed.find(marker) + marker.size());
    ASSERT_GT(port, 0) << printed;

    const int terminal = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(terminal, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    EXPECT_EQ(readUntil(terminal, "> "), "> ");
    ASSERT_EQ(::send(terminal, "fps\n", 4, MSG_NOSIGNAL), 4);
    EXPECT_EQ(readUntil(terminal, "> "), "FPS is: off\n> ");
    // An engine-thread report: the running program's scene, sent from its main loop. The first frame
    // may not have switched to the scene yet, so it is asked again until it has, a bounded number of times.
    std::string report;
    for (int attempt = 0; attempt < 200 && report.rfind("\n <Scene", 0) != 0; ++attempt)
    {
        ASSERT_EQ(::send(terminal, "scenegraph\n", 11, MSG_NOSIGNAL), 11);
        ASSERT_EQ(readUntil(terminal, "> "), "> ");
        report = readUntil(terminal, "> ");
    }
    EXPECT_EQ(report.rfind("\n <Scene", 0), 0u) << report;
    EXPECT_NE(report.find("Total Nodes: "), std::string::npos) << report;

    // "director end" ends the program normally, within a bounded wait on its process descriptor.
    const int process = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    ASSERT_GE(process, 0);
    ASSERT_EQ(::send(terminal, "director end\n", 13, MSG_NOSIGNAL), 13);
    pollfd ended{process, POLLIN, 0};
    ASSERT_EQ(::poll(&ended, 1, 20000), 1) << "the program did not end";
    ::close(process);
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    reaper.pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ::close(terminal);
    ::close(output[0]);
}
} // namespace
} // namespace kite
