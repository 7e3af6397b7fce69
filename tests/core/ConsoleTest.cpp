// The debug console over a loopback connection: its commands and their exact texts, touches it
// simulates through the GL view, uploads, the engine-thread commands on a running director, and the
// sending rules (chunks, the prompt, clients that have gone).
#include "kite/core/Console.h"

#include "kite/core/Configuration.h"
#include "kite/core/Log.h"
#include "kite/core/Version.h"
#include "kite/core/events/EventDispatcher.h"
#include "kite/core/events/EventListenerTouch.h"
#include "kite/core/events/Touch.h"
#include "kite/core/files/FileUtils.h"
#include "kite/director/Director.h"
#include "kite/renderer/textures/Image.h"
#include "kite/renderer/textures/TextureCache.h"
#include "kite/scene/Scene.h"
#include "tests/support/DirectorDriver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kite
{
namespace
{
// A terminal on the console: a TCP connection to 127.0.0.1 whose reads wait at most a few seconds.
class ConsoleClient
{
public:
    // A receive buffer given in bytes is kept small, as of a client that reads little or nothing.
    explicit ConsoleClient(int port, int receiveBuffer = 0)
    {
        _fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (receiveBuffer > 0)
        {
            ::setsockopt(_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        _connected = ::connect(_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~ConsoleClient() { close(); }
    ConsoleClient(const ConsoleClient&) = delete;
    ConsoleClient& operator=(const ConsoleClient&) = delete;

    bool connected() const { return _connected; }
    int fd() const { return _fd; }

    void send(const std::string& text)
    {
        ASSERT_EQ(::send(_fd, text.data(), text.size(), MSG_NOSIGNAL), ssize_t(text.size()));
    }

    void close()
    {
        if (_fd >= 0)
        {
            ::close(_fd);
            _fd = -1;
        }
    }

    // Everything up to and including the first occurrence of the text, which is consumed; what was
    // read by then when the text does not come in time.
    std::string readUntil(const std::string& text)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (_buffer.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline)
        {
            if (!receive(50))
            {
                break;
            }
        }
        const size_t at = _buffer.find(text);
        if (at == std::string::npos)
        {
            return std::exchange(_buffer, std::string());
        }
        std::string head = _buffer.substr(0, at + text.size());
        _buffer.erase(0, at + text.size());
        return head;
    }

    // Sends one line and waits for the prompt the listener sends once the handler has returned.
    std::string command(const std::string& line)
    {
        send(line + "\n");
        return readUntil(Console::PROMPT);
    }

    // What has arrived so far, without waiting.
    std::string available()
    {
        while (receive(0))
        {
        }
        return std::exchange(_buffer, std::string());
    }

    // True when the console closes the connection within a few seconds.
    bool closedByPeer()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline)
        {
            pollfd entry{_fd, POLLIN, 0};
            if (::poll(&entry, 1, 50) > 0)
            {
                char chunk[65536];
                const ssize_t n = ::recv(_fd, chunk, sizeof(chunk), 0);
                if (n <= 0)
                {
                    return true;
                }
                _buffer.append(chunk, static_cast<size_t>(n));
            }
        }
        return false;
    }

private:
    bool receive(int timeoutMs)
    {
        pollfd entry{_fd, POLLIN, 0};
        if (::poll(&entry, 1, timeoutMs) <= 0)
        {
            return timeoutMs > 0;
        }
        char chunk[4096];
        const ssize_t n = ::recv(_fd, chunk, sizeof(chunk), 0);
        if (n <= 0)
        {
            return false;
        }
        _buffer.append(chunk, static_cast<size_t>(n));
        return true;
    }

    int _fd = -1;
    bool _connected = false;
    std::string _buffer;
};

struct TouchRecord
{
    char phase;
    int id;
    float x;
    float y;
    bool operator==(const TouchRecord& other) const
    {
        return phase == other.phase && x == other.x && y == other.y;
    }
};

std::ostream& operator<<(std::ostream& out, const TouchRecord& record)
{
    return out << record.phase << "(" << record.x << "," << record.y << ")";
}

class ConsoleTest : public test::DirectorGLTest
{
protected:
    void SetUp() override
    {
        test::DirectorGLTest::SetUp();
        console = Director::getInstance()->getConsole();
        ASSERT_TRUE(console->startListening(0));
        ASSERT_GT(console->getListeningPort(), 0);
        client = std::make_unique<ConsoleClient>(console->getListeningPort());
        ASSERT_TRUE(client->connected());
        ASSERT_EQ(client->readUntil(Console::PROMPT), "> ");
    }

    void TearDown() override
    {
        client.reset();
        test::DirectorGLTest::TearDown();
    }

    // A command whose work runs on the engine thread: its prompt first, then one frame, then what the
    // engine thread sent up to its own prompt.
    std::string engineCommand(const std::string& line)
    {
        EXPECT_EQ(client->command(line), "> ");
        driver().step();
        return client->readUntil(Console::PROMPT);
    }

    // Another terminal on the console, past its first prompt.
    std::unique_ptr<ConsoleClient> connectAnother()
    {
        auto other = std::make_unique<ConsoleClient>(console->getListeningPort());
        EXPECT_EQ(other->readUntil(Console::PROMPT), "> ");
        return other;
    }

    void recordTouches()
    {
        auto* listener = EventListenerTouchAllAtOnce::create();
        auto record = [this](char phase)
        {
            return [this, phase](const std::vector<Touch*>& touches, Event*)
            {
                for (Touch* touch : touches)
                {
                    const Vec2 at = touch->getLocationInView();
                    touchesSeen.push_back({phase, touch->getId(), at.x, at.y});
                }
            };
        };
        listener->onTouchesBegan = record('b');
        listener->onTouchesMoved = record('m');
        listener->onTouchesEnded = record('e');
        listener->onTouchesCancelled = record('c');
        Director::getInstance()->getEventDispatcher()->addEventListenerWithFixedPriority(listener, 1);
    }

    Console* console = nullptr;
    std::unique_ptr<ConsoleClient> client;
    std::vector<TouchRecord> touchesSeen;
};

// Commands and their texts

TEST_F(ConsoleTest, HelpListsEveryCommandWithItsTextPaddedByTabs)
{
    const std::map<std::string, std::string> helpTexts = {
        {"allocator", "Display allocator diagnostics for all allocators. Args: [-h | help | ]"},
        {"config", "Print the Configuration object. Args: [-h | help | ]"},
        {"debugmsg",
         "Whether or not to forward the debug messages on the console. Args: [-h | help | on | off | ]"},
        {"director", "director commands, type -h or [director help] to list supported directives"},
        {"exit", "Close connection to the console. Args: [-h | help | ]"},
        {"fileutils", "Flush or print the FileUtils info. Args: [-h | help | flush | ]"},
        {"fps", "Turn on / off the FPS. Args: [-h | help | on | off | ]"},
        {"help", "Print this message. Args: [ ]"},
        {"projection", "Change or print the current projection. Args: [-h | help | 2d | 3d | ]"},
        {"resolution",
         "Change or print the window resolution. Args: [-h | help | width height resolution_policy | ]"},
        {"scenegraph", "Print the scene graph"},
        {"texture", "Flush or print the TextureCache info. Args: [-h | help | flush | ] "},
        {"touch", "simulate touch event via console, type -h or [touch help] to list supported directives"},
        {"upload", "upload file. Args: [filename base64_encoded_data]"},
        {"version", "print version string "},
    };
    ASSERT_EQ(console->getCommands().size(), helpTexts.size());
    std::string expected = "\nAvailable commands:\n";
    for (const auto& [name, command] : console->getCommands())
    {
        ASSERT_EQ(helpTexts.count(name), 1u) << name;
        expected += "\t" + name + std::string(3 - name.size() / 8, '\t') + helpTexts.at(name) + "\n";
    }
    EXPECT_EQ(client->command("help"), expected + "> ");
    // Names of eight letters or more take one tab fewer.
    EXPECT_NE(expected.find("\n\tscenegraph\t\tPrint the scene graph\n"), std::string::npos);
    EXPECT_NE(expected.find("\n\tfps\t\t\tTurn on / off"), std::string::npos);
}

TEST_F(ConsoleTest, EachCommandsOwnHelpListsItsSubCommands)
{
    const std::map<std::string, std::map<std::string, std::string>> subHelp = {
        {"debugmsg", {{"on", "enable debug logging"}, {"off", "disable debug logging"}}},
        {"director",
         {{"pause", "pause all scheduled timers, the draw rate will be 4 FPS to reduce CPU consumption"},
          {"resume", "resume all scheduled timers"},
          {"stop", "Stops the animation. Nothing will be drawn."},
          {"start",
           "Restart the animation again, Call this function only if [director stop] was called earlier"},
          {"end", "exit this app."}}},
        {"fileutils", {{"flush", "Purges the file searching cache."}}},
        {"fps",
         {{"on", "Display the FPS on the bottom-left corner."},
          {"off", "Hide the FPS on the bottom-left corner."}}},
        {"projection",
         {{"2d", "sets a 2D projection (orthogonal projection)."},
          {"3d", "sets a 3D projection with a fovy=60, znear=0.5f and zfar=1500."}}},
        {"resolution", {}},
        {"texture", {{"flush", "Purges the dictionary of loaded textures."}}},
        {"touch",
         {{"tap", "touch tap x y: simulate touch tap at (x,y)."},
          {"swipe", "touch swipe x1 y1 x2 y2: simulate touch swipe from (x1,y1) to (x2,y2)."}}},
    };
    for (const auto& [name, subs] : subHelp)
    {
        const Console::Command& command = *console->getCommands().at(name);
        std::string expected = command.getHelp() + "\n";
        for (const auto& [subName, sub] : command.getSubCommands())
        {
            if (sub->getHelp().empty())
            {
                continue;
            }
            ASSERT_EQ(subs.count(subName), 1u) << name << " " << subName;
            EXPECT_EQ(sub->getHelp(), subs.at(subName));
            expected += "\t" + subName + std::string(3 - subName.size() / 8, '\t') + subs.at(subName) + "\n";
        }
        EXPECT_EQ(command.getSubCommands().size(), subs.size() + (name == "resolution" ? 1 : 0)) << name;
        EXPECT_EQ(client->command(name + " help"), expected + "> ") << name;
        EXPECT_EQ(client->command(name + " -h"), expected + "> ") << name;
    }
}

TEST_F(ConsoleTest, FixedRepliesAreExact)
{
    EXPECT_EQ(client->command("allocator"),
              "allocator diagnostics not available. KT_ENABLE_ALLOCATOR_DIAGNOSTICS must be set to 1 in "
              "kiteConfig\n> ");
    EXPECT_EQ(client->command("version"), std::string(engineVersion()) + "\n> ");
    EXPECT_EQ(client->command("fps"), "FPS is: off\n> ");
    Director::getInstance()->setProjection(Director::Projection::_2D);
    EXPECT_EQ(client->command("projection"), "Current projection: 2d\n> ");
    // Several commands on one line, split at the separator.
    EXPECT_EQ(client->command("fps | version"), "FPS is: off\n> ");
    EXPECT_EQ(client->readUntil(Console::PROMPT), std::string(engineVersion()) + "\n> ");
}

TEST_F(ConsoleTest, DebugMessagesAreForwardedOnlyWhileSwitchedOn)
{
    EXPECT_EQ(client->command("debugmsg on"), "> ");
    EXPECT_EQ(client->command("debugmsg"), "Debug message is: on\n> ");
    ::testing::internal::CaptureStdout();
    log("a line for the console");
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(client->readUntil("\n"), "a line for the console\n");

    EXPECT_EQ(client->command("debugmsg off"), "> ");
    EXPECT_FALSE(console->isForwardingLog());
    EXPECT_EQ(client->command("debugmsg"), "Debug message is: off\n> ");
}

TEST_F(ConsoleTest, ExitClosesOnlyThatConnection)
{
    ConsoleClient other(console->getListeningPort());
    ASSERT_EQ(other.readUntil(Console::PROMPT), "> ");
    client->send("exit\n");
    EXPECT_TRUE(client->closedByPeer());
    EXPECT_EQ(other.command("fps"), "FPS is: off\n> ");
}

// Resolution

TEST_F(ConsoleTest, ResolutionWithoutArgumentsReportsTheWindow)
{
    Director* director = Director::getInstance();
    director->setContentScaleFactor(2.0f);
    view()->setDesignResolutionSize(400.0f, 600.0f, ResolutionPolicy::SHOW_ALL);
    const Size win = director->getWinSize();
    const Rect visible = view()->getVisibleRect();
    char expected[512];
    std::snprintf(expected, sizeof(expected),
                  "Window Size:\n\t%d x %d (points)\n\t%d x %d (pixels)\n\t400 x 600 (design resolution)\n"
                  "Resolution Policy: 2\nVisible Rect:\n\torigin: %d x %d\n\tsize: %d x %d\n> ",
                  int(win.width), int(win.height), int(win.width * 2), int(win.height * 2),
                  int(visible.origin.x), int(visible.origin.y), int(visible.size.width),
                  int(visible.size.height));
    EXPECT_EQ(client->command("resolution"), expected);
}

TEST_F(ConsoleTest, ResolutionSetsTheDesignSizeOnTheEngineThread)
{
    view()->setDesignResolutionSize(400.0f, 640.0f, ResolutionPolicy::EXACT_FIT);
    EXPECT_EQ(client->command("resolution 800 1280 4"), "> ");
    EXPECT_EQ(view()->getDesignResolutionSize(), Size(400.0f, 640.0f));
    driver().step();
    EXPECT_EQ(view()->getDesignResolutionSize(), Size(800.0f, 1280.0f));
    EXPECT_EQ(view()->getResolutionPolicy(), ResolutionPolicy::FIXED_WIDTH);

    // A missing or malformed number counts as 0, and a zero size is ignored.
    for (const char* line : {"resolution 300", "resolution x 300 2", "resolution 0 300 2"})
    {
        EXPECT_EQ(client->command(line), "> ") << line;
        driver().step();
        EXPECT_EQ(view()->getDesignResolutionSize(), Size(800.0f, 1280.0f)) << line;
    }
}

// Touches

TEST_F(ConsoleTest, TapBeginsAndEndsOneTouchAtThePoint)
{
    recordTouches();
    EXPECT_EQ(client->command("touch tap 10 20"), "> ");
    EXPECT_TRUE(touchesSeen.empty());
    driver().step();
    ASSERT_EQ(touchesSeen, (std::vector<TouchRecord>{{'b', 0, 10, 20}, {'e', 0, 10, 20}}));
    EXPECT_EQ(touchesSeen[0].id, touchesSeen[1].id);
}

TEST_F(ConsoleTest, SwipeMovesOneUnitAtATimeFromStartToEnd)
{
    struct Case
    {
        const char* line;
        std::vector<TouchRecord> touches;
    };
    const float y1 = 10.0f - 2.0f / 4.0f;
    const float y2 = y1 - 2.0f / 3.0f;
    const float y3 = y2 - 2.0f / 2.0f;
    const Case cases[] = {
        {"touch swipe 0 0 5 0",
         {{'b', 0, 0, 0}, {'m', 0, 1, 0}, {'m', 0, 2, 0}, {'m', 0, 3, 0}, {'m', 0, 4, 0}, {'e', 0, 5, 0}}},
        {"touch swipe 0 0 0 0", {{'b', 0, 0, 0}, {'e', 0, 0, 0}}},
        {"touch swipe 30 40 30 37", {{'b', 0, 30, 40}, {'m', 0, 30, 39}, {'m', 0, 30, 38}, {'e', 0, 30, 37}}},
        // The minor axis moves by its distance over what is left of the major one.
        {"touch swipe 10 10 6 8",
         {{'b', 0, 10, 10}, {'m', 0, 9, y1}, {'m', 0, 8, y2}, {'m', 0, 7, y3}, {'e', 0, 6, 8}}},
    };
    recordTouches();
    for (const Case& c : cases)
    {
        touchesSeen.clear();
        EXPECT_EQ(client->command(c.line), "> ") << c.line;
        driver().step();
        EXPECT_EQ(touchesSeen, c.touches) << c.line;
    }

    // Corner to corner of the 800 x 1280 frame, the longest swipe there is: a step per point.
    touchesSeen.clear();
    EXPECT_EQ(client->command("touch swipe 0 0 800 1280"), "> ");
    driver().step();
    ASSERT_EQ(touchesSeen.size(), 1281u);
    EXPECT_EQ(touchesSeen.back(), (TouchRecord{'e', 0, 800, 1280}));
}

TEST_F(ConsoleTest, MalformedTouchesAreRefusedAndQueueNothing)
{
    recordTouches();
    for (const char* line : {"touch tap 10", "touch tap 10 x", "touch tap  10 20", "touch tap 10 20 30",
                             "touch swipe 0 0 5", "touch swipe 0 0 5 y",
                             // Distances a one-unit float step can never cover.
                             "touch swipe 0 0 inf 0", "touch swipe 0 0 0 nan", "touch swipe 0 0 16777216 0",
                             "touch swipe -1e30 0 0 0", "touch swipe 0 3e38 0 -3e38",
                             // Ends outside the view's 800 x 1280 frame.
                             "touch swipe 0 0 16000000 0", "touch swipe 0 0 801 0", "touch swipe -1 0 5 0",
                             "touch swipe 0 0 5 1281", "touch swipe 0 -0.5 5 5"})
    {
        EXPECT_EQ(client->command(line), "touch: invalid arguments.\n> ") << line;
    }
    driver().step();
    EXPECT_TRUE(touchesSeen.empty());
}

// What one client may leave waiting for the engine thread is bounded: a command past the bound is
// refused whole and said so, the connection stays, other clients are served and have their own room,
// and the room comes back as the engine thread runs the work.
TEST_F(ConsoleTest, AClientsWorkWaitingForTheEngineIsBoundedAndTheRestRefused)
{
    const std::string longSwipe = "touch swipe 0 0 800 1280";
    const size_t perSwipe = 1281; // a begin, a move per point of the long axis, an end
    const size_t fit = Console::MAX_ENGINE_WORK_PER_CLIENT / perSwipe;
    const std::string refused = "console: too much of this client's work is waiting for the engine, command "
                                "refused.\n> ";
    recordTouches();
    std::string line = longSwipe;
    for (size_t i = 1; i < fit + 5; ++i)
    {
        line += "|" + longSwipe;
    }
    client->send(line + "|touch tap 1 2|scenegraph\n");
    for (size_t i = 0; i < fit + 5; ++i)
    {
        EXPECT_EQ(client->readUntil(Console::PROMPT), i < fit ? "> " : refused) << "swipe " << i;
    }
    // What still fits goes in; a report past the bound is refused like any other command.
    EXPECT_EQ(client->readUntil(Console::PROMPT), "> ");
    EXPECT_EQ(client->readUntil(Console::PROMPT), "> ");

    // Another client is answered at once and has room of its own.
    const auto other = connectAnother();
    EXPECT_EQ(other->command("version"), std::string(engineVersion()) + "\n> ");
    EXPECT_EQ(other->command("touch tap 3 4"), "> ");

    driver().step();
    EXPECT_EQ(touchesSeen.size(), fit * perSwipe + 2 + 2);
    EXPECT_NE(client->readUntil(Console::PROMPT).find("Total Nodes: "), std::string::npos);
    // The engine thread has run it all: the first client has its room back on the same connection.
    touchesSeen.clear();
    EXPECT_EQ(client->command(longSwipe), "> ");
    driver().step();
    EXPECT_EQ(touchesSeen.size(), perSwipe);
}

TEST_F(ConsoleTest, ClientsPastTheBoundAreToldSoAndClosedWhileTheOthersStay)
{
    std::vector<std::unique_ptr<ConsoleClient>> others;
    for (size_t i = 1; i < Console::MAX_CLIENTS; ++i)
    {
        others.push_back(connectAnother());
    }
    ConsoleClient oneTooMany(console->getListeningPort());
    EXPECT_EQ(oneTooMany.readUntil(Console::PROMPT), "console: too many clients are connected.\n");
    EXPECT_TRUE(oneTooMany.closedByPeer());
    EXPECT_EQ(others.back()->command("fps"), "FPS is: off\n> ");

    // A client that leaves makes room for the next.
    client->send("exit\n");
    EXPECT_TRUE(client->closedByPeer());
    const auto next = connectAnother();
    EXPECT_EQ(next->command("fps"), "FPS is: off\n> ");
}

// Upload

class ConsoleUploadTest : public ConsoleTest
{
protected:
    std::string pathOf(const std::string& name) const
    {
        return FileUtils::getInstance()->getWritablePath() + name;
    }
    static std::string contentOf(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return in ? text.str() : std::string("<missing>");
    }
    void write(const std::string& name, const std::string& content) const
    {
        std::ofstream(pathOf(name), std::ios::binary) << content;
    }
};

TEST_F(ConsoleUploadTest, WritesTheDecodedLineIntoTheWritablePath)
{
    std::remove(pathOf("a.txt").c_str());
    EXPECT_EQ(client->command("upload a.txt QUJD"), "> ");
    EXPECT_EQ(contentOf(pathOf("a.txt")), "ABC");

    // A later upload replaces the file; commands before it on the line run first.
    EXPECT_EQ(client->command("fps|upload a.txt SGVsbG8sIHdvcmxk"), "FPS is: off\n> ");
    EXPECT_EQ(client->readUntil(Console::PROMPT), "> ");
    EXPECT_EQ(contentOf(pathOf("a.txt")), "Hello, world");
}

TEST_F(ConsoleUploadTest, NamesThatLeaveTheFolderAreRefused)
{
    const std::string tooLong(512, 'n');
    for (const std::string& line :
         {std::string("upload ../a.txt QUJD"), std::string("upload a\\b QUJD"),
          std::string("upload a:b QUJD"), std::string("upload  QUJD"), std::string("upload .. QUJD"),
          std::string("upload a.txt"), "upload " + tooLong + " QUJD"})
    {
        // The rest of the line goes with the name: nothing more comes of it.
        EXPECT_EQ(client->command(line), "upload: invalid file name!\n> ") << line.substr(0, 40);
        EXPECT_EQ(client->command("fps"), "FPS is: off\n> ") << line.substr(0, 40);
    }
    EXPECT_EQ(contentOf(pathOf("..") + "/a.txt"), "<missing>");
}

TEST_F(ConsoleUploadTest, AnUploadCutBeforeItsLineEndLeavesTheOldFile)
{
    write("keep.txt", "old content");
    ConsoleClient observer(console->getListeningPort());
    ASSERT_EQ(observer.readUntil(Console::PROMPT), "> ");

    client->send("upload keep.txt QUJDQUJD");
    client->close();
    // The listener serves its clients in turn: once the observer has its answer, the cut upload is over.
    EXPECT_EQ(observer.command("fps"), "FPS is: off\n> ");
    EXPECT_EQ(contentOf(pathOf("keep.txt")), "old content");
    EXPECT_EQ(contentOf(pathOf("keep.txt.upload-part")), "<missing>");
}

// One upload's target is never another's part file: A's half-sent upload keeps its content.
TEST_F(ConsoleUploadTest, NoUploadNamesAnotherUploadsPartFile)
{
    std::remove(pathOf("victim").c_str());
    const auto other = connectAnother();
    client->send("upload victim QUJD");
    EXPECT_EQ(other->command("upload victim.upload-part WFla"), "upload: invalid file name!\n> ");
    client->send("\n");
    EXPECT_EQ(client->readUntil(Console::PROMPT), "> ");
    EXPECT_EQ(contentOf(pathOf("victim")), "ABC");
    EXPECT_EQ(contentOf(pathOf("victim.upload-part")), "<missing>");
}

// The content goes to its target only from the file it was written to; a file put in the part file's
// place is neither passed on as the upload nor removed, and the client is not told it worked.
TEST_F(ConsoleUploadTest, AnUploadWhosePartFileWasReplacedIsNotReportedAsKept)
{
    std::remove(pathOf("swapped.txt").c_str());
    const auto observer = connectAnother();
    client->send("upload swapped.txt QUJD");
    // Served in turn: once the observer has its answer, the part file is there.
    EXPECT_EQ(observer->command("fps"), "FPS is: off\n> ");
    write("intruder", "XYZ");
    ASSERT_EQ(std::rename(pathOf("intruder").c_str(), pathOf("swapped.txt.upload-part").c_str()), 0);

    client->send("\n");
    EXPECT_EQ(client->readUntil(Console::PROMPT), "can't create file!\n> ");
    EXPECT_EQ(contentOf(pathOf("swapped.txt")), "<missing>");
    EXPECT_EQ(contentOf(pathOf("swapped.txt.upload-part")), "XYZ");
    std::remove(pathOf("swapped.txt.upload-part").c_str());
}

TEST_F(ConsoleUploadTest, ThePartFileIsMadeAfreshNeverThroughALink)
{
    const std::string outside = pathOf("outside-target");
    write("outside-target", "untouched");
    std::remove(pathOf("linked.txt").c_str());
    std::remove(pathOf("linked.txt.upload-part").c_str());
    ASSERT_EQ(::symlink(outside.c_str(), pathOf("linked.txt.upload-part").c_str()), 0);

    EXPECT_EQ(client->command("upload linked.txt QUJD"), "> ");
    EXPECT_EQ(contentOf(outside), "untouched");
    EXPECT_EQ(contentOf(pathOf("linked.txt")), "ABC");
    struct stat status
    {
    };
    EXPECT_NE(::lstat(pathOf("linked.txt.upload-part").c_str(), &status), 0);
}

TEST_F(ConsoleUploadTest, ContentMustBeWholeBase64Groups)
{
    struct Case
    {
        const char* line;
        const char* reply;
        const char* content; // nullptr: no file is written
    };
    const Case cases[] = {
        {"upload b64.txt QUI=", "> ", "AB"},
        {"upload b64.txt QQ==", "> ", "A"},
        {"upload b64.txt QUJD\r", "> ", "ABC"},
        {"upload b64.txt ", "> ", ""},
        {"upload b64.txt QU!D", "upload: invalid base64 data!\n> ", nullptr},
        {"upload b64.txt QUJ", "upload: invalid base64 data!\n> ", nullptr},
        {"upload b64.txt QQ==QUJD", "upload: invalid base64 data!\n> ", nullptr},
        {"upload b64.txt Q===", "upload: invalid base64 data!\n> ", nullptr},
        {"upload b64.txt QQ=D", "upload: invalid base64 data!\n> ", nullptr},
        {"upload b64.txt QUJD QUJD", "upload: invalid base64 data!\n> ", nullptr},
    };
    for (const Case& c : cases)
    {
        std::remove(pathOf("b64.txt").c_str());
        EXPECT_EQ(client->command(c.line), c.reply) << c.line;
        EXPECT_EQ(contentOf(pathOf("b64.txt")), c.content != nullptr ? c.content : "<missing>") << c.line;
        EXPECT_EQ(contentOf(pathOf("b64.txt.upload-part")), "<missing>") << c.line;
    }
}

TEST_F(ConsoleUploadTest, AnUploadPastTheSizeBoundIsRefused)
{
    std::remove(pathOf("big.bin").c_str());
    // Each group of four digits is three bytes: this is a little over 4 MiB.
    const std::string digits((4 * 1024 * 1024 / 3 + 2) * 4, 'A');
    EXPECT_EQ(client->command("upload big.bin " + digits), "upload: file too large!\n> ");
    EXPECT_EQ(contentOf(pathOf("big.bin")), "<missing>");
    EXPECT_EQ(contentOf(pathOf("big.bin.upload-part")), "<missing>");
    EXPECT_EQ(client->command("fps"), "FPS is: off\n> ");
}

TEST_F(ConsoleUploadTest, AnIdleUploadHoldsNoOneAndIsGivenUp)
{
    std::remove(pathOf("slow.txt").c_str());
    ConsoleClient observer(console->getListeningPort());
    ASSERT_EQ(observer.readUntil(Console::PROMPT), "> ");
    console->setUploadIdleTimeout(std::chrono::milliseconds(200));

    client->send("upload slow.txt QUJD");
    // The listener serves everyone else meanwhile.
    EXPECT_EQ(observer.command("fps"), "FPS is: off\n> ");
    EXPECT_EQ(client->readUntil(Console::PROMPT), "upload: timed out!\n> ");
    EXPECT_EQ(contentOf(pathOf("slow.txt")), "<missing>");
    EXPECT_EQ(contentOf(pathOf("slow.txt.upload-part")), "<missing>");
    // What comes late of that line is dropped with it.
    client->send("QUJD\n");
    EXPECT_EQ(client->command("fps"), "FPS is: off\n> ");
    EXPECT_EQ(contentOf(pathOf("slow.txt")), "<missing>");
}

// Lines

TEST_F(ConsoleTest, ARefusedOrOverlongLineIsDroppedWhole)
{
    struct Case
    {
        std::string line;
        std::string reply;
    };
    const Case cases[] = {
        {std::string(100 * 1024, 'x') + "|version", "console: line too long, dropped.\n> "},
        // Said once however long the line goes on.
        {std::string(300 * 1024, 'y') + " fps", "console: line too long, dropped.\n> "},
        {"upload /etc/x QUJD|version", "upload: invalid file name!\n> "},
        {"fps|upload a:b QUJD|version", "FPS is: off\n> upload: invalid file name!\n> "},
        {"upload ok.txt QU!D|version", "upload: invalid base64 data!\n> "},
        {"upload ../x QUJD", "upload: invalid file name!\n> "},
    };
    for (const Case& c : cases)
    {
        client->send(c.line + "\n");
        EXPECT_EQ(client->readUntil(c.reply), c.reply) << c.line.substr(0, 40);
        // Nothing more came of that line: the next command's answer follows at once.
        EXPECT_EQ(client->command("fps"), "FPS is: off\n> ") << c.line.substr(0, 40);
    }
}

TEST_F(ConsoleTest, AHalfClosedClientStillGetsItsReplies)
{
    client->send("version|fps\n");
    ASSERT_EQ(::shutdown(client->fd(), SHUT_WR), 0);
    EXPECT_EQ(client->readUntil("FPS is: off\n> "), std::string(engineVersion()) + "\n> FPS is: off\n> ");
    EXPECT_TRUE(client->closedByPeer());
}

// Engine-thread commands

TEST_F(ConsoleTest, DirectorCommandsRunOnTheEngineThread)
{
    Director* director = Director::getInstance();
    struct Case
    {
        const char* line;
        std::function<bool()> holds;
    };
    const Case cases[] = {
        {"fps on", [director] { return director->isDisplayStats(); }},
        {"fps off", [director] { return !director->isDisplayStats(); }},
        {"projection 2d", [director] { return director->getProjection() == Director::Projection::_2D; }},
        {"projection 3d", [director] { return director->getProjection() == Director::Projection::_3D; }},
        {"director pause", [director] { return director->isPaused(); }},
    };
    for (const Case& c : cases)
    {
        EXPECT_FALSE(c.holds()) << c.line << " before the frame";
        EXPECT_EQ(client->command(c.line), "> ") << c.line;
        driver().step();
        EXPECT_TRUE(c.holds()) << c.line;
    }
    EXPECT_EQ(client->command("fps"), "FPS is: off\n> ");

    // Paused, the director still runs what the console hands over: commands, and resume itself.
    EXPECT_EQ(client->command("fps on"), "> ");
    driver().step();
    EXPECT_TRUE(director->isDisplayStats());
    EXPECT_EQ(client->command("director resume"), "> ");
    driver().step();
    EXPECT_FALSE(director->isPaused());

    // Stopped, the loop draws nothing but still takes commands; started again, it draws.
    EXPECT_EQ(client->command("director stop"), "> ");
    driver().step();
    EXPECT_FALSE(director->isValid());
    const int presented = platform().presentedFrames();
    EXPECT_EQ(client->command("fps off"), "> ");
    driver().step(3);
    EXPECT_EQ(platform().presentedFrames(), presented);
    EXPECT_FALSE(director->isDisplayStats());
    EXPECT_EQ(client->command("director start"), "> ");
    driver().step(2);
    EXPECT_TRUE(director->isValid());
    EXPECT_GT(platform().presentedFrames(), presented);
}

TEST_F(ConsoleTest, ReportsAreSentFromTheEngineThreadWithTheirPrompt)
{
    EXPECT_EQ(engineCommand("config"), Configuration::getInstance()->getInfo() + "> ");
    EXPECT_EQ(engineCommand("texture"),
              Director::getInstance()->getTextureCache()->getCachedTextureInfo() + "> ");

    FileUtils* files = FileUtils::getInstance();
    files->setSearchPaths({"first", "second"});
    std::string expected = "\nSearch Paths:\n";
    for (const std::string& path : files->getSearchPaths())
    {
        expected += path + "\n";
    }
    expected += "\nResolution Order:\n";
    for (const std::string& order : files->getResolutionOrder())
    {
        expected += order + "\n";
    }
    expected += "\nWritable Path:\n" + files->getWritablePath() + "\n\nFull Path Cache:\n";
    for (const auto& [name, path] : files->getFullPathCache())
    {
        expected += name + " -> " + path + "\n";
    }
    EXPECT_EQ(engineCommand("fileutils"), expected + "> ");
}

TEST_F(ConsoleTest, SceneGraphListsTheRunningSceneDepthFirst)
{
    Scene* scene = Scene::create();
    Node* child = Node::create();
    child->setTag(7);
    Node* grandchild = Node::create();
    grandchild->setTag(8);
    child->addChild(grandchild);
    scene->addChild(child);
    scene->addChild(Node::create());
    Director::getInstance()->runWithScene(scene);
    driver().step();

    // The scene holds its default camera besides the nodes added here.
    std::string expected = "\n " + scene->getDescription() + "\n";
    int total = 1;
    for (Node* node : scene->getChildren())
    {
        expected += "- " + node->getDescription() + "\n";
        ++total;
        for (Node* inner : node->getChildren())
        {
            expected += "-- " + inner->getDescription() + "\n";
            ++total;
        }
    }
    EXPECT_EQ(total, static_cast<int>(scene->getChildrenCount()) + 2);
    EXPECT_NE(expected.find("- " + child->getDescription() + "\n-- " + grandchild->getDescription() + "\n"),
              std::string::npos);
    expected += "Total Nodes: " + std::to_string(total) + "\n> ";
    EXPECT_EQ(engineCommand("scenegraph"), expected);
}

TEST_F(ConsoleTest, FlushesRunOnTheirThreads)
{
    TextureCache* cache = Director::getInstance()->getTextureCache();
    Image* image = new Image();
    const unsigned char pixel[4] = {1, 2, 3, 4};
    ASSERT_TRUE(image->initWithRawData(pixel, 4, 1, 1, 8));
    cache->addImageWithKey(image, "one-pixel");
    image->release();
    ASSERT_NE(cache->getTextureForKey("one-pixel"), nullptr);
    EXPECT_EQ(client->command("texture flush"), "> ");
    driver().step();
    EXPECT_EQ(cache->getTextureForKey("one-pixel"), nullptr);
}

TEST_F(ConsoleTest, AClientThatNeverReadsIsDroppedWithoutHoldingAnyone)
{
    struct Case
    {
        const char* line;
        bool madeOnTheEngineThread;
    };
    const Case cases[] = {{"help", false}, {"config", true}};
    for (const Case& c : cases)
    {
        ConsoleClient silent(console->getListeningPort(), 4096);
        ASSERT_TRUE(silent.connected());
        // Far more output than any client may leave unread (8 MiB), from little input.
        const size_t replySize =
            c.madeOnTheEngineThread ? engineCommand(c.line).size() : client->command(c.line).size();
        // Sent a bound's worth of commands at a time (what the engine thread takes from one client a
        // frame), each answered by the time the other client is.
        const size_t count = 8 * 1024 * 1024 / replySize + 1;
        std::string batch;
        for (size_t i = 0; i < Console::MAX_ENGINE_WORK_PER_CLIENT; ++i)
        {
            batch += std::string(c.line) + "\n";
        }
        for (size_t sent = 0; sent < count; sent += Console::MAX_ENGINE_WORK_PER_CLIENT)
        {
            // Once dropped, the silent client's sends fail: that is fine.
            ::send(silent.fd(), batch.data(), batch.size(), MSG_NOSIGNAL);
            if (!c.madeOnTheEngineThread)
            {
                // The listener answers everyone else meanwhile.
                EXPECT_EQ(client->command("fps"), "FPS is: off\n> ") << c.line;
                continue;
            }
            // The engine thread never waits on the silent client: its frame ends, and others get
            // their reports.
            EXPECT_EQ(client->command("version"), std::string(engineVersion()) + "\n> ") << c.line;
            EXPECT_EQ(client->command("config"), "> ");
            driver().step();
            EXPECT_EQ(client->readUntil(Console::PROMPT), Configuration::getInstance()->getInfo() + "> ")
                << c.line;
        }
        EXPECT_TRUE(silent.closedByPeer()) << c.line;
    }
}

TEST_F(ConsoleTest, AReportForAClientThatHasLeftGoesNowhere)
{
    ConsoleClient observer(console->getListeningPort());
    ASSERT_EQ(observer.readUntil(Console::PROMPT), "> ");
    EXPECT_EQ(client->command("scenegraph"), "> ");
    client->close();
    EXPECT_EQ(observer.command("fps"), "FPS is: off\n> ");
    // A newcomer may be given the socket number the leaver had.
    ConsoleClient newcomer(console->getListeningPort());
    ASSERT_EQ(newcomer.readUntil(Console::PROMPT), "> ");
    EXPECT_EQ(observer.command("fps"), "FPS is: off\n> ");

    driver().step();
    EXPECT_EQ(newcomer.available(), "");
    EXPECT_EQ(newcomer.command("version"), std::string(engineVersion()) + "\n> ");
}

// Sending

TEST(ConsoleSending, LongTextGoesOutInChunksOf512Bytes)
{
    // Datagrams keep the size of every send.
    const int receiver = ::socket(AF_INET, SOCK_DGRAM, 0);
    const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ASSERT_EQ(::bind(receiver, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::getsockname(receiver, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ASSERT_EQ(::connect(sender, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);

    std::string text(1300, '\0');
    for (size_t i = 0; i < text.size(); ++i)
    {
        text[i] = static_cast<char>('a' + i % 26);
    }
    EXPECT_EQ(Console::sendToConsole(sender, text.data(), text.size()), 1300);
    std::string received;
    std::vector<ssize_t> sizes;
    for (int i = 0; i < 3; ++i)
    {
        char buffer[2048];
        sizes.push_back(::recv(receiver, buffer, sizeof(buffer), 0));
        received.append(buffer, static_cast<size_t>(std::max<ssize_t>(sizes.back(), 0)));
    }
    EXPECT_EQ(sizes, (std::vector<ssize_t>{512, 512, 276}));
    EXPECT_EQ(received, text);
    ::close(sender);
    ::close(receiver);
}

TEST(ConsoleSending, ThePromptIsRefusedByTheGeneralRoutine)
{
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Console::sendToConsole(pair[0], "> ", 2), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "bad parameter error: a buffer is the prompt string.\n");
    EXPECT_EQ(Console::sendToConsole(pair[0], "", 0), 0);
    Console::sendPrompt(pair[0]);
    char buffer[8] = {};
    EXPECT_EQ(::recv(pair[1], buffer, sizeof(buffer), MSG_DONTWAIT), 2);
    EXPECT_STREQ(buffer, "> ");
    ::close(pair[0]);
    ::close(pair[1]);
}

TEST(ConsoleSending, APeerThatHasGoneFailsTheSendWithoutASignal)
{
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    ::close(pair[1]);
    const std::string text(1300, 'x');
    EXPECT_LT(Console::sendToConsole(pair[0], text.data(), text.size()), 0);
    Console::sendPrompt(pair[0]);
    Console::printToConsole(pair[0], "%s\n", "still alive");
    ::close(pair[0]);
}

TEST(ConsoleParsing, SplittingAndNumbers)
{
    using Pieces = std::vector<std::string>;
    EXPECT_EQ(Console::splitArguments("tap 10 20", ' '), (Pieces{"tap", "10", "20"}));
    EXPECT_EQ(Console::splitArguments("tap  10", ' '), (Pieces{"tap", "", "10"}));
    EXPECT_EQ(Console::splitArguments("tap 10 ", ' '), (Pieces{"tap", "10"}));
    EXPECT_EQ(Console::splitArguments("", ' '), Pieces{});
    EXPECT_EQ(Console::splitArguments("a||b", '|'), (Pieces{"a", "", "b"}));

    for (const char* text : {"1", "-2.5", "1e3", ".5"})
    {
        EXPECT_TRUE(Console::isFloat(text)) << text;
    }
    for (const char* text : {"", " 1", "1 ", "1x", "x", "-"})
    {
        EXPECT_FALSE(Console::isFloat(text)) << text;
    }
}

TEST(ConsoleListener, ListensOnLoopbackOnlyAndOnTheGivenPort)
{
    test::destroyDirectorForTests();
    Console console;
    ASSERT_TRUE(console.startListening(0));
    const int port = console.getListeningPort();
    EXPECT_FALSE(console.startListening(0));

    // Another loopback address can take the same port only when the console holds 127.0.0.1 alone
    // rather than every address.
    const int other = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1);
    EXPECT_EQ(::bind(other, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0)
        << std::strerror(errno);
    ::close(other);

    console.stopListening();
    EXPECT_FALSE(console.isListening());
    // The same port again, given explicitly.
    ASSERT_TRUE(console.startListening(port));
    EXPECT_EQ(console.getListeningPort(), port);
    ConsoleClient client(port);
    EXPECT_EQ(client.readUntil(Console::PROMPT), "> ");
}
} // namespace
} // namespace kite
