// URL connections: one request on a libcurl handle, driven as a source of the run loop it was scheduled on;
// every delegate call happens on that loop's thread.
#pragma once

#include "oskit/foundation/NSError.h"
#include "oskit/foundation/NSRunLoop.h"
#include "oskit/foundation/NSURLAuthenticationChallenge.h"
#include "oskit/foundation/NSURLRequest.h"
#include "oskit/foundation/NSURLResponse.h"

#include <memory>
#include <string>

namespace oskit
{
class NSURLConnection;

// The connection's delegate (the connection and data delegate protocols). Every method is optional.
class NSURLConnectionDelegate
{
public:
    virtual ~NSURLConnectionDelegate() = default;

    virtual void connectionDidReceiveResponse(NSURLConnection& connection,
                                              const std::shared_ptr<NSURLResponse>& response);
    virtual void connectionDidReceiveData(NSURLConnection& connection, const NSData& data);
    virtual void connectionDidFailWithError(NSURLConnection& connection,
                                            const std::shared_ptr<NSError>& error);
    virtual void connectionDidFinishLoading(NSURLConnection& connection);

    // Whether connectionWillSendRequestForAuthenticationChallenge is implemented; without it challenges
    // get default handling.
    virtual bool respondsToAuthenticationChallenges() const { return false; }
    // Answer through the challenge's sender. A server-trust challenge comes in the middle of the TLS
    // handshake and must be answered before returning (one left unanswered is cancelled); a password
    // challenge may be answered later, from any thread.
    virtual void connectionWillSendRequestForAuthenticationChallenge(
        NSURLConnection& connection, const std::shared_ptr<NSURLAuthenticationChallenge>& challenge);
};

class NSURLConnection : public NSRunLoopSource, public std::enable_shared_from_this<NSURLConnection>
{
public:
    // The delegate is held until the connection finishes, fails or is cancelled. Started at once, the
    // connection is scheduled on the current run loop in the default mode.
    static std::shared_ptr<NSURLConnection>
    connectionWithRequest(const NSURLRequest& request, std::shared_ptr<NSURLConnectionDelegate> delegate,
                          bool startImmediately);
    ~NSURLConnection() override;

    // On the run loop's own thread, before start.
    void scheduleInRunLoop(NSRunLoop* runLoop, const std::string& mode);
    void unscheduleFromRunLoop(NSRunLoop* runLoop, const std::string& mode);
    // Scheduled nowhere yet, the connection goes on the current run loop in the default mode. It keeps
    // itself alive until it ends.
    void start();
    // No delegate call follows.
    void cancel();

    const NSURLRequest& originalRequest() const;
    const NSURLRequest& currentRequest() const;

    double nextFireDate() const override;
    void perform() override;

    struct Impl;

private:
    NSURLConnection(const NSURLRequest& request, std::shared_ptr<NSURLConnectionDelegate> delegate);
    std::unique_ptr<Impl> _impl;
};
} // namespace oskit
