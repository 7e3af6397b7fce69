// The debug console: a table of commands served to terminal clients over a loopback TCP listener,
// and a queue of log lines for them. The game never starts the listener; tests and `kite --console`
// do.
#pragma once

#include "kite/core/base/Ref.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <sys/types.h>

namespace kite
{
class Console : public Ref
{
public:
    // One named command: its help text (empty: left out of help listings), its handler (may be empty)
    // and its sub-commands, owned and copied deeply with it.
    class Command
    {
    public:
        using Callback = std::function<void(int fd, const std::string& args)>;

        Command() = default;
        Command(std::string name, std::string help, Callback callback = nullptr);
        Command(const Command& other);
        Command(Command&& other) noexcept = default;
        Command& operator=(const Command& other);
        Command& operator=(Command&& other) noexcept = default;
        ~Command() = default;

        // Stores a deep copy, replacing a sub-command of the same name.
        void addSubCommand(const Command& subCommand);
        const Command* getSubCommand(const std::string& name) const;

        const std::string& getName() const { return _name; }
        const std::string& getHelp() const { return _help; }
        const Callback& getCallback() const { return _callback; }
        const std::unordered_map<std::string, std::unique_ptr<Command>>& getSubCommands() const
        {
            return _subCommands;
        }

    private:
        std::string _name;
        std::string _help;
        Callback _callback;
        std::unordered_map<std::string, std::unique_ptr<Command>> _subCommands;
    };

    using CommandMap = std::unordered_map<std::string, std::unique_ptr<Command>>;

    static const char* const PROMPT;
    // The engine-thread functions one client may have waiting (a swipe across the whole view queues a
    // function per point): a command that would take it past this is refused, and its client told so.
    static constexpr size_t MAX_ENGINE_WORK_PER_CLIENT = 4096;
    // Terminals connected at once: each has room of its own for engine work, so their number is bounded
    // too. One more is told so and closed.
    static constexpr size_t MAX_CLIENTS = 16;

    Console();
    ~Console() override;

    virtual char getCommandSeparator() const { return _commandSeparator; }
    virtual void setCommandSeparator(char separator) { _commandSeparator = separator; }

    // Starts serving clients on 127.0.0.1 at the port (0 picks a free one). False, with a log line,
    // when already listening or the socket cannot be set up.
    bool startListening(int port);
    // Ends the listener and every client connection; returns once its thread has ended.
    void stopListening();
    bool isListening() const { return _running.load(); }
    // The port the listener is bound to; 0 when not listening.
    int getListeningPort() const { return _listeningPort.load(); }

    // Stores a deep copy under the command's name, replacing any command of that name.
    void addCommand(const Command& command);
    // Adds a deep copy of the sub-command to the named command; nothing when no such command exists.
    void addSubCommand(const std::string& commandName, const Command& subCommand);
    const CommandMap& getCommands() const { return _commands; }

    // Queues a copy of the line for the clients while forwarding is on; any thread may call it.
    void log(const char* buf);

    bool isForwardingLog() const { return _sendDebugStrings; }
    void setForwardingLog(bool forward) { _sendDebugStrings = forward; }
    // Takes the queued lines out (what the listener sends to its clients).
    std::list<std::string> takePendingLogLines();

    // Sends in chunks of at most 512 bytes and answers the sum of the send results. Never raises
    // SIGPIPE; refuses the prompt itself, which goes out with a direct send.
    static ssize_t sendToConsole(int fd, const void* buffer, size_t length, int flags = 0);
    // Formats into a 16386-byte buffer (longer output is cut) and sends it.
    static void printToConsole(int fd, const char* format, ...) __attribute__((format(printf, 2, 3)));
    static void sendHelp(int fd, const CommandMap& commands, const char* heading);
    static void sendPrompt(int fd);

    // Splits at every delimiter; consecutive delimiters give empty pieces, a trailing one none.
    static std::vector<std::string> splitArguments(const std::string& text, char delimiter);
    // True when the whole text, with no leading white space, reads as a float.
    static bool isFloat(const std::string& text);
    // Reads one byte at a time up to count, stopping early at a line end (not stored). Answers the
    // bytes read, or -1 when the connection ended or failed first; *more is true when count bytes
    // arrived with no line end.
    static ssize_t readBytes(int fd, char* buffer, size_t count, bool* more);

    // The handlers of the table; each takes the client socket and the argument text.
    void commandAllocator(int fd, const std::string& args);
    void commandConfig(int fd, const std::string& args);
    void commandDebugMsg(int fd, const std::string& args);
    void commandDebugMsgSubCommandOnOff(int fd, const std::string& args);
    void commandDirectorSubCommandPause(int fd, const std::string& args);
    void commandDirectorSubCommandResume(int fd, const std::string& args);
    void commandDirectorSubCommandStop(int fd, const std::string& args);
    void commandDirectorSubCommandStart(int fd, const std::string& args);
    void commandDirectorSubCommandEnd(int fd, const std::string& args);
    void commandExit(int fd, const std::string& args);
    void commandFileUtils(int fd, const std::string& args);
    void commandFileUtilsSubCommandFlush(int fd, const std::string& args);
    void commandFps(int fd, const std::string& args);
    void commandFpsSubCommandOnOff(int fd, const std::string& args);
    void commandHelp(int fd, const std::string& args);
    void commandProjection(int fd, const std::string& args);
    void commandProjectionSubCommand2d(int fd, const std::string& args);
    void commandProjectionSubCommand3d(int fd, const std::string& args);
    void commandResolution(int fd, const std::string& args);
    void commandResolutionSubCommandEmpty(int fd, const std::string& args);
    void commandSceneGraph(int fd, const std::string& args);
    void commandTextures(int fd, const std::string& args);
    void commandTexturesSubCommandFlush(int fd, const std::string& args);
    void commandTouchSubCommandTap(int fd, const std::string& args);
    void commandTouchSubCommandSwipe(int fd, const std::string& args);
    // Takes the client's following input as its arguments (name, one space, base64 text, line end):
    // the listener feeds them in as they arrive, never waiting for them.
    void commandUpload(int fd);
    void commandVersion(int fd, const std::string& args);

    // The phases of a touch the console simulates, and one such touch at a point of the view.
    enum class TouchPhase
    {
        Begin,
        Move,
        End
    };
    struct SimulatedTouch
    {
        TouchPhase phase;
        float x;
        float y;
    };

    // The id the simulated touches carry (renewed by every tap and swipe).
    int getTouchId() const { return _touchId.load(); }

    // How long an upload may wait for its next byte before it is given up (30 s unless set).
    void setUploadIdleTimeout(std::chrono::milliseconds timeout)
    {
        _uploadIdleTimeoutMs = timeout.count();
        wakeListener();
    }

private:
    void createCommandTable();
    // Runs one line of a client's input, command by command, each followed by the prompt.
    void runCommandLine(int fd, const std::string& line);
    void dispatchCommand(int fd, const std::string& text);
    void sendCommandHelp(int fd, const Command& command);

    // Engine-thread work and the reports it sends: a report for a client that has left sends nothing.
    // Queued only while the client has room for it (else false, and the client is told).
    bool queueForEngineThread(int fd, std::function<void()> function);
    // Room for work of the given weight (functions, or touches) from the client: the client's count,
    // raised by it; null, and the client told, when it would take the client past its bound (or the
    // client has gone). The queued work lowers the count again once it has run.
    std::shared_ptr<std::atomic<size_t>> reserveEngineWork(int fd, size_t weight);
    void queueReserved(std::shared_ptr<std::atomic<size_t>> waiting, size_t weight,
                       std::function<void()> function);
    // The touches of one tap or swipe, under a new touch id and in one function, so that they all run
    // in one update; weighed by their count.
    void queueTouches(int fd, std::vector<SimulatedTouch> touches);
    // The connection a handler serves, remembered so that a later report can tell whether it is
    // still there: socket numbers are reused as soon as a client leaves.
    struct Client
    {
        int fd;
        uint64_t serial;
    };
    Client clientOf(int fd);
    // A connected client: its socket, never blocking, and the output waiting for it to read, which
    // the listener sends as the socket takes it.
    struct Connection
    {
        int fd;
        uint64_t serial;
        std::string output;
        // The output outgrew its bound, or the socket failed: the listener closes it.
        bool dropped = false;
        // The client has finished sending: it is closed once its output is out.
        bool inputEnded = false;
        // Its functions queued for the engine thread and not yet run; each lowers it as it runs, even
        // after the client has gone.
        std::shared_ptr<std::atomic<size_t>> engineWork = std::make_shared<std::atomic<size_t>>(0);
    };
    // The client on the socket, or the end of the list; under _clientsMutex.
    std::vector<Connection>::iterator findClient(int fd);
    // Queues text for the client on the socket (the listener's own replies).
    void reply(int fd, const std::string& text);
    void replyFormatted(int fd, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // Queues the text under _clientsMutex; a client whose output would outgrow its bound is dropped.
    void queueOutput(Connection& connection, const std::string& text);
    void sendToClient(const Client& client, const std::string& text, bool withPrompt);
    void printFileUtils(const Client& client);
    void printSceneGraph(const Client& client);

    // An upload under way, fed by the listener as its bytes arrive.
    struct Upload
    {
        std::string name;
        bool nameComplete = false;
        int file = -1;
        std::string partialPath;
        std::string targetPath;
        char group[4] = {};
        size_t groupLength = 0;
        // A group ended in padding, or a carriage return came: only the line end may follow.
        bool ended = false;
        bool carriageReturn = false;
        // Decoded bytes not yet written out, and the count decoded so far.
        std::vector<unsigned char> decoded;
        size_t written = 0;
        std::chrono::steady_clock::time_point lastInput;
    };
    // What the listener keeps of a client's input.
    struct Input
    {
        std::string line;
        // The current line was refused or outgrew its bound: the rest of it is dropped.
        bool discarding = false;
        std::unique_ptr<Upload> upload;
    };

    void listenerLoop();
    void acceptClient();
    // Reads what the client has sent so far; false when the client is gone.
    bool serviceClient(int fd);
    // Handles one byte of the client's input; false once the client has gone or been dropped.
    bool takeInput(int fd, Input& input, char c);
    // Feeds one byte to the client's upload under way.
    void takeUploadByte(int fd, Input& input, char c);
    bool openUploadFile(Upload& upload);
    // Ends the upload: the part file goes, and the reason (if any) and the prompt go to the client.
    void endUpload(int fd, Input& input, const char* reason, bool dropRestOfLine);
    void abandonUpload(Upload& upload);
    void expireIdleUploads();
    int pollTimeoutMs() const;
    // Sends what the sockets take without waiting, then closes the clients that are done.
    void flushClients();
    void closeClient(int fd);
    // Connected and not dropped.
    bool isClient(int fd);
    void sendPendingLogLines();
    void wakeListener();
    bool openWakePipe();

    char _commandSeparator = '|';
    int _listenSocket = -1;
    // Guards the client list: a socket is closed only under it, so a report sent under it never
    // reaches a descriptor that has been handed to someone else.
    std::mutex _clientsMutex;
    // The client sockets in the order they came, each with the serial of the connection it carries.
    std::vector<Connection> _clients;
    uint64_t _nextClientSerial = 1;
    std::thread _listenerThread;
    std::atomic<bool> _running{false};
    std::atomic<bool> _stopRequested{false};
    std::atomic<int> _listeningPort{0};
    // The listener sleeps in poll; a byte on this pipe wakes it (stop, or log lines or reports to send).
    // Made by the first start and kept until the console goes, since any thread that logs writes to it.
    std::atomic<int> _wakePipe[2] = {-1, -1};
    // Input state per client (listener thread only).
    std::map<int, Input> _inputs;
    std::atomic<int64_t> _uploadIdleTimeoutMs{30000};
    CommandMap _commands;
    std::atomic<bool> _sendDebugStrings{false};
    std::mutex _debugStringsMutex;
    std::list<std::string> _debugStrings;
    std::atomic<int> _touchId{0};
    // Loopback only: the console drives the engine and writes files, so no other host may reach it.
    std::string _bindAddress = "127.0.0.1";
};
} // namespace kite
