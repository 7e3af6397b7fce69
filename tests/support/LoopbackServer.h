// An HTTP and HTTPS server on 127.0.0.1 for network tests and benchmarks: scripted replies per path, counted
// connections and requests, bounded threads, and a lifetime after which it stops by itself.
#pragma once

#include "tests/support/TestCertificates.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct ssl_ctx_st;

namespace kite::test
{
struct ServerReply
{
    int status = 200;
    // The body, unless `size` is set.
    std::string body{};
    // A generated body of this many bytes (LoopbackServer::pattern).
    int64_t size = -1;
    std::vector<std::pair<std::string, std::string>> headers{};
    bool chunked = false;
    // Bytes per write (per chunk when chunked).
    size_t writeSize = 64 * 1024;
    // Seconds between writes: a slow, steady sender.
    double writeInterval = 0;
    // Seconds before the status line.
    double delay = 0;
    // Body bytes sent before the server goes silent (until it stops).
    int64_t stallAfter = -1;
    // Body bytes sent before the connection is cut.
    int64_t dropAfter = -1;
    // Body bytes sent before the request waits for release().
    int64_t holdAfter = -1;
    // Sent as ETag; a Range request with an If-Range is honoured only when it matches.
    std::string etag{};
    // Honours "Range: bytes=N-".
    bool ranges = false;
    // "user:password": a 401 with a Basic challenge unless the request carries them.
    std::string basicAuth{};
};

struct ServerRequest
{
    std::string method;
    std::string target;                         // path and query, as sent
    std::string path;                           // without the query
    std::map<std::string, std::string> headers; // names in lower case
    int connection = 0;                         // which accepted connection carried it (1, 2, ...)

    std::string header(const std::string& lowerCaseName) const;
};

class LoopbackServer
{
public:
    enum class Scheme
    {
        Http,
        Https,
    };
    struct Options
    {
        Scheme scheme = Scheme::Http;
        TestCertificates::Leaf leaf = TestCertificates::Leaf::Good;
        // Seconds after which the server stops by itself.
        double lifetime = 60;
        // Connections served at once; more are closed on arrival.
        int maxConnections = 64;
    };

    LoopbackServer();
    explicit LoopbackServer(const Options& options);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // Any path without a route gets a 404.
    void route(const std::string& path, ServerReply reply);
    // "http://127.0.0.1:port" (or https) followed by the path and query.
    std::string url(const std::string& pathAndQuery) const;
    int port() const { return _port; }

    int connections() const { return _connections.load(); }
    std::vector<ServerRequest> requests() const;
    int requestCount(const std::string& path) const;
    // Requests being answered right now, and the most there ever were at once.
    int activeRequests() const { return _active.load(); }
    int maxActiveRequests() const { return _maxActive.load(); }
    // Requests waiting at their holdAfter point; release() lets one (or all) go on.
    int heldRequests() const;
    void releaseOne();
    void releaseAll();

    // Closes everything; waiting requests end at once.
    void stop();

    // The bytes of a generated body, from `offset` on.
    static std::string pattern(int64_t offset, int64_t size);

private:
    void acceptLoop();
    void serve(int socket, int number);
    bool respond(class ServerStream& stream, const ServerRequest& request);
    // Waits up to `seconds` (or until stop); false when the server is stopping.
    bool pause(double seconds);

    Options _options;
    int _listener = -1;
    int _port = 0;
    ssl_ctx_st* _tls = nullptr;
    std::thread _acceptor;
    std::atomic<bool> _stopping{false};
    std::atomic<int> _connections{0};
    std::atomic<int> _open{0};
    std::atomic<int> _active{0};
    std::atomic<int> _maxActive{0};

    mutable std::mutex _mutex;
    std::condition_variable _changed;
    std::map<std::string, ServerReply> _routes;
    std::vector<ServerRequest> _requests;
    std::vector<std::thread> _workers;
    int _held = 0;
    int _releases = 0;
    bool _releaseAll = false;
};
} // namespace kite::test
