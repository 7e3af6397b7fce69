// Fuzz target over the debug console's input (built and run by scripts/fuzz.sh console; replayed by
// fuzz_replay): the bytes are the lines a client sends, over a loopback connection to the director's
// own console, whose listener runs each line (uploads included) as it does for a terminal. After each
// line the engine-thread queue is drained, as a frame would, and every reply is read. The console works
// in a scratch data folder, and no command may change anything there outside the writable folder.
#include "bench/StubGL.h"
#include "kite/core/Console.h"
#include "kite/core/GLView.h"
#include "kite/core/Scheduler.h"
#include "kite/core/files/FileUtils.h"
#include "kite/director/Director.h"
#include "kite/scene/Scene.h"
#include "oskit/foundation/NSFileManager.h"
#include "tests/fuzz/FuzzScratch.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// A view that takes touches and resolutions and draws nothing.
class FuzzGLView : public kite::GLView
{
public:
    void end() override {}
    bool isOpenGLReady() override { return true; }
    void swapBuffers() override {}
    void setIMEKeyboardState(bool) override {}
};

// Sent after each line: its reply says the console has run everything before it.
const std::string kSyncLine = "kite-fuzz-sync";
const std::string kSyncReply = "Unknown command 'kite-fuzz-sync'. Type 'help' for the list of commands.\n> ";
// Lines past this many are sent together, as the last one.
constexpr size_t kMaxLines = 64;

fs::path g_scratch;
fs::path g_writable;
int g_port = 0;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "console fuzz: %s\n", what);
    std::abort();
}

// Everything under the scratch folder but the writable folder: paths with their kind, size and time.
std::map<std::string, std::string> outsideWritable()
{
    std::map<std::string, std::string> entries;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(g_scratch, error); it != fs::recursive_directory_iterator();
         it.increment(error))
    {
        if (it->path() == g_writable)
        {
            it.disable_recursion_pending();
            continue;
        }
        const auto status = it->symlink_status(error);
        const bool regular = fs::is_regular_file(status);
        const auto time = fs::last_write_time(it->path(), error).time_since_epoch().count();
        entries[it->path().string()] = std::to_string(static_cast<int>(status.type())) + " " +
                                       std::to_string(regular ? fs::file_size(it->path(), error) : 0) + " " +
                                       std::to_string(time);
    }
    return entries;
}

std::map<std::string, std::string>& before()
{
    static std::map<std::string, std::string> entries;
    return entries;
}

void drainEngineQueue()
{
    kite::Director::getInstance()->getScheduler()->update(1.0f / 60.0f);
}

class Client
{
public:
    Client()
    {
        _fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(g_port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (_fd < 0 || ::connect(_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
        {
            fail("cannot connect to the console");
        }
        // The console greets every client with the prompt.
        if (!readUntil(kite::Console::PROMPT))
        {
            fail("no prompt on connecting");
        }
    }
    ~Client() { ::close(_fd); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    void send(const std::string& text)
    {
        size_t sent = 0;
        while (sent < text.size())
        {
            const ssize_t n = ::send(_fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
            {
                continue;
            }
            if (n <= 0)
            {
                return; // the console has closed the connection; the reads find out
            }
            sent += static_cast<size_t>(n);
        }
    }

    // Reads until the text has come (true) or the console has closed the connection (false). A console
    // that says nothing for 10 s has hung.
    bool readUntil(const std::string& text)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;)
        {
            const size_t at = _received.find(text);
            if (at != std::string::npos)
            {
                _received.erase(0, at + text.size());
                return true;
            }
            if (_closed)
            {
                return false;
            }
            pollfd wait{_fd, POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
            {
                fail("the console did not answer within 10 s");
            }
            // The fuzzer's timer interrupts waits now and then.
            const int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
            if (ready <= 0)
            {
                if (ready < 0 && errno != EINTR)
                {
                    fail("cannot wait for the console");
                }
                continue;
            }
            char buffer[65536];
            const ssize_t n = ::recv(_fd, buffer, sizeof(buffer), 0);
            if (n < 0 && errno == EINTR)
            {
                continue;
            }
            if (n <= 0)
            {
                _closed = true;
                continue;
            }
            _received.append(buffer, static_cast<size_t>(n));
            // Only the tail can still hold the start of the text.
            if (_received.size() > (1u << 20))
            {
                _received.erase(0, _received.size() - text.size());
            }
        }
    }

    // Sends the line, then the sync line, and reads up to the sync line's reply; false when the console
    // closed the connection meanwhile.
    bool runLine(const std::string& line)
    {
        send(line + "\n" + kSyncLine + "\n");
        return readUntil(kSyncReply);
    }

    // Ends the input and reads until the console has closed its side.
    void finish()
    {
        ::shutdown(_fd, SHUT_WR);
        readUntil(std::string(1, '\0') + "never sent by the console");
    }

private:
    int _fd = -1;
    std::string _received;
    bool _closed = false;
};
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_scratch = kite::test::fuzzScratchFolder("/tmp/kite-console-fuzz-XXXXXX");
    oskit::setDataDirectory((g_scratch / "console-data").string());
    kite::bench::installStubGL();
    kite::Director* director = kite::Director::getInstance();
    auto* view = new FuzzGLView();
    view->setFrameSize(320, 480);
    view->setDesignResolutionSize(320, 480, kite::ResolutionPolicy::SHOW_ALL);
    director->setOpenGLView(view);
    view->release();
    // A small scene for the scene-graph report.
    kite::Scene* scene = kite::Scene::create();
    for (int i = 0; i < 3; ++i)
    {
        kite::Node* child = kite::Node::create();
        child->addChild(kite::Node::create());
        scene->addChild(child);
    }
    director->runWithScene(scene);
    director->mainLoop();

    g_writable = fs::path(kite::FileUtils::getInstance()->getWritablePath()).lexically_normal();
    if (g_writable.filename().empty())
    {
        g_writable = g_writable.parent_path();
    }
    fs::create_directories(g_writable);
    if (!director->getConsole()->startListening(0))
    {
        fail("the console cannot listen");
    }
    g_port = director->getConsole()->getListeningPort();
    std::atexit([] { kite::Director::getInstance()->getConsole()->stopListening(); });
    before() = outsideWritable();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> lines;
    const std::string input(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    while (start < input.size())
    {
        size_t end = input.find('\n', start);
        if (lines.size() + 1 == kMaxLines || end == std::string::npos)
        {
            end = input.size();
        }
        lines.push_back(input.substr(start, end - start));
        start = end + 1;
    }

    {
        auto client = std::make_unique<Client>();
        for (const std::string& line : lines)
        {
            // Closed by exit, or dropped: the next line comes from a new client.
            if (!client->runLine(line))
            {
                client = std::make_unique<Client>();
            }
            drainEngineQueue();
        }
        client->runLine("");
        client->finish();
    }
    drainEngineQueue();

    if (outsideWritable() != before())
    {
        fail("a command changed something outside the writable folder");
    }
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(g_writable, error))
    {
        if (!entry.is_regular_file(error) || entry.is_symlink(error))
        {
            fail("an upload made something other than a file");
        }
        fs::remove(entry.path(), error);
    }
    return 0;
}
