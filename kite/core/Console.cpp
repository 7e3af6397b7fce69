// The debug console: its command table and handlers, the sending and parsing helpers, the log queue
// kept for its clients, and the loopback listener that serves them.
#include "kite/core/Console.h"

#include "kite/core/Configuration.h"
#include "kite/core/GLView.h"
#include "kite/core/Log.h"
#include "kite/core/Scheduler.h"
#include "kite/core/Version.h"
#include "kite/core/base/Utils.h"
#include "kite/core/files/FileUtils.h"
#include "kite/director/Director.h"
#include "kite/renderer/textures/TextureCache.h"
#include "kite/scene/Scene.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kite
{
namespace
{
// Serves text commands to clients on a local TCP port. One listener thread polls a wake-up pipe,
// the listening socket and the clients, turns their bytes into command lines or upload content,
// and runs the handlers. Work on the scene, textures or view is queued for the engine thread,
// whose reports come back through sendToClient. Both threads share _clients under _clientsMutex,
// while _inputs belongs to the listener and has no lock. Replies are only queued, and flushClients
// sends them at the end of a round.
constexpr size_t kSendChunk = 512;
constexpr size_t kPrintBufferSize = 16386;
constexpr size_t kMaxUploadName = 511;
// A client line longer than this is dropped rather than grown without end.
constexpr size_t kMaxLineLength = 64 * 1024;
// Output a client has not read yet; a client that lets more pile up is dropped, so that neither the
// listener nor the engine thread ever waits on one client.
constexpr size_t kMaxOutputQueue = 1024 * 1024;
// The decoded size an upload may reach.
constexpr size_t kMaxUploadSize = 4 * 1024 * 1024;
// What the listener reads from one client before it turns to the others.
constexpr size_t kReadChunk = 4096;
constexpr size_t kMaxReadPerRound = 64 * 1024;

std::string helpText(const Console::CommandMap& commands, const char* heading)
{
    std::string text = heading;
    for (const auto& [name, command] : commands)
    {
        // Entries without help text are left out, which keeps the empty-named directive of
        // "resolution" off the list.
        if (command->getHelp().empty())
        {
            continue;
        }
        text += "\t" + name;
        // Tabs bring the help texts to one column, with a tab stop every 8 characters: "fps" gets
        // 3 - 3/8 = 3 tabs and "projection" 3 - 10/8 = 2. Longer names get none; from 32
        // characters on the unsigned subtraction would wrap around.
        if (name.size() <= 23)
        {
            text.append(3 - name.size() / 8, '\t');
        }
        text += command->getHelp() + "\n";
    }
    return text;
}

// Decoded upload content is written out in pieces of this size.
constexpr size_t kUploadWriteChunk = 64 * 1024;
// An upload's content waits beside its target, under the target's name with this added, until its
// line has ended; no upload may name such a file.
const std::string kPartFileSuffix = ".upload-part";

bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Whether the open file is the one the path names (not a link, and not another file moved there).
bool isFileAtPath(int fd, const std::string& path)
{
    // Device and inode together identify a file. lstat looks at the name itself, so a link at the
    // path yields the link's own inode and the comparison fails. A path that no longer exists also
    // answers false.
    struct stat open
    {
    };
    struct stat named
    {
    };
    return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

// Writes all of it, repeating interrupted and partial writes.
bool writeAll(int fd, const unsigned char* bytes, size_t length)
{
    // A write may take only part of the bytes: with 100 to go and 60 taken, the loop moves on by
    // 60 and asks for the other 40. A length of 0 succeeds without a call.
    while (length > 0)
    {
        const ssize_t n = ::write(fd, bytes, length);
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        if (n <= 0)
        {
            return false;
        }
        bytes += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

std::string trim(const std::string& text)
{
    // Carriage returns count as white space here, so a command line ended by "\r\n" runs like one
    // ended by "\n" alone.
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
    {
        return {};
    }
    const size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

bool isForbiddenInFileName(char c)
{
    // Both slashes are refused, so an upload's name stays a single component under the upload
    // folder. Line ends are refused too, which makes a line that stops before the space after the
    // name an error.
    static const char forbidden[] = {':', '/', '\\', '?', '%', '*', '<', '>', '"', '|', '\r', '\n', '\t'};
    return std::find(std::begin(forbidden), std::end(forbidden), c) != std::end(forbidden);
}

// Asked once per process, as the writable path does not move while the program runs.
const std::string& uploadFolder()
{
    static const std::string folder = FileUtils::getInstance()->getWritablePath();
    return folder;
}

int parseIntOrZero(const std::string& text)
{
    char* end = nullptr;
    // errno is cleared first because strtol sets it on overflow but does not reset it on success.
    // The whole text must be a number: "12" gives 12, while "12px", an empty word and a value
    // beyond 32 bits give 0.
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0' || errno == ERANGE || value < INT32_MIN || value > INT32_MAX)
    {
        return 0;
    }
    return static_cast<int>(value);
}

// One step of a simulated swipe: toward the target, never past it.
float stepToward(float from, float to, float amount)
{
    if (from == to)
    {
        return from;
    }
    return from < to ? from + amount : from - amount;
}

// Hands one touch of the console's own id to the GL view, as its platform would; on the engine thread.
void injectTouch(Console::TouchPhase phase, intptr_t id, float x, float y)
{
    // Without a view there is nothing to receive the touch, and it is dropped without a message.
    GLView* view = Director::getInstance()->getOpenGLView();
    if (view == nullptr)
    {
        return;
    }
    switch (phase)
    {
    case Console::TouchPhase::Begin:
        view->handleTouchesBegin(1, &id, &x, &y);
        break;
    case Console::TouchPhase::Move:
        view->handleTouchesMove(1, &id, &x, &y);
        break;
    case Console::TouchPhase::End:
        view->handleTouchesEnd(1, &id, &x, &y);
        break;
    }
}

// printf-style text, cut to what fits the print buffer; empty when formatting fails.
std::string formatBounded(const char* format, va_list args)
{
    char buffer[kPrintBufferSize];
    const int length = std::vsnprintf(buffer, sizeof(buffer), format, args);
    // vsnprintf reports the length the full text would have had, so the minimum below does the
    // cutting: a text of 20000 characters comes back as 16385, one less than the buffer because of
    // the closing zero.
    if (length <= 0)
    {
        return {};
    }
    return std::string(buffer, std::min(static_cast<size_t>(length), sizeof(buffer) - 1));
}
} // namespace

const char* const Console::PROMPT = "> ";

// Commands

Console::Command::Command(std::string name, std::string help, Callback callback)
    : _name(std::move(name)), _help(std::move(help)), _callback(std::move(callback))
{
}

Console::Command::Command(const Command& other)
    : _name(other._name), _help(other._help), _callback(other._callback)
{
    // Directives are held by unique_ptr, so copying a command clones them, and through this same
    // constructor their own directives too. A copy shares no directive with its source.
    for (const auto& [name, sub] : other._subCommands)
    {
        _subCommands.emplace(name, std::make_unique<Command>(*sub));
    }
}

Console::Command& Console::Command::operator=(const Command& other)
{
    if (this != &other)
    {
        // The copy is made first and may throw. The old contents go only in the move after it, so
        // a failed assignment leaves this command as it was.
        Command copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void Console::Command::addSubCommand(const Command& subCommand)
{
    // Stores a copy and replaces a directive of the same name; a pointer that getSubCommand gave
    // out for that name is then no longer valid.
    _subCommands[subCommand._name] = std::make_unique<Command>(subCommand);
}

const Console::Command* Console::Command::getSubCommand(const std::string& name) const
{
    const auto it = _subCommands.find(name);
    return it == _subCommands.end() ? nullptr : it->second.get();
}

// Construction

Console::Console()
{
    createCommandTable();
}

Console::~Console()
{
    // The listener polls the pipe, so its thread must have ended before the pipe's two ends are
    // closed.
    stopListening();
    if (_wakePipe[0] >= 0)
    {
        ::close(_wakePipe[0]);
        ::close(_wakePipe[1].exchange(-1));
    }
}

bool Console::openWakePipe()
{
    int ends[2];
    // Both ends are non-blocking: the listener can read until the pipe is empty without getting
    // stuck, and a thread that writes a wake-up does not wait for room.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        return false;
    }
    _wakePipe[0] = ends[0];
    _wakePipe[1] = ends[1];
    return true;
}

void Console::addCommand(const Command& command)
{
    // A command of the same name is replaced. The table has no lock and the listener reads it, so
    // commands have to be added while the listener is not running.
    _commands[command.getName()] = std::make_unique<Command>(command);
}

void Console::addSubCommand(const std::string& commandName, const Command& subCommand)
{
    // An unknown command name is ignored without a message, so a command has to be added before
    // its directives.
    const auto it = _commands.find(commandName);
    if (it != _commands.end())
    {
        it->second->addSubCommand(subCommand);
    }
}

void Console::createCommandTable()
{
    using namespace std::placeholders;
    // Turns a member handler into the stored callback form by fixing this; the two open places
    // take the client's descriptor and the argument text.
    auto bind = [this](void (Console::*handler)(int, const std::string&))
    { return Command::Callback(std::bind(handler, this, _1, _2)); };

    addCommand({"allocator", "Display allocator diagnostics for all allocators. Args: [-h | help | ]",
                bind(&Console::commandAllocator)});
    addCommand(
        {"config", "Print the Configuration object. Args: [-h | help | ]", bind(&Console::commandConfig)});
    addCommand(
        {"debugmsg",
         "Whether or not to forward the debug messages on the console. Args: [-h | help | on | off | ]",
         bind(&Console::commandDebugMsg)});
    addSubCommand("debugmsg", {"on", "enable debug logging", bind(&Console::commandDebugMsgSubCommandOnOff)});
    addSubCommand("debugmsg",
                  {"off", "disable debug logging", bind(&Console::commandDebugMsgSubCommandOnOff)});
    // Has no callback of its own, so "director" alone, or with an unknown directive, ends in
    // dispatchCommand's help text.
    addCommand({"director", "director commands, type -h or [director help] to list supported directives"});
    addSubCommand("director",
                  {"pause",
                   "pause all scheduled timers, the draw rate will be 4 FPS to reduce CPU consumption",
                   bind(&Console::commandDirectorSubCommandPause)});
    addSubCommand("director",
                  {"resume", "resume all scheduled timers", bind(&Console::commandDirectorSubCommandResume)});
    addSubCommand("director", {"stop", "Stops the animation. Nothing will be drawn.",
                               bind(&Console::commandDirectorSubCommandStop)});
    addSubCommand(
        "director",
        {"start",
         "Restart the animation again, Call this function only if [director stop] was called earlier",
         bind(&Console::commandDirectorSubCommandStart)});
    addSubCommand("director", {"end", "exit this app.", bind(&Console::commandDirectorSubCommandEnd)});
    addCommand(
        {"exit", "Close connection to the console. Args: [-h | help | ]", bind(&Console::commandExit)});
    addCommand({"fileutils", "Flush or print the FileUtils info. Args: [-h | help | flush | ]",
                bind(&Console::commandFileUtils)});
    addSubCommand("fileutils", {"flush", "Purges the file searching cache.",
                                bind(&Console::commandFileUtilsSubCommandFlush)});
    addCommand({"fps", "Turn on / off the FPS. Args: [-h | help | on | off | ]", bind(&Console::commandFps)});
    addSubCommand("fps", {"on", "Display the FPS on the bottom-left corner.",
                          bind(&Console::commandFpsSubCommandOnOff)});
    addSubCommand(
        "fps", {"off", "Hide the FPS on the bottom-left corner.", bind(&Console::commandFpsSubCommandOnOff)});
    addCommand({"help", "Print this message. Args: [ ]", bind(&Console::commandHelp)});
    addCommand({"projection", "Change or print the current projection. Args: [-h | help | 2d | 3d | ]",
                bind(&Console::commandProjection)});
    addSubCommand("projection", {"2d", "sets a 2D projection (orthogonal projection).",
                                 bind(&Console::commandProjectionSubCommand2d)});
    addSubCommand("projection", {"3d", "sets a 3D projection with a fovy=60, znear=0.5f and zfar=1500.",
                                 bind(&Console::commandProjectionSubCommand3d)});
    addCommand(
        {"resolution",
         "Change or print the window resolution. Args: [-h | help | width height resolution_policy | ]",
         bind(&Console::commandResolution)});
    // A bare "resolution" has an empty first word, which finds this empty-named directive and
    // prints the current sizes. In "resolution 960 640 2" the first word matches no directive, so
    // commandResolution runs and sets them.
    addSubCommand("resolution", {"", "", bind(&Console::commandResolutionSubCommandEmpty)});
    addCommand({"scenegraph", "Print the scene graph", bind(&Console::commandSceneGraph)});
    addCommand({"texture", "Flush or print the TextureCache info. Args: [-h | help | flush | ] ",
                bind(&Console::commandTextures)});
    addSubCommand("texture", {"flush", "Purges the dictionary of loaded textures.",
                              bind(&Console::commandTexturesSubCommandFlush)});
    addCommand(
        {"touch", "simulate touch event via console, type -h or [touch help] to list supported directives"});
    addSubCommand("touch", {"tap", "touch tap x y: simulate touch tap at (x,y).",
                            bind(&Console::commandTouchSubCommandTap)});
    addSubCommand("touch", {"swipe", "touch swipe x1 y1 x2 y2: simulate touch swipe from (x1,y1) to (x2,y2).",
                            bind(&Console::commandTouchSubCommandSwipe)});
    // Upload reads its own arguments from the connection: the listener calls it directly.
    addCommand({"upload", "upload file. Args: [filename base64_encoded_data]",
                [this](int fd, const std::string&) { commandUpload(fd); }});
    addCommand({"version", "print version string ", bind(&Console::commandVersion)});
}

// Log queue

void Console::log(const char* buf)
{
    // While forwarding is off, a call costs one atomic load and neither locks nor copies.
    if (!_sendDebugStrings.load(std::memory_order_relaxed))
    {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(_debugStringsMutex);
        _debugStrings.emplace_back(buf);
    }
    // Comes after the lock is released, so the woken listener does not run into a mutex still held
    // here.
    wakeListener();
}

std::list<std::string> Console::takePendingLogLines()
{
    std::lock_guard<std::mutex> lock(_debugStringsMutex);
    std::list<std::string> lines;
    // The swap empties the shared list in one step, which keeps the lock short and hands out each
    // line once.
    lines.swap(_debugStrings);
    return lines;
}

// Sending and parsing

ssize_t Console::sendToConsole(int fd, const void* buffer, size_t length, int flags)
{
    const size_t promptLength = std::strlen(PROMPT);
    // Only text equal to the whole prompt is refused; text that merely contains it goes out.
    if (length == promptLength && std::memcmp(buffer, PROMPT, promptLength) == 0)
    {
        std::fputs("bad parameter error: a buffer is the prompt string.\n", stderr);
        return 0;
    }
    const auto* bytes = static_cast<const char*>(buffer);
    ssize_t total = 0;
    for (size_t sent = 0; sent < length; sent += kSendChunk)
    {
        // Pieces are at most 512 bytes: a buffer of 1300 goes out as 512, 512 and 276.
        const size_t chunk = std::min(kSendChunk, length - sent);
        // A client that has gone must not end the program through SIGPIPE.
        total += ::send(fd, bytes + sent, chunk, flags | MSG_NOSIGNAL);
    }
    return total;
}

void Console::printToConsole(int fd, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = formatBounded(format, args);
    va_end(args);
    if (!text.empty())
    {
        sendToConsole(fd, text.data(), text.size());
    }
}

void Console::sendPrompt(int fd)
{
    ::send(fd, PROMPT, std::strlen(PROMPT), MSG_NOSIGNAL);
}

void Console::sendHelp(int fd, const CommandMap& commands, const char* heading)
{
    const std::string text = helpText(commands, heading);
    sendToConsole(fd, text.data(), text.size());
}

std::vector<std::string> Console::splitArguments(const std::string& text, char delimiter)
{
    std::vector<std::string> pieces;
    // Neighbouring delimiters give an empty piece, but one at the end does not: split at spaces,
    // "a  b" gives "a", "" and "b", while "a " gives just "a". Empty text gives no pieces.
    size_t start = 0;
    while (start < text.size())
    {
        const size_t end = text.find(delimiter, start);
        if (end == std::string::npos)
        {
            pieces.push_back(text.substr(start));
            break;
        }
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

bool Console::isFloat(const std::string& text)
{
    // strtof skips leading white space, so that is refused up front. It must also use up the whole
    // text: "1.5" passes and "1.5x" does not. "inf" and "nan" pass, as strtof reads them; the
    // swipe command turns them away with its frame test.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])))
    {
        return false;
    }
    char* end = nullptr;
    std::strtof(text.c_str(), &end);
    return end != text.c_str() && *end == '\0';
}

ssize_t Console::readBytes(int fd, char* buffer, size_t count, bool* more)
{
    *more = false;
    // Reads byte by byte so that nothing beyond the line end is taken from the socket. With count
    // 4 and "abcdef\n" coming in, the first call returns 4 with more set, the next returns 2 with
    // more clear. The line end is not stored, and no closing zero is added. An error or a closed
    // connection gives -1, even after some bytes were read.
    size_t read = 0;
    while (read < count)
    {
        char c = 0;
        const ssize_t n = ::recv(fd, &c, 1, 0);
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        if (n <= 0)
        {
            return -1;
        }
        if (c == '\n')
        {
            return static_cast<ssize_t>(read);
        }
        buffer[read++] = c;
    }
    *more = true;
    return static_cast<ssize_t>(read);
}

// Dispatch

void Console::runCommandLine(int fd, const std::string& line)
{
    bool ranAny = false;
    for (const std::string& piece : splitArguments(line, _commandSeparator))
    {
        const std::string text = trim(piece);
        if (text.empty())
        {
            continue;
        }
        ranAny = true;
        // May close the client, as exit does, so membership is asked again before a prompt is
        // queued. The question applies only while the listener runs: without it there are no
        // clients, and the line would end after its first command.
        dispatchCommand(fd, text);
        // After exit the socket is no longer ours to write to.
        if (_running.load() && !isClient(fd))
        {
            return;
        }
        reply(fd, PROMPT);
    }
    if (!ranAny)
    {
        // A blank line still gets a prompt, so the client can tell that its line was taken.
        reply(fd, PROMPT);
    }
}

void Console::dispatchCommand(int fd, const std::string& text)
{
    // For "touch tap 10 20" the name is "touch", args is "tap 10 20" and the first word is "tap".
    // A directive receives args whole, its own word included, so its parameters begin at the
    // second piece.
    const size_t space = text.find(' ');
    const std::string name = text.substr(0, space);
    const std::string args = space == std::string::npos ? std::string() : text.substr(space + 1);
    const auto it = _commands.find(name);
    if (it == _commands.end())
    {
        replyFormatted(fd, "Unknown command '%s'. Type 'help' for the list of commands.\n", name.c_str());
        return;
    }
    const Command& command = *it->second;
    if (name == "upload")
    {
        // Its arguments travel on the connection after "upload "; a whole line never carries them.
        replyFormatted(fd, "upload: invalid file name!\n");
        return;
    }
    const std::string firstWord = args.substr(0, args.find(' '));
    if (firstWord == "help" || firstWord == "-h")
    {
        sendCommandHelp(fd, command);
        return;
    }
    // A directive comes before the command's own callback, and help comes last: "fps on" runs the
    // directive and plain "fps" runs commandFps. An unknown word, as in "fps maybe", falls through
    // to commandFps as well.
    if (const Command* sub = command.getSubCommand(firstWord); sub != nullptr && sub->getCallback())
    {
        sub->getCallback()(fd, args);
        return;
    }
    if (command.getCallback())
    {
        command.getCallback()(fd, args);
        return;
    }
    sendCommandHelp(fd, command);
}

void Console::sendCommandHelp(int fd, const Command& command)
{
    reply(fd, command.getHelp() + "\n");
    if (!command.getSubCommands().empty())
    {
        reply(fd, helpText(command.getSubCommands(), ""));
    }
}

// Engine-thread work

std::shared_ptr<std::atomic<size_t>> Console::reserveEngineWork(int fd, size_t weight)
{
    // Shared with the client's entry in _clients, so queued work can still lower the count after
    // the client has left and its entry is gone.
    std::shared_ptr<std::atomic<size_t>> waiting;
    {
        // The lock ends with this block because replyFormatted below takes the same mutex, which
        // one thread must not lock twice.
        std::lock_guard<std::mutex> lock(_clientsMutex);
        const auto it = findClient(fd);
        if (it == _clients.end())
        {
            return nullptr;
        }
        waiting = it->engineWork;
    }
    // Only the listener adds to the count and the engine thread only lowers it, so the room seen here
    // is still there when the work goes in.
    if (waiting->load() + weight > MAX_ENGINE_WORK_PER_CLIENT)
    {
        replyFormatted(fd, "console: too much of this client's work is waiting for the engine, command "
                           "refused.\n");
        return nullptr;
    }
    waiting->fetch_add(weight);
    return waiting;
}

void Console::queueReserved(std::shared_ptr<std::atomic<size_t>> waiting, size_t weight,
                            std::function<void()> function)
{
    Director* director = Director::getInstanceIfExists();
    if (director == nullptr)
    {
        // The work is dropped, so its weight is given back; otherwise the client's allowance would
        // stay smaller for the rest of its connection.
        waiting->fetch_sub(weight);
        return;
    }
    // The weight comes off only after the function has run, so work in progress still counts
    // against the client's limit.
    director->getScheduler()->queueFunctionForEngineThread(
        [waiting = std::move(waiting), weight, function = std::move(function)]
        {
            function();
            waiting->fetch_sub(weight);
        });
}

// Charges the client one unit for one function. False means that the command was refused or the
// client is gone; true means that it was accepted, not that it has run.
bool Console::queueForEngineThread(int fd, std::function<void()> function)
{
    std::shared_ptr<std::atomic<size_t>> waiting = reserveEngineWork(fd, 1);
    if (waiting == nullptr)
    {
        return false;
    }
    queueReserved(std::move(waiting), 1, std::move(function));
    return true;
}

// The caller must hold _clientsMutex, and the iterator is good only while it stays held, since
// accepting or closing a client changes _clients.
std::vector<Console::Connection>::iterator Console::findClient(int fd)
{
    return std::find_if(_clients.begin(), _clients.end(),
                        [fd](const Connection& client) { return client.fd == fd; });
}

// Called when the command arrives, so that a report made later on the engine thread can be matched
// to this very connection. A descriptor with no client gives serial 0.
Console::Client Console::clientOf(int fd)
{
    std::lock_guard<std::mutex> lock(_clientsMutex);
    const auto it = findClient(fd);
    return {fd, it == _clients.end() ? 0 : it->serial};
}

void Console::sendToClient(const Client& client, const std::string& text, bool withPrompt)
{
    // Under the client lock, which every close takes: a client that left has had its socket closed,
    // and the number may already belong to a newcomer or to another file.
    std::lock_guard<std::mutex> lock(_clientsMutex);
    // Descriptor and serial must both match: if the client with descriptor 7 and serial 3 leaves
    // and a newcomer gets descriptor 7 with serial 4, a late report for serial 3 is dropped.
    const auto it = findClient(client.fd);
    if (it == _clients.end() || it->serial != client.serial)
    {
        return;
    }
    queueOutput(*it, text);
    if (withPrompt)
    {
        queueOutput(*it, PROMPT);
    }
    // The listener may be asleep in poll without having asked whether this client can be written
    // to, so new output needs a wake-up to go out.
    wakeListener();
}

// Only queues the text. Handlers run on the listener thread, whose round ends in flushClients, so
// no wake-up is needed here. Text for an unknown descriptor is dropped.
void Console::reply(int fd, const std::string& text)
{
    std::lock_guard<std::mutex> lock(_clientsMutex);
    const auto it = findClient(fd);
    if (it != _clients.end())
    {
        queueOutput(*it, text);
    }
}

void Console::replyFormatted(int fd, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = formatBounded(format, args);
    va_end(args);
    if (!text.empty())
    {
        reply(fd, text);
    }
}

// Needs _clientsMutex held. Text goes in whole or not at all: with 1,048,000 bytes waiting, 1,000
// more would pass the limit of 1,048,576 and the client is marked as dropped. The socket stays
// open here, as this may be the engine thread; flushClients closes it on the listener's.
void Console::queueOutput(Connection& connection, const std::string& text)
{
    if (connection.dropped)
    {
        return;
    }
    if (connection.output.size() + text.size() > kMaxOutputQueue)
    {
        connection.dropped = true;
        // Swapping with an empty string gives the memory back, which clear() need not do.
        std::string().swap(connection.output);
        return;
    }
    connection.output += text;
}

// Handlers

void Console::commandAllocator(int fd, const std::string&)
{
    replyFormatted(fd,
                   "allocator diagnostics not available. KT_ENABLE_ALLOCATOR_DIAGNOSTICS must be set to 1 in "
                   "kiteConfig\n");
}

void Console::commandConfig(int fd, const std::string&)
{
    // The client is captured now, while the descriptor is surely its own. runCommandLine queues
    // its prompt without waiting for the report, so the report brings a prompt of its own.
    queueForEngineThread(fd, [this, client = clientOf(fd)]
                         { sendToClient(client, Configuration::getInstance()->getInfo(), true); });
}

void Console::commandDebugMsg(int fd, const std::string&)
{
    replyFormatted(fd, "Debug message is: %s\n", _sendDebugStrings.load() ? "on" : "off");
}

void Console::commandDebugMsgSubCommandOnOff(int, const std::string& args)
{
    // args holds the directive's own word, so one handler serves both: "on" stores true and "off"
    // stores false.
    _sendDebugStrings = args == "on";
}

void Console::commandDirectorSubCommandPause(int fd, const std::string&)
{
    // Only queued here: the client gets its next prompt without waiting for the director to pause.
    queueForEngineThread(fd, [] { Director::getInstance()->pause(); });
}

void Console::commandDirectorSubCommandResume(int fd, const std::string&)
{
    queueForEngineThread(fd, [] { Director::getInstance()->resume(); });
}

void Console::commandDirectorSubCommandStop(int fd, const std::string&)
{
    queueForEngineThread(fd, [] { Director::getInstance()->stopAnimation(); });
}

void Console::commandDirectorSubCommandStart(int fd, const std::string&)
{
    queueForEngineThread(fd, [] { Director::getInstance()->startAnimation(); });
}

void Console::commandDirectorSubCommandEnd(int fd, const std::string&)
{
    queueForEngineThread(fd, [] { Director::getInstance()->end(); });
}

void Console::commandExit(int fd, const std::string&)
{
    // Closes the socket and erases the client's Input, so the callers up to serviceClient must use
    // neither afterwards. They find out through isClient.
    closeClient(fd);
}

void Console::commandFileUtils(int fd, const std::string&)
{
    queueForEngineThread(fd, [this, client = clientOf(fd)] { printFileUtils(client); });
}

void Console::commandFileUtilsSubCommandFlush(int, const std::string&)
{
    FileUtils::getInstance()->purgeSearchCache();
}

void Console::commandFps(int fd, const std::string&)
{
    const Director* director = Director::getInstanceIfExists();
    replyFormatted(fd, "FPS is: %s\n", director != nullptr && director->isDisplayStats() ? "on" : "off");
}

void Console::commandFpsSubCommandOnOff(int fd, const std::string& args)
{
    const bool on = args == "on";
    queueForEngineThread(fd, [on] { Director::getInstance()->setDisplayStats(on); });
}

void Console::commandHelp(int fd, const std::string&)
{
    reply(fd, helpText(_commands, "\nAvailable commands:\n"));
}

void Console::commandProjection(int fd, const std::string&)
{
    const Director* director = Director::getInstanceIfExists();
    // Stays the answer when there is no director to ask.
    const char* name = "unknown";
    if (director != nullptr)
    {
        switch (director->getProjection())
        {
        case Director::Projection::_2D:
            name = "2d";
            break;
        case Director::Projection::_3D:
            name = "3d";
            break;
        case Director::Projection::CUSTOM:
            name = "custom";
            break;
        }
    }
    replyFormatted(fd, "Current projection: %s\n", name);
}

void Console::commandProjectionSubCommand2d(int fd, const std::string&)
{
    queueForEngineThread(fd, [] { Director::getInstance()->setProjection(Director::Projection::_2D); });
}

void Console::commandProjectionSubCommand3d(int fd, const std::string&)
{
    queueForEngineThread(fd, [] { Director::getInstance()->setProjection(Director::Projection::_3D); });
}

void Console::commandResolution(int fd, const std::string& args)
{
    std::vector<std::string> words;
    for (const std::string& word : splitArguments(args, ' '))
    {
        // Doubled spaces give empty pieces, which would otherwise push the numbers out of their
        // places.
        if (!word.empty())
        {
            words.push_back(word);
        }
    }
    // Missing words become empty and read as 0, so the three indexes below exist: "960 640" gives
    // width 960, height 640 and policy 0. Words after the third are ignored.
    words.resize(std::max<size_t>(words.size(), 3));
    const int width = parseIntOrZero(words[0]);
    const int height = parseIntOrZero(words[1]);
    const int policy = parseIntOrZero(words[2]);
    queueForEngineThread(fd,
                         [width, height, policy]
                         {
                             if (GLView* view = Director::getInstance()->getOpenGLView())
                             {
                                 view->setDesignResolutionSize(static_cast<float>(width),
                                                               static_cast<float>(height),
                                                               static_cast<ResolutionPolicy>(policy));
                             }
                         });
}

void Console::commandResolutionSubCommandEmpty(int fd, const std::string&)
{
    const Director* director = Director::getInstanceIfExists();
    if (director == nullptr)
    {
        return;
    }
    const Size winSize = director->getWinSize();
    const float scale = director->getContentScaleFactor();
    Size design;
    int policy = static_cast<int>(ResolutionPolicy::UNKNOWN);
    Rect visible;
    if (const GLView* view = director->getOpenGLView())
    {
        design = view->getDesignResolutionSize();
        policy = static_cast<int>(view->getResolutionPolicy());
        visible = view->getVisibleRect();
    }
    // Points times the content scale give pixels: 480 x 320 at scale 2 prints as 960 x 640. The
    // casts cut off fractions, and without a view the policy printed is UNKNOWN.
    replyFormatted(fd,
                   "Window Size:\n\t%d x %d (points)\n\t%d x %d (pixels)\n\t%d x %d (design resolution)\n"
                   "Resolution Policy: %d\nVisible Rect:\n\torigin: %d x %d\n\tsize: %d x %d\n",
                   static_cast<int>(winSize.width), static_cast<int>(winSize.height),
                   static_cast<int>(winSize.width * scale), static_cast<int>(winSize.height * scale),
                   static_cast<int>(design.width), static_cast<int>(design.height), policy,
                   static_cast<int>(visible.origin.x), static_cast<int>(visible.origin.y),
                   static_cast<int>(visible.size.width), static_cast<int>(visible.size.height));
}

void Console::commandSceneGraph(int fd, const std::string&)
{
    queueForEngineThread(fd, [this, client = clientOf(fd)] { printSceneGraph(client); });
}

void Console::commandTextures(int fd, const std::string&)
{
    queueForEngineThread(
        fd,
        [this, client = clientOf(fd)]
        {
            TextureCache* cache = Director::getInstance()->getTextureCache();
            // Without a cache the text is empty, but the prompt still goes out.
            sendToClient(client, cache != nullptr ? cache->getCachedTextureInfo() : std::string(), true);
        });
}

void Console::commandTexturesSubCommandFlush(int fd, const std::string&)
{
    queueForEngineThread(fd,
                         []
                         {
                             if (TextureCache* cache = Director::getInstance()->getTextureCache())
                             {
                                 cache->removeAllTextures();
                             }
                         });
}

void Console::commandTouchSubCommandTap(int fd, const std::string& args)
{
    // args is, for example, "tap 10 20", so three pieces are expected and the numbers sit at 1 and
    // 2. A doubled space adds an empty piece, and the command is refused.
    const std::vector<std::string> pieces = splitArguments(args, ' ');
    if (pieces.size() != 3 || !isFloat(pieces[1]) || !isFloat(pieces[2]))
    {
        replyFormatted(fd, "touch: invalid arguments.\n");
        return;
    }
    const float x = static_cast<float>(kite::atof(pieces[1].c_str()));
    const float y = static_cast<float>(kite::atof(pieces[2].c_str()));
    // Begin and End lie at the same point and go in as one piece of work with weight 2.
    queueTouches(fd, {{TouchPhase::Begin, x, y}, {TouchPhase::End, x, y}});
}

void Console::commandTouchSubCommandSwipe(int fd, const std::string& args)
{
    const std::vector<std::string> pieces = splitArguments(args, ' ');
    bool valid = pieces.size() == 5;
    // Piece 0 is the word "swipe" itself, so the numbers start at 1.
    for (size_t i = 1; valid && i < pieces.size(); ++i)
    {
        valid = isFloat(pieces[i]);
    }
    float x1 = 0.0f, y1 = 0.0f, x2 = 0.0f, y2 = 0.0f;
    if (valid)
    {
        x1 = static_cast<float>(kite::atof(pieces[1].c_str()));
        y1 = static_cast<float>(kite::atof(pieces[2].c_str()));
        x2 = static_cast<float>(kite::atof(pieces[3].c_str()));
        y2 = static_cast<float>(kite::atof(pieces[4].c_str()));
        // Both ends lie in the view's frame, so a swipe never takes more one-unit steps than the view
        // has points (and an infinite or undefined end is refused).
        const Director* director = Director::getInstanceIfExists();
        const GLView* view = director != nullptr ? director->getOpenGLView() : nullptr;
        const Size frame = view != nullptr ? view->getFrameSize() : Size();
        auto inFrame = [&frame](float x, float y)
        { return x >= 0.0f && y >= 0.0f && x <= frame.width && y <= frame.height; };
        valid = inFrame(x1, y1) && inFrame(x2, y2);
    }
    if (!valid)
    {
        replyFormatted(fd, "touch: invalid arguments.\n");
        return;
    }
    // All made before any is queued: a swipe goes in whole, to run within one update, or not at all.
    std::vector<SimulatedTouch> touches;
    auto queueTouch = [&touches](TouchPhase phase, float x, float y) { touches.push_back({phase, x, y}); };

    queueTouch(TouchPhase::Begin, x1, y1);
    // The axis with the longer distance sets the number of steps. From (10,10) to (14,10), dx runs
    // through 4, 3 and 2 and gives Moves at x 11, 12 and 13; at 1 the loop ends, and the End touch
    // lands on 14.
    float dx = std::fabs(x1 - x2);
    float dy = std::fabs(y1 - y2);
    float x = x1;
    float y = y1;
    if (dx > dy)
    {
        while (dx > 1.0f)
        {
            x = stepToward(x, x2, 1.0f);
            y = y1 == y2 ? y : stepToward(y, y2, dy / dx);
            queueTouch(TouchPhase::Move, x, y);
            dx -= 1.0f;
        }
    }
    else
    {
        // Also taken by even diagonals and by a swipe without any distance, for which the loop
        // does not run and only Begin and End remain.
        while (dy > 1.0f)
        {
            x = x1 == x2 ? x : stepToward(x, x2, dx / dy);
            y = stepToward(y, y2, 1.0f);
            queueTouch(TouchPhase::Move, x, y);
            dy -= 1.0f;
        }
    }
    queueTouch(TouchPhase::End, x2, y2);
    queueTouches(fd, std::move(touches));
}

void Console::queueTouches(int fd, std::vector<SimulatedTouch> touches)
{
    // A swipe weighs as much as it has touches: 100 units along x make a Begin, 99 Moves and an
    // End, so 101 units of the client's allowance.
    const size_t weight = touches.size();
    std::shared_ptr<std::atomic<size_t>> waiting = reserveEngineWork(fd, weight);
    if (waiting == nullptr)
    {
        return;
    }
    // A refused command leaves the id of the touches already waiting as it was.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    _touchId = std::rand();
    queueReserved(std::move(waiting), weight,
                  [this, touches = std::move(touches)]
                  {
                      // Loaded once for the whole list, so Begin, Moves and End carry one id even
                      // if the listener stores a new one meanwhile.
                      const intptr_t id = _touchId.load();
                      for (const SimulatedTouch& touch : touches)
                      {
                          injectTouch(touch.phase, id, touch.x, touch.y);
                      }
                  });
}

void Console::commandUpload(int fd)
{
    auto upload = std::make_unique<Upload>();
    // Starts the idle clock at once, so an upload whose client sends nothing more still times out.
    upload->lastInput = std::chrono::steady_clock::now();
    _inputs[fd].upload = std::move(upload);
}

// Feeds one byte to the upload, which goes through three stages: the name up to a space, base64 in
// groups of four, then the line end. endUpload destroys the Upload that the local reference names,
// so nothing may use that reference after such a call.
void Console::takeUploadByte(int fd, Input& input, char c)
{
    Upload& upload = *input.upload;
    if (!upload.nameComplete)
    {
        if (c == ' ')
        {
            // These name the folder itself rather than a file in it, or another upload's part file.
            if (upload.name.empty() || upload.name == "." || upload.name == ".." ||
                endsWith(upload.name, kPartFileSuffix))
            {
                endUpload(fd, input, "upload: invalid file name!\n", true);
                return;
            }
            upload.nameComplete = true;
            if (!openUploadFile(upload))
            {
                endUpload(fd, input, "can't create file!\n", true);
            }
            return;
        }
        // A name may have 511 characters, and the next one is refused. If the bad character is the
        // line end, the line is already over and nothing is left to discard; otherwise the rest of
        // it is skipped.
        if (isForbiddenInFileName(c) || upload.name.size() == kMaxUploadName)
        {
            endUpload(fd, input, "upload: invalid file name!\n", c != '\n');
            return;
        }
        upload.name.push_back(c);
        return;
    }

    if (c == '\n')
    {
        // Groups must be complete: the line may end after "TWE=" but not after "TWE". A line with
        // no data at all is accepted and gives an empty file.
        if (upload.groupLength != 0)
        {
            endUpload(fd, input, "upload: invalid base64 data!\n", false);
            return;
        }
        // The content replaces the target only once the whole line has arrived, and only from the
        // file it went into: a part file that someone else put in its place is never passed on.
        const bool flushed = writeAll(upload.file, upload.decoded.data(), upload.decoded.size());
        const bool same = isFileAtPath(upload.file, upload.partialPath);
        if (!same)
        {
            // Forgetting the path keeps abandonUpload from removing a file that is not this
            // upload's.
            upload.partialPath.clear();
        }
        // close stands first, so it runs whatever the two flags say, and its failure counts like a
        // failed write, since some write errors show up only there. The exchange marks the
        // descriptor as gone, so abandonUpload does not close it again.
        const bool closed = ::close(std::exchange(upload.file, -1)) == 0 && flushed && same;
        // A rename replaces the target in one step, so a reader finds either the old file or the
        // complete new one.
        if (closed && std::rename(upload.partialPath.c_str(), upload.targetPath.c_str()) == 0)
        {
            upload.partialPath.clear();
            endUpload(fd, input, nullptr, false);
        }
        else
        {
            endUpload(fd, input, "can't create file!\n", false);
        }
        return;
    }
    // Only the line end may follow a carriage return or a padded group.
    if (upload.carriageReturn || (upload.ended && c != '\r'))
    {
        endUpload(fd, input, "upload: invalid base64 data!\n", true);
        return;
    }
    if (c == '\r')
    {
        if (upload.groupLength != 0)
        {
            endUpload(fd, input, "upload: invalid base64 data!\n", true);
            return;
        }
        upload.carriageReturn = true;
        return;
    }
    // Padding fills the last one or two places of a group, and nothing but padding follows it there.
    const size_t place = upload.groupLength;
    // Places count from 0. "TQ==" passes with padding in places 2 and 3; "T===" fails in place 1,
    // and "TQ=A" fails because a digit follows the padding in place 2.
    const bool padded = place == 3 && upload.group[2] == '=';
    const bool valid =
        c == '=' ? place >= 2 : base64DigitValue(static_cast<unsigned char>(c)) >= 0 && !padded;
    if (!valid)
    {
        endUpload(fd, input, "upload: invalid base64 data!\n", true);
        return;
    }
    upload.group[upload.groupLength++] = c;
    if (upload.groupLength < sizeof(upload.group))
    {
        return;
    }
    upload.groupLength = 0;
    upload.ended = upload.group[3] == '=';
    // Padding tells how many bytes the group carries: "TWFu" holds 3, "TWE=" 2 and "TQ==" 1.
    const size_t size = upload.group[2] == '=' ? 1 : upload.ended ? 2 : 3;
    // Four digits of 6 bits make 24 bits, which are read out from the top byte down. "TWE=" has
    // the values 19, 22, 4 and 0, so bits becomes 0x4D6100; with size 2, the shifts by 16 and 8
    // give 0x4D and 0x61, the letters M and a.
    uint32_t bits = 0;
    for (const char digit : upload.group)
    {
        bits = (bits << 6) |
               static_cast<uint32_t>(digit == '=' ? 0 : base64DigitValue(static_cast<unsigned char>(digit)));
    }
    // written counts the decoded bytes, including those still in memory, and is tested before the
    // group is kept. Exactly 4,194,304 bytes still fit.
    const bool fits = upload.written + size <= kMaxUploadSize;
    upload.written += size;
    for (size_t i = 0; fits && i < size; ++i)
    {
        upload.decoded.push_back(static_cast<unsigned char>(bits >> (16 - 8 * i)));
    }
    bool written = true;
    // Groups of 3 bytes step over the mark of 65,536, so the first write carries 65,538. What is
    // left in the buffer goes out at the line end.
    if (fits && upload.decoded.size() >= kUploadWriteChunk)
    {
        written = writeAll(upload.file, upload.decoded.data(), upload.decoded.size());
        upload.decoded.clear();
    }
    if (!fits)
    {
        endUpload(fd, input, "upload: file too large!\n", true);
    }
    else if (!written)
    {
        endUpload(fd, input, "can't create file!\n", true);
    }
}

// Sets file and partialPath only on success, so after a failure abandonUpload finds nothing to
// remove or close.
bool Console::openUploadFile(Upload& upload)
{
    // The content goes beside the target, into a file made afresh: never one that is there already,
    // and never through a link someone put in its place.
    FileUtils* files = FileUtils::getInstance();
    // The name is appended as it is, so the folder's path has to end in a separator.
    upload.targetPath = files->getSuitableFOpen(uploadFolder() + upload.name);
    const std::string partialPath = files->getSuitableFOpen(uploadFolder() + upload.name + kPartFileSuffix);
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int file = ::open(partialPath.c_str(), flags, 0644);
    // Only a name that is already taken is worth a second try; a missing folder or a refused
    // permission fails at once.
    if (file < 0 && errno == EEXIST)
    {
        // Another client may be uploading to the same name at this moment. Its part file must
        // stay, so the newer upload is refused. The present upload cannot match itself, as its own
        // file is not open yet.
        const bool inUse =
            std::any_of(_inputs.begin(), _inputs.end(),
                        [&partialPath](const auto& entry)
                        {
                            const Upload* other = entry.second.upload.get();
                            return other != nullptr && other->file >= 0 && other->partialPath == partialPath;
                        });
        // Left by an upload that never ended, or put there by someone else: removing the name never
        // follows a link, and the file is then made afresh.
        if (!inUse && ::unlink(partialPath.c_str()) == 0)
        {
            // O_EXCL holds for this call too: if something takes the name after the removal, the
            // upload fails instead of writing into it.
            file = ::open(partialPath.c_str(), flags, 0644);
        }
    }
    if (file < 0)
    {
        return false;
    }
    upload.file = file;
    upload.partialPath = partialPath;
    return true;
}

void Console::endUpload(int fd, Input& input, const char* reason, bool dropRestOfLine)
{
    // Success and failure both end here. After a success the path and descriptor are already
    // cleared, so this call does nothing; after a failure it removes the part file.
    abandonUpload(*input.upload);
    input.upload.reset();
    // Without this, the base64 still to come on a failed line would be collected as a command
    // line.
    input.discarding = dropRestOfLine;
    if (reason != nullptr)
    {
        reply(fd, reason);
    }
    reply(fd, PROMPT);
}

// Leaves the target file alone. An open descriptor is needed to check whose file the name is, so
// the removal comes before the close. A second call finds both fields cleared and does nothing.
void Console::abandonUpload(Upload& upload)
{
    // The part file goes, unless another file has taken its name since.
    if (!upload.partialPath.empty() && (upload.file < 0 || isFileAtPath(upload.file, upload.partialPath)))
    {
        ::unlink(upload.partialPath.c_str());
    }
    upload.partialPath.clear();
    if (upload.file >= 0)
    {
        ::close(std::exchange(upload.file, -1));
    }
}

void Console::expireIdleUploads()
{
    const auto now = std::chrono::steady_clock::now();
    const std::chrono::milliseconds timeout(_uploadIdleTimeoutMs.load());
    for (auto& [fd, input] : _inputs)
    {
        if (input.upload != nullptr && now - input.upload->lastInput >= timeout)
        {
            // Resets the Upload inside the entry but does not erase the entry, so the loop over
            // _inputs may go on. Bytes that arrive late are discarded up to the line end.
            endUpload(fd, input, "upload: timed out!\n", true);
        }
    }
}

int Console::pollTimeoutMs() const
{
    const auto now = std::chrono::steady_clock::now();
    const std::chrono::milliseconds idleTimeout(_uploadIdleTimeoutMs.load());
    // -1 lets poll wait without limit, which fits as long as no upload is open. Otherwise the
    // nearest deadline wins: uploads due in 1200 ms and 300 ms give 300.
    int timeout = -1;
    for (const auto& [fd, input] : _inputs)
    {
        if (input.upload == nullptr)
        {
            continue;
        }
        const auto left = input.upload->lastInput + idleTimeout - now;
        // Rounded up, so that the wake-up finds the upload due.
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        // An overdue upload has a negative time left, which must become 0, because poll takes a
        // negative timeout as no limit at all.
        const int wait = static_cast<int>(std::clamp<long long>(ms, 0, INT32_MAX));
        timeout = timeout < 0 ? wait : std::min(timeout, wait);
    }
    return timeout;
}

void Console::commandVersion(int fd, const std::string&)
{
    replyFormatted(fd, "%s\n", engineVersion());
}

// Engine-thread reports

void Console::printFileUtils(const Client& client)
{
    FileUtils* files = FileUtils::getInstance();
    const auto cache = files->getFullPathCache();
    std::string report = "\nSearch Paths:\n";
    for (const std::string& path : files->getSearchPaths())
    {
        report += path + "\n";
    }
    report += "\nResolution Order:\n";
    for (const std::string& order : files->getResolutionOrder())
    {
        report += order + "\n";
    }
    report += "\nWritable Path:\n" + files->getWritablePath() + "\n";
    report += "\nFull Path Cache:\n";
    for (const auto& [name, fullPath] : cache)
    {
        report += name + " -> " + fullPath + "\n";
    }
    sendToClient(client, report, true);
}

void Console::printSceneGraph(const Client& client)
{
    std::string report = "\n";
    // A std::function, so that the lambda can call itself by name. It returns the size of the
    // subtree: a scene with two children, one of which has a child, gives 4. The dashes show the
    // depth, none for the scene and two for that grandchild.
    std::function<int(Node*, int)> visit = [&](Node* node, int depth)
    {
        report.append(static_cast<size_t>(depth), '-');
        report += ' ';
        report += node->getDescription();
        report += '\n';
        int count = 1;
        for (Node* child : node->getChildren())
        {
            count += visit(child, depth + 1);
        }
        return count;
    };
    Scene* scene = Director::getInstance()->getRunningScene();
    // Without a running scene the report still goes out, with a total of 0.
    const int total = scene != nullptr ? visit(scene, 0) : 0;
    report += formatString("Total Nodes: %d\n", total);
    sendToClient(client, report, true);
}

// The listener

bool Console::startListening(int port)
{
    if (_running.load())
    {
        kite::log("Console: already listening on port %d", _listeningPort.load());
        return false;
    }
    // Port 0 is allowed: the system then picks a free port, and getsockname below reads it back
    // for _listeningPort.
    if (port < 0 || port > 65535)
    {
        kite::log("Console: port %d is out of range", port);
        return false;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
    {
        kite::log("Console: cannot open a socket: %s", std::strerror(errno));
        return false;
    }
    // Lets the port be bound again soon after a stop, while old connections still linger in the
    // TIME_WAIT state.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, _bindAddress.c_str(), &address.sin_addr);
    socklen_t length = sizeof(address);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    {
        // Logged before the close, which could overwrite errno.
        kite::log("Console: cannot listen on %s:%d: %s", _bindAddress.c_str(), port, std::strerror(errno));
        ::close(fd);
        return false;
    }
    // The pipe is made at the first start and kept until the destructor, so a later start uses it
    // again.
    if (_wakePipe[0] < 0 && !openWakePipe())
    {
        kite::log("Console: cannot make the listener's wake-up pipe: %s", std::strerror(errno));
        ::close(fd);
        return false;
    }
    _listenSocket = fd;
    _listeningPort = ntohs(address.sin_port);
    // Reset before the thread starts, as a request left from an earlier stop would end the new
    // loop at once. The socket is stored earlier for a like reason: the loop reads it without a
    // lock.
    _stopRequested = false;
    _running = true;
    _listenerThread = std::thread(&Console::listenerLoop, this);
    return true;
}

void Console::stopListening()
{
    // A loop that ended by itself on a poll error leaves its thread joinable, so this call
    // completes the stop in that case too. It must not come from the listener thread, which cannot
    // join itself.
    if (!_listenerThread.joinable())
    {
        return;
    }
    // Raised before the wake-up, so that the loop sees it when poll returns.
    _stopRequested = true;
    wakeListener();
    _listenerThread.join();
    _listeningPort = 0;
    _running = false;
}

// Writes one byte to make poll return; several wake-ups before the next round are drained
// together. Before the first startListening there is no pipe, and the call does nothing.
void Console::wakeListener()
{
    const int fd = _wakePipe[1].load();
    if (fd >= 0)
    {
        const char byte = 0;
        // A full pipe already holds a wake-up.
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    }
}

void Console::listenerLoop()
{
    while (!_stopRequested.load())
    {
        // Rebuilt for each round, with fixed places: the pipe at 0, the listening socket at 1 and
        // the clients from 2 on, where the loop below begins.
        std::vector<pollfd> fds;
        fds.push_back({_wakePipe[0], POLLIN, 0});
        fds.push_back({_listenSocket, POLLIN, 0});
        {
            std::lock_guard<std::mutex> lock(_clientsMutex);
            for (const Connection& client : _clients)
            {
                // A half-closed socket stays readable and would make poll return at once, round
                // after round, so its input is no longer asked for. An idle socket is nearly
                // always writable, so that is asked for only when output is waiting.
                const short events = static_cast<short>((client.inputEnded ? 0 : POLLIN) |
                                                        (client.output.empty() ? 0 : POLLOUT));
                fds.push_back({client.fd, events, 0});
            }
        }
        // No lock is held during the wait, so the engine thread can queue output meanwhile.
        if (::poll(fds.data(), fds.size(), pollTimeoutMs()) < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            kite::log("Console: the listener stops: %s", std::strerror(errno));
            break;
        }
        if ((fds[0].revents & POLLIN) != 0)
        {
            char drain[64];
            // Drained before the queues are looked at: a wake-up written after this point stays in
            // the pipe and ends the next poll at once, so its work is not forgotten.
            while (::read(_wakePipe[0], drain, sizeof(drain)) > 0)
            {
            }
        }
        if (_stopRequested.load())
        {
            break;
        }
        if ((fds[1].revents & POLLIN) != 0)
        {
            // Comes before any client of this round is closed, so a newcomer cannot receive a
            // descriptor number that the list still holds for another. Its own input is read from
            // the next round on.
            acceptClient();
        }
        for (size_t i = 2; i < fds.size(); ++i)
        {
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && (fds[i].events & POLLIN) != 0 &&
                isClient(fds[i].fd) && !serviceClient(fds[i].fd))
            {
                closeClient(fds[i].fd);
            }
        }
        // Timeouts and log lines add output, so both come before the flush and can still go out in
        // this round.
        expireIdleUploads();
        sendPendingLogLines();
        flushClients();
    }

    // A stop and a poll error both lead here. Part files are removed before the entries that hold
    // their paths and descriptors are destroyed.
    for (auto& [fd, input] : _inputs)
    {
        if (input.upload != nullptr)
        {
            abandonUpload(*input.upload);
        }
    }
    _inputs.clear();
    // Held until the clients are closed and cleared, so a report from the engine thread finds
    // either a live client or none.
    std::lock_guard<std::mutex> lock(_clientsMutex);
    for (const Connection& client : _clients)
    {
        ::close(client.fd);
    }
    _clients.clear();
    ::close(_listenSocket);
    _listenSocket = -1;
}

// Takes one connection a round; others keep the listening socket readable and are taken in later
// rounds.
void Console::acceptClient()
{
    sockaddr_storage peer{};
    socklen_t length = sizeof(peer);
    // Never blocking: a client that does not read must not hold the listener.
    const int fd =
        ::accept4(_listenSocket, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0)
    {
        return;
    }
    // The socket is bound to loopback; the peer is checked anyway, as this port drives the engine.
    const bool loopback =
        (peer.ss_family == AF_INET &&
         (ntohl(reinterpret_cast<const sockaddr_in&>(peer).sin_addr.s_addr) >> 24) == 127) ||
        (peer.ss_family == AF_INET6 &&
         IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr));
    if (!loopback)
    {
        ::close(fd);
        return;
    }
    std::lock_guard<std::mutex> lock(_clientsMutex);
    // A refused connection has no entry to queue output on, so the message is sent directly, in
    // one attempt that does not wait.
    if (_clients.size() >= MAX_CLIENTS)
    {
        static const char kTooMany[] = "console: too many clients are connected.\n";
        ::send(fd, kTooMany, sizeof(kTooMany) - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        ::close(fd);
        return;
    }
    // The serial grows with each client taken, so a newcomer with a reused descriptor number still
    // differs from the client that had it before.
    _clients.push_back({fd, _nextClientSerial++, PROMPT});
}

// False is kept for a failed read, after which the caller closes the client. A client that left
// through exit gives true, because closeClient has already run for it.
bool Console::serviceClient(int fd)
{
    char chunk[kReadChunk];
    size_t total = 0;
    // Bounds one client's turn: at 4,096 bytes a read, 16 full reads reach 65,536. What is left
    // keeps the socket readable and is taken in the next round.
    while (total < kMaxReadPerRound)
    {
        const ssize_t n = ::recv(fd, chunk, sizeof(chunk), MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        {
            return true;
        }
        if (n < 0)
        {
            return false;
        }
        // Refers into _inputs, whose entry closeClient erases. That is why the loop below returns
        // as soon as takeInput answers false.
        Input& input = _inputs[fd];
        if (n == 0)
        {
            // Half closed: what is queued for it still goes out, then it is closed. An upload cut
            // before its line end leaves the old file as it was.
            if (input.upload != nullptr)
            {
                abandonUpload(*input.upload);
                input.upload.reset();
            }
            std::lock_guard<std::mutex> lock(_clientsMutex);
            if (const auto it = findClient(fd); it != _clients.end())
            {
                it->inputEnded = true;
            }
            return true;
        }
        total += static_cast<size_t>(n);
        if (input.upload != nullptr)
        {
            input.upload->lastInput = std::chrono::steady_clock::now();
        }
        for (ssize_t i = 0; i < n; ++i)
        {
            // The rest of what came is not read once the client has gone (exit) or been dropped.
            if (!takeInput(fd, input, chunk[i]))
            {
                return true;
            }
        }
    }
    return true;
}

// Sends a byte one of three ways: to a running upload, nowhere while a line is being dropped, or
// onto the current line. After false the caller must not use input again, since its entry may be
// gone.
bool Console::takeInput(int fd, Input& input, char c)
{
    if (input.upload != nullptr)
    {
        takeUploadByte(fd, input, c);
        return true;
    }
    if (input.discarding)
    {
        // The line end that finishes a dropped line also ends the dropping, and nothing is run for
        // it.
        input.discarding = c != '\n';
        return true;
    }
    if (c == '\n')
    {
        // Moved out first, because an exit in the line erases this Input while the line is still
        // being run.
        const std::string line = std::exchange(input.line, std::string());
        runCommandLine(fd, line);
        return isClient(fd);
    }
    input.line.push_back(c);
    // A line of 65,536 characters is still kept; one character more drops it.
    if (input.line.size() > kMaxLineLength)
    {
        // The whole line goes: none of it runs, and this is said once.
        std::string().swap(input.line);
        input.discarding = true;
        replyFormatted(fd, "console: line too long, dropped.\n");
        reply(fd, PROMPT);
        return isClient(fd);
    }
    // "upload " takes the rest of its line as its arguments: run what precedes it on the line, then
    // hand the following bytes to the upload.
    if (c == ' ')
    {
        // With ';' as the separator, say, "help;upload " gives segmentStart 5, so "help;" is what
        // precedes the upload. The comparison wants the rest of the line to be exactly "upload ",
        // which holds only at the first space after the word.
        const size_t separator = input.line.rfind(_commandSeparator);
        const size_t segmentStart = separator == std::string::npos ? 0 : separator + 1;
        const size_t wordStart = input.line.find_first_not_of(" \t", segmentStart);
        if (wordStart != std::string::npos &&
            input.line.compare(wordStart, std::string::npos, "upload ") == 0)
        {
            const std::string before = input.line.substr(0, segmentStart);
            input.line.clear();
            // A blank part is skipped because runCommandLine answers even a blank line with a
            // prompt, and endUpload will send the one for this line.
            if (!trim(before).empty())
            {
                runCommandLine(fd, before);
                if (!isClient(fd))
                {
                    return false;
                }
            }
            commandUpload(fd);
        }
    }
    return true;
}

void Console::flushClients()
{
    // Collected under the lock and closed after it is released, as closeClient takes the same
    // mutex.
    std::vector<int> done;
    {
        std::lock_guard<std::mutex> lock(_clientsMutex);
        for (Connection& client : _clients)
        {
            while (!client.dropped && !client.output.empty())
            {
                // Repeated until the queue is empty or the socket takes no more. The rest stays
                // queued, and listenerLoop then asks poll to report when the client can be written
                // to.
                const ssize_t n = ::send(client.fd, client.output.data(), client.output.size(),
                                         MSG_DONTWAIT | MSG_NOSIGNAL);
                if (n > 0)
                {
                    client.output.erase(0, static_cast<size_t>(n));
                    continue;
                }
                if (n < 0 && errno == EINTR)
                {
                    continue;
                }
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                {
                    break;
                }
                // The peer has gone.
                client.dropped = true;
            }
            if (client.dropped || (client.inputEnded && client.output.empty()))
            {
                done.push_back(client.fd);
            }
        }
    }
    for (const int fd : done)
    {
        closeClient(fd);
    }
}

// Belongs on the listener thread, as _inputs has no lock. Erasing the entry and closing the socket
// under one lock keeps sendToClient from reaching a number that already belongs to something else.
// A second call finds no entry and closes nothing.
void Console::closeClient(int fd)
{
    if (const auto input = _inputs.find(fd); input != _inputs.end())
    {
        if (input->second.upload != nullptr)
        {
            abandonUpload(*input->second.upload);
        }
        _inputs.erase(input);
    }
    std::lock_guard<std::mutex> lock(_clientsMutex);
    const auto it = findClient(fd);
    if (it == _clients.end())
    {
        return;
    }
    _clients.erase(it);
    ::close(fd);
}

// A dropped client counts as gone although its socket stays open until flushClients, so no more of
// its commands are run.
bool Console::isClient(int fd)
{
    std::lock_guard<std::mutex> lock(_clientsMutex);
    const auto it = findClient(fd);
    return it != _clients.end() && !it->dropped;
}

void Console::sendPendingLogLines()
{
    // The log mutex is released again before _clientsMutex is taken, so this thread does not hold
    // both. Lines are taken even when no client is connected and are then discarded, which keeps
    // the list from growing.
    const std::list<std::string> lines = takePendingLogLines();
    if (lines.empty())
    {
        return;
    }
    std::lock_guard<std::mutex> lock(_clientsMutex);
    for (const std::string& line : lines)
    {
        for (Connection& client : _clients)
        {
            queueOutput(client, line);
        }
    }
}
} // namespace kite
