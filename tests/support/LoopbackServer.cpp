// The loopback test server: an accepting thread, a thread per connection (bounded), HTTP/1.1 keep-alive and
// TLS through OpenSSL; every wait checks the stop flag, and stop() shuts the open sockets down.
#include "tests/support/LoopbackServer.h"

#include <openssl/ssl.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <set>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace kite::test
{
namespace
{
// Turns scripted replies into real network traffic, including deliberately slow, held, stalled or
// cut responses. The constructor binds a port and starts acceptLoop, which gives an admitted
// socket to a worker running serve; serve parses one request at a time and respond writes the
// reply routed for its path. Routes, recorded requests and the hold counters are shared under
// _mutex, and _changed wakes threads waiting for a release, a timeout or the stop. Generated
// bodies are slices of one repeating byte block, which pattern reads too. On shutdown the workers
// are joined first, and the listener and the TLS context are released after them.
constexpr size_t kMaxHead = 64 * 1024;
constexpr int64_t kPatternPeriod = 1000003; // prime, so no power-of-two offset repeats

// Built on first use and then shared read-only; a function-local static is initialised once even
// when several workers arrive together.
const std::string& patternBlock()
{
    static const std::string block = []
    {
        std::string bytes(static_cast<size_t>(kPatternPeriod) + (1 << 20), '\0');
        uint32_t state = 0x12345678u;
        for (size_t i = 0; i < static_cast<size_t>(kPatternPeriod); ++i)
        {
            state = state * 1664525u + 1013904223u;
            // Takes the top byte of the state because the low bits of such a generator repeat
            // after very short cycles.
            bytes[i] = static_cast<char>(state >> 24);
        }
        // The tail repeats the start, so any piece up to 1 MiB is one contiguous slice.
        std::copy(bytes.begin(), bytes.begin() + (1 << 20), bytes.begin() + kPatternPeriod);
        return bytes;
    }();
    return block;
}

std::string lowercase(std::string text)
{
    for (char& c : text)
    {
        // std::tolower is undefined for negative values, so a char above 127 has to pass through
        // unsigned char first.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

std::string base64(const std::string& text)
{
    static const char* const kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < text.size(); i += 3)
    {
        // The uint8_t casts stop a negative char from spreading sign bits over its neighbours.
        // "a:b" gives 0x613A62, whose four 6-bit groups 24, 19, 41 and 34 become "YTpi".
        const uint32_t n = (uint8_t(text[i]) << 16) | (uint8_t(text[i + 1]) << 8) | uint8_t(text[i + 2]);
        out += {kAlphabet[(n >> 18) & 63], kAlphabet[(n >> 12) & 63], kAlphabet[(n >> 6) & 63],
                kAlphabet[n & 63]};
    }
    // One byte left over fills two characters and takes two '=' signs: "a" becomes "YQ==". With
    // two bytes left, "a:" becomes "YTo=". Input of a multiple of three bytes, or none, takes
    // neither branch.
    if (i + 1 == text.size())
    {
        const uint32_t n = uint8_t(text[i]) << 16;
        out += {kAlphabet[(n >> 18) & 63], kAlphabet[(n >> 12) & 63], '=', '='};
    }
    else if (i + 2 == text.size())
    {
        const uint32_t n = (uint8_t(text[i]) << 16) | (uint8_t(text[i + 1]) << 8);
        out += {kAlphabet[(n >> 18) & 63], kAlphabet[(n >> 12) & 63], kAlphabet[(n >> 6) & 63], '='};
    }
    return out;
}

const char* reasonPhrase(int status)
{
    switch (status)
    {
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}
} // namespace

// One connection's byte stream, plain or TLS.
class ServerStream
{
public:
    // Takes ownership of `ssl` (null for plain HTTP) but not of the socket, which the worker
    // closes after serve returns. `stopping` is held by reference and must outlive the stream.
    ServerStream(int socket, SSL* ssl, const std::atomic<bool>& stopping)
        : _socket(socket), _ssl(ssl), _stopping(stopping)
    {
    }
    ~ServerStream()
    {
        if (_ssl != nullptr)
        {
            SSL_free(_ssl);
        }
    }

    // Plain connections pass at once. For TLS this blocks the worker, not the accepting thread,
    // and the socket timeouts set in acceptLoop bound each blocking read or write inside it.
    bool handshake() { return _ssl == nullptr || SSL_accept(_ssl) == 1; }

    // Some bytes, or 0 at the end of the stream, an error or the server's stop.
    ssize_t readSome(char* buffer, size_t size)
    {
        while (!_stopping.load())
        {
            // Bytes OpenSSL has already decrypted are no longer in the kernel's socket buffer, so
            // poll would not report them; without this check a request could sit unread while the
            // client waits for its answer.
            if (_ssl != nullptr && SSL_pending(_ssl) > 0)
            {
                return std::max(0, SSL_read(_ssl, buffer, static_cast<int>(size)));
            }
            pollfd entry{_socket, POLLIN, 0};
            // The 100 ms limit only brings the loop back to the stop flag. An idle keep-alive
            // connection is not closed by it.
            const int ready = ::poll(&entry, 1, 100);
            if (ready < 0 && errno != EINTR)
            {
                return 0;
            }
            if (ready <= 0)
            {
                continue;
            }
            if (_ssl != nullptr)
            {
                return std::max(0, SSL_read(_ssl, buffer, static_cast<int>(size)));
            }
            const ssize_t got = ::recv(_socket, buffer, size, 0);
            if (got < 0 && errno == EINTR)
            {
                continue;
            }
            // Maps errors to 0 as well, so callers need a single test for "no more bytes".
            return std::max<ssize_t>(0, got);
        }
        return 0;
    }

    // Loops because send may accept only part of the data. False means the stop flag, an error or
    // a send timeout; part of the data may have gone out by then, so the connection cannot be used
    // for another reply.
    bool writeAll(const char* bytes, size_t size)
    {
        while (size > 0)
        {
            if (_stopping.load())
            {
                return false;
            }
            ssize_t sent;
            if (_ssl != nullptr)
            {
                // SSL_write takes an int length, so large buffers go out in steps of at most 1
                // MiB, which also lets the stop flag be checked between them.
                sent = SSL_write(_ssl, bytes, static_cast<int>(std::min<size_t>(size, 1 << 20)));
            }
            else
            {
                // MSG_NOSIGNAL covers this call only. SSL_write has no such flag and depends on
                // the constructor ignoring SIGPIPE.
                sent = ::send(_socket, bytes, size, MSG_NOSIGNAL);
                if (sent < 0 && errno == EINTR)
                {
                    continue;
                }
            }
            if (sent <= 0)
            {
                return false;
            }
            bytes += sent;
            size -= static_cast<size_t>(sent);
        }
        return true;
    }
    bool writeAll(const std::string& text) { return writeAll(text.data(), text.size()); }

    // Ends the connection abruptly, in the middle of whatever was being sent.
    void cut()
    {
        // Linger switched on with zero seconds makes the worker's later close() drop unsent data
        // and reset the connection instead of finishing it in order.
        linger hard{1, 0};
        ::setsockopt(_socket, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
        ::shutdown(_socket, SHUT_RDWR);
    }

private:
    int _socket;
    SSL* _ssl;
    const std::atomic<bool>& _stopping;
};

// Names are stored in lower case, so the argument must be too. A missing header and an empty one
// both return an empty string.
std::string ServerRequest::header(const std::string& lowerCaseName) const
{
    const auto found = headers.find(lowerCaseName);
    return found == headers.end() ? std::string() : found->second;
}

LoopbackServer::LoopbackServer() : LoopbackServer(Options()) {}

LoopbackServer::LoopbackServer(const Options& options) : _options(options)
{
    // A client that goes away mid-write must not kill the test process.
    std::signal(SIGPIPE, SIG_IGN);
    if (_options.scheme == Scheme::Https)
    {
        const TestCertificates& certificates = TestCertificates::instance();
        _tls = SSL_CTX_new(TLS_server_method());
        SSL_CTX_set_min_proto_version(_tls, TLS1_2_VERSION);
        // The certificate is loaded before the key so that OpenSSL can reject a key that does not
        // belong to it. The intermediate is sent along with the leaf, so a client that knows only
        // the root can build the chain; add1 takes its own reference to it.
        if (SSL_CTX_use_certificate(_tls, certificates.leaf(_options.leaf)) != 1 ||
            SSL_CTX_add1_chain_cert(_tls, certificates.intermediate()) != 1 ||
            SSL_CTX_use_PrivateKey(_tls, certificates.leafKey()) != 1)
        {
            throw std::runtime_error("cannot set up the test server's TLS");
        }
    }
    _listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(_listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, so servers in parallel tests do not collide;
    // getsockname reads the choice back below.
    address.sin_port = 0;
    if (::bind(_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(_listener, 128) != 0)
    {
        throw std::runtime_error("cannot listen on the loopback interface");
    }
    socklen_t length = sizeof(address);
    ::getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &length);
    _port = ntohs(address.sin_port);
    // Started last, because the thread uses _options, _listener and _tls straight away. The socket
    // is already listening, so clients may connect as soon as the constructor returns.
    _acceptor = std::thread([this] { acceptLoop(); });
}

LoopbackServer::~LoopbackServer()
{
    // Workers create their SSL objects from _tls, so they must be joined before it is freed.
    stop();
    if (_tls != nullptr)
    {
        SSL_CTX_free(_tls);
    }
}

void LoopbackServer::route(const std::string& path, ServerReply reply)
{
    std::lock_guard<std::mutex> lock(_mutex);
    // Replaces an earlier route for the same path. Replies already under way keep the copy respond
    // took. The key must have no query, since lookups use the path alone.
    _routes[path] = std::move(reply);
}

std::string LoopbackServer::url(const std::string& pathAndQuery) const
{
    return std::string(_options.scheme == Scheme::Https ? "https" : "http") +
           "://127.0.0.1:" + std::to_string(_port) + pathAndQuery;
}

// Returns a copy, so the caller can inspect it while workers go on recording.
std::vector<ServerRequest> LoopbackServer::requests() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _requests;
}

int LoopbackServer::requestCount(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return static_cast<int>(std::count_if(_requests.begin(), _requests.end(),
                                          [&](const ServerRequest& request)
                                          { return request.path == path; }));
}

int LoopbackServer::heldRequests() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _held;
}

void LoopbackServer::releaseOne()
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // Releases are counted rather than just signalled: one given before a request reaches its
        // hold point is kept and lets that request through later.
        ++_releases;
    }
    _changed.notify_all();
}

void LoopbackServer::releaseAll()
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // Stays set for good, so requests that reach a hold point later pass it without waiting.
        _releaseAll = true;
    }
    _changed.notify_all();
}

// Can be called again, as the destructor does after an explicit stop: a joined thread is no longer
// joinable, the worker list is empty and the listener is -1.
void LoopbackServer::stop()
{
    _stopping.store(true);
    _changed.notify_all();
    if (_acceptor.joinable() && _acceptor.get_id() != std::this_thread::get_id())
    {
        _acceptor.join();
    }
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // The acceptor normally empties this list itself before it ends. The swap lets the joins
        // run without _mutex, which a finishing worker may need.
        workers.swap(_workers);
    }
    for (std::thread& worker : workers)
    {
        worker.join();
    }
    // Closed only after the acceptor has been joined, so its poll and accept calls cannot meet a
    // closed or reused descriptor.
    if (_listener >= 0)
    {
        ::close(_listener);
        _listener = -1;
    }
}

bool LoopbackServer::pause(double seconds)
{
    std::unique_lock<std::mutex> lock(_mutex);
    // A negative time means no time limit: only the stop ends the wait, which is how respond
    // stalls a connection. The predicate also keeps release notifications on the shared condition
    // from ending a pause early.
    if (seconds < 0)
    {
        _changed.wait(lock, [this] { return _stopping.load(); });
    }
    else
    {
        _changed.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return _stopping.load(); });
    }
    return !_stopping.load();
}

void LoopbackServer::acceptLoop()
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(_options.lifetime);
    std::set<int> open;
    std::mutex openLock;
    while (!_stopping.load())
    {
        // The lifetime ends the whole server, including replies in progress, so a hung test cannot
        // keep it running.
        if (std::chrono::steady_clock::now() >= deadline)
        {
            _stopping.store(true);
            _changed.notify_all();
            break;
        }
        pollfd entry{_listener, POLLIN, 0};
        // A timeout and an interrupted poll both go back to the loop test, so the stop flag and
        // the deadline are looked at about every 50 ms while no client arrives.
        if (::poll(&entry, 1, 50) <= 0)
        {
            continue;
        }
        const int socket = ::accept4(_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0)
        {
            continue;
        }
        // Only this thread raises _open and workers only lower it, so the limit cannot be
        // overshot. Refused sockets are closed before _connections is raised and do not show up in
        // connections().
        if (_open.load() >= _options.maxConnections)
        {
            ::close(socket);
            continue;
        }
        // Sends small pieces at once instead of letting the kernel gather them, so paced writes
        // reach the client one by one.
        const int yes = 1;
        ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
        // Limits one blocking receive or send to 10 seconds, so a peer that stops halfway through
        // a TLS record, or stops reading, cannot hold a worker for ever.
        timeval limit{10, 0};
        ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
        ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
        const int number = ++_connections;
        ++_open;
        {
            std::lock_guard<std::mutex> guard(openLock);
            // Registered before the worker exists, so its erase cannot run ahead of the insert.
            open.insert(socket);
        }
        std::lock_guard<std::mutex> lock(_mutex);
        _workers.emplace_back(
            [this, socket, number, &open, &openLock]
            {
                serve(socket, number);
                {
                    std::lock_guard<std::mutex> guard(openLock);
                    // Leaves the set before the close: once closed, the descriptor number may be
                    // reused, and the shutdown loop below must not hit an unrelated socket.
                    open.erase(socket);
                }
                ::close(socket);
                --_open;
            });
    }
    // Reads and writes blocked in the kernel end at once.
    {
        std::lock_guard<std::mutex> guard(openLock);
        for (int socket : open)
        {
            ::shutdown(socket, SHUT_RDWR);
        }
    }
    // The workers use `open`: they finish before this frame goes.
    std::vector<std::thread> workers;
    {
        // Workers lock _mutex while serving, so joining them with it held would deadlock.
        std::lock_guard<std::mutex> lock(_mutex);
        workers.swap(_workers);
    }
    for (std::thread& worker : workers)
    {
        worker.join();
    }
}

// Handles one connection until the client leaves, a request is malformed, respond asks for the end
// or the server stops. A failed handshake returns before any request is recorded, though the
// connection has been counted.
void LoopbackServer::serve(int socket, int number)
{
    SSL* ssl = nullptr;
    if (_tls != nullptr)
    {
        ssl = SSL_new(_tls);
        SSL_set_fd(ssl, socket);
    }
    ServerStream stream(socket, ssl, _stopping);
    if (!stream.handshake())
    {
        return;
    }
    // Lives across requests: bytes read past the end of one request are the start of the next, as
    // when a client pipelines.
    std::string buffer;
    char chunk[16 * 1024];
    while (!_stopping.load())
    {
        size_t end;
        while ((end = buffer.find("\r\n\r\n")) == std::string::npos)
        {
            // Tested before each read, so the buffer may pass the 64 KiB limit by up to one 16 KiB
            // chunk before an unfinished head is given up.
            if (buffer.size() > kMaxHead)
            {
                return;
            }
            const ssize_t got = stream.readSome(chunk, sizeof(chunk));
            if (got <= 0)
            {
                return;
            }
            buffer.append(chunk, static_cast<size_t>(got));
        }
        ServerRequest request;
        request.connection = number;
        const std::string head = buffer.substr(0, end);
        buffer.erase(0, end + 4);
        size_t lineEnd = head.find("\r\n");
        const std::string requestLine = head.substr(0, lineEnd);
        // For "GET /a?x=1 HTTP/1.1" the spaces are at 3 and 10, so the target is the 6 characters
        // "/a?x=1" and the path is "/a".
        const size_t firstSpace = requestLine.find(' ');
        const size_t secondSpace = requestLine.find(' ', firstSpace + 1);
        if (firstSpace == std::string::npos || secondSpace == std::string::npos)
        {
            return;
        }
        request.method = requestLine.substr(0, firstSpace);
        request.target = requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
        request.path = request.target.substr(0, request.target.find('?'));
        // lineEnd is the break before the next header line. It becomes npos on the last line,
        // since the head was cut before its final blank line, and it is npos from the start when
        // there are no headers.
        while (lineEnd != std::string::npos)
        {
            const size_t start = lineEnd + 2;
            lineEnd = head.find("\r\n", start);
            const std::string line =
                head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
            const size_t colon = line.find(':');
            if (colon == std::string::npos)
            {
                continue;
            }
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            // A repeated header overwrites the earlier value, so the last one counts. Only leading
            // spaces are removed from values.
            request.headers[lowercase(line.substr(0, colon))] = value;
        }
        // A request body is read and dropped.
        size_t bodyLength = 0;
        const std::string length = request.header("content-length");
        if (!length.empty())
        {
            bodyLength = static_cast<size_t>(std::strtoull(length.c_str(), nullptr, 10));
        }
        while (buffer.size() < bodyLength)
        {
            const ssize_t got = stream.readSome(chunk, sizeof(chunk));
            if (got <= 0)
            {
                return;
            }
            buffer.append(chunk, static_cast<size_t>(got));
        }
        buffer.erase(0, bodyLength);
        {
            std::lock_guard<std::mutex> lock(_mutex);
            // Recorded before the reply starts, so tests can see a request while it is still
            // delayed or held.
            _requests.push_back(request);
        }
        const int active = ++_active;
        int seen = _maxActive.load();
        // Raises the maximum without a lock. A failed exchange reloads `seen`: with active 3 and
        // seen 2, if another worker has just stored 4, seen becomes 4 and the loop ends without
        // lowering it.
        while (active > seen && !_maxActive.compare_exchange_weak(seen, active))
        {
        }
        const bool keepAlive = respond(stream, request);
        --_active;
        if (!keepAlive || lowercase(request.header("connection")) == "close")
        {
            return;
        }
    }
}

// Returns true only when the connection can carry another request; false makes serve close it.
bool LoopbackServer::respond(ServerStream& stream, const ServerRequest& request)
{
    ServerReply reply;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        const auto found = _routes.find(request.path);
        if (found != _routes.end())
        {
            // Copied under the lock, so no mutex is held during slow network writes and route()
            // can replace the entry meanwhile.
            reply = found->second;
        }
        else
        {
            reply.status = 404;
            reply.body = "not found";
        }
    }
    if (reply.delay > 0 && !pause(reply.delay))
    {
        return false;
    }
    if (!reply.basicAuth.empty() && request.header("authorization") != "Basic " + base64(reply.basicAuth))
    {
        const std::string body = "unauthorized";
        // The connection stays open after the 401, so the client can repeat the request with
        // credentials on it.
        return stream.writeAll("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"kite\"\r\n"
                               "Content-Length: " +
                               std::to_string(body.size()) + "\r\n\r\n" + body);
    }
    const int64_t total = reply.size >= 0 ? reply.size : static_cast<int64_t>(reply.body.size());
    int64_t start = 0;
    int status = reply.status;
    const std::string range = request.header("range");
    // Only open-ended ranges on a 200 reply are considered; "bytes=5-9" gets the full body. The
    // compare fails on an empty string, so back() is not called on one.
    if (reply.ranges && status == 200 && range.compare(0, 6, "bytes=") == 0 && range.back() == '-')
    {
        const int64_t from = std::strtoll(range.c_str() + 6, nullptr, 10);
        const std::string ifRange = request.header("if-range");
        // With a total of 100, "bytes=40-" gives status 206, start 40, length 60 and "bytes
        // 40-99/100". A start of 0, a start at or past the end, or an If-Range that differs from
        // the ETag falls back to the whole body with status 200.
        if (from > 0 && from < total && (ifRange.empty() || ifRange == reply.etag))
        {
            start = from;
            status = 206;
        }
    }
    const int64_t length = total - start;
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) + "\r\n";
    head += reply.chunked ? "Transfer-Encoding: chunked\r\n"
                          : "Content-Length: " + std::to_string(length) + "\r\n";
    if (status == 206)
    {
        head += "Content-Range: bytes " + std::to_string(start) + "-" + std::to_string(total - 1) + "/" +
                std::to_string(total) + "\r\n";
    }
    if (!reply.etag.empty())
    {
        head += "ETag: " + reply.etag + "\r\n";
    }
    if (reply.ranges)
    {
        head += "Accept-Ranges: bytes\r\n";
    }
    for (const auto& [name, value] : reply.headers)
    {
        head += name + ": " + value + "\r\n";
    }
    head += "\r\n";
    if (!stream.writeAll(head))
    {
        return false;
    }
    if (request.method == "HEAD")
    {
        return true;
    }
    const std::string& block = patternBlock();
    int64_t sent = 0;
    bool held = false;
    // stallAfter, dropAfter and holdAfter count bytes of this response, not positions in the
    // resource: with start 40, dropAfter 10 cuts after byte 49. They are tested before the end of
    // the body, so a point equal to the length still fires, and 0 fires right after the head. The
    // default -1 never matches.
    while (true)
    {
        if (sent == reply.stallAfter)
        {
            pause(-1);
            return false;
        }
        if (sent == reply.dropAfter)
        {
            stream.cut();
            return false;
        }
        if (sent == reply.holdAfter && !held)
        {
            held = true;
            std::unique_lock<std::mutex> lock(_mutex);
            ++_held;
            _changed.notify_all();
            // Waiting gives up _mutex, so other requests proceed. Each counted release lets one
            // request through; under releaseAll the count is left alone.
            _changed.wait(lock, [this] { return _stopping.load() || _releaseAll || _releases > 0; });
            if (!_releaseAll && _releases > 0)
            {
                --_releases;
            }
            --_held;
            if (_stopping.load())
            {
                return false;
            }
        }
        if (sent >= length)
        {
            break;
        }
        int64_t piece = std::min<int64_t>(static_cast<int64_t>(std::min<size_t>(reply.writeSize, 1 << 20)),
                                          length - sent);
        // Shortens the piece so that `sent` lands exactly on the next point, as the tests above
        // use equality. With writeSize 65536 and dropAfter 100000, the pieces are 65536 and 34464
        // bytes, then the cut comes.
        for (const int64_t stop : {reply.stallAfter, reply.dropAfter, held ? int64_t(-1) : reply.holdAfter})
        {
            if (stop > sent)
            {
                piece = std::min(piece, stop - sent);
            }
        }
        const int64_t offset = start + sent;
        const char* bytes;
        if (reply.size >= 0)
        {
            // The block extends 1 MiB past the period and a piece is at most 1 MiB, so the slice
            // stays inside it wherever it starts.
            bytes = block.data() + offset % kPatternPeriod;
        }
        else
        {
            bytes = reply.body.data() + offset;
        }
        if (reply.chunked)
        {
            char size[32];
            // Chunk sizes are written in hexadecimal, without the line ends: 65536 bytes are
            // announced as "10000".
            std::snprintf(size, sizeof(size), "%llx\r\n", static_cast<unsigned long long>(piece));
            if (!stream.writeAll(size))
            {
                return false;
            }
        }
        if (!stream.writeAll(bytes, static_cast<size_t>(piece)) ||
            (reply.chunked && !stream.writeAll("\r\n")))
        {
            return false;
        }
        sent += piece;
        // No pause follows the last piece, so the reply ends as soon as its bytes are out.
        if (reply.writeInterval > 0 && sent < length && !pause(reply.writeInterval))
        {
            return false;
        }
    }
    // The zero-size chunk tells the client that the body is complete; without it the client would
    // keep waiting. Otherwise Content-Length has already marked the end.
    return !reply.chunked || stream.writeAll("0\r\n\r\n");
}

std::string LoopbackServer::pattern(int64_t offset, int64_t size)
{
    std::string out;
    out.reserve(static_cast<size_t>(size));
    const std::string& block = patternBlock();
    while (size > 0)
    {
        const int64_t at = offset % kPatternPeriod;
        // Stops at the end of the period and wraps to the start, so any size works. Offset 1000000
        // with size 10 takes 3 bytes from there and then 7 from position 0.
        const int64_t piece = std::min(size, kPatternPeriod - at);
        out.append(block.data() + at, static_cast<size_t>(piece));
        offset += piece;
        size -= piece;
    }
    return out;
}
} // namespace kite::test
