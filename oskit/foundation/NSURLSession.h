// URL sessions over libcurl: one multi handle on one worker thread per session, every delegate call on the
// delegate queue; download tasks stream into a private temporary file.
#pragma once

#include "oskit/foundation/NSError.h"
#include "oskit/foundation/NSURLAuthenticationChallenge.h"
#include "oskit/foundation/NSURLRequest.h"
#include "oskit/foundation/NSURLResponse.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace oskit
{
class NSOperationQueue;
class NSURLSession;
class NSURLSessionCore;
class NSURLSessionTask;
struct SessionTransfer;
class NSURLSessionDataTask;
class NSURLSessionDownloadTask;

// An expected size the server did not give.
constexpr int64_t NSURLSessionTransferSizeUnknown = -1;

struct NSURLSessionConfiguration
{
    static NSURLSessionConfiguration defaultSessionConfiguration() { return NSURLSessionConfiguration(); }

    // Connections opened to one host at the same time; further requests wait for one to be free.
    int HTTPMaximumConnectionsPerHost = 6;
    // Added to every request that does not set the field itself.
    NSHTTPHeaderFields HTTPAdditionalHeaders;
    // The idle timeout of a task made from resume data (a task made from a request keeps the request's).
    double timeoutIntervalForRequest = NSURLRequest::kDefaultTimeoutInterval;
};

// The session's delegate: the session, task, data and download delegate protocols in one interface.
// Every method is optional; all run on the delegate queue.
class NSURLSessionDelegate
{
public:
    using ChallengeCompletion =
        std::function<void(NSURLSessionAuthChallengeDisposition, std::shared_ptr<NSURLCredential>)>;

    virtual ~NSURLSessionDelegate() = default;

    virtual void didBecomeInvalidWithError(NSURLSession& session, const std::shared_ptr<NSError>& error);
    // Whether didReceiveChallenge is implemented. Without it a challenge gets default handling and the
    // delegate is not asked.
    virtual bool respondsToChallenges() const { return false; }
    // A server-trust challenge; the completion may be called later, from any thread, but the handshake
    // waits for it (at most the request's timeout).
    virtual void didReceiveChallenge(NSURLSession& session, NSURLSessionTask& task,
                                     const std::shared_ptr<NSURLAuthenticationChallenge>& challenge,
                                     ChallengeCompletion completion);
    virtual void didCompleteWithError(NSURLSession& session, NSURLSessionTask& task,
                                      const std::shared_ptr<NSError>& error);
    virtual void didReceiveResponse(NSURLSession& session, NSURLSessionDataTask& task,
                                    const std::shared_ptr<NSURLResponse>& response);
    virtual void didReceiveData(NSURLSession& session, NSURLSessionDataTask& task, const NSData& data);
    virtual void didWriteData(NSURLSession& session, NSURLSessionDownloadTask& task, int64_t bytesWritten,
                              int64_t totalBytesWritten, int64_t totalBytesExpectedToWrite);
    virtual void didResumeAtOffset(NSURLSession& session, NSURLSessionDownloadTask& task, int64_t fileOffset,
                                   int64_t expectedTotalBytes);
    // The file is removed when this returns: move or copy it away here.
    virtual void didFinishDownloadingToURL(NSURLSession& session, NSURLSessionDownloadTask& task,
                                           const std::optional<NSURL>& location);
};

// Tasks are used on the main thread (the delegate queue's).
class NSURLSessionTask : public std::enable_shared_from_this<NSURLSessionTask>
{
public:
    enum class State
    {
        Running = 0,
        Suspended = 1,
        Canceling = 2,
        Completed = 3,
    };

    virtual ~NSURLSessionTask() = default;
    NSURLSessionTask(const NSURLSessionTask&) = delete;
    NSURLSessionTask& operator=(const NSURLSessionTask&) = delete;

    uint64_t taskIdentifier() const { return _identifier; }
    const NSURLRequest& originalRequest() const { return _request; }
    const NSURLRequest& currentRequest() const { return _request; }
    // Set when the final response has been delivered.
    const std::shared_ptr<NSURLResponse>& response() const { return _response; }
    int64_t countOfBytesReceived() const { return _received; }
    int64_t countOfBytesExpectedToReceive() const { return _expected; }
    State state() const { return _state; }
    const std::shared_ptr<NSError>& error() const { return _error; }

    // Starts a new task; a task is started once.
    void resume();
    // The task completes with NSURLErrorCancelled unless it has already finished.
    void cancel();

protected:
    NSURLSessionTask(const std::shared_ptr<NSURLSessionCore>& core, uint64_t identifier, NSURLRequest request,
                     bool download);

private:
    friend class NSURLSession;
    friend class NSURLSessionCore;
    friend class NSURLSessionDownloadTask;
    friend struct SessionTransfer;

    struct ResumePoint
    {
        std::string fileName;
        int64_t offset = 0;
        std::string validator;
    };

    std::weak_ptr<NSURLSessionCore> _core;
    uint64_t _identifier;
    NSURLRequest _request;
    bool _download;
    State _state = State::Suspended;
    std::shared_ptr<NSURLResponse> _response;
    int64_t _received = 0;
    int64_t _expected = NSURLSessionTransferSizeUnknown;
    std::shared_ptr<NSError> _error;
    std::optional<ResumePoint> _resume;
    std::atomic<bool> _cancelRequested{false};
};

class NSURLSessionDataTask : public NSURLSessionTask
{
private:
    friend class NSURLSession;
    friend class NSURLSessionCore;
    using NSURLSessionTask::NSURLSessionTask;
};

class NSURLSessionDownloadTask : public NSURLSessionTask
{
public:
    // Stops the transfer and hands over resume data (oskit's own blob) for downloadTaskWithResumeData, or
    // empty data when the download cannot be resumed (no bytes yet, or the server gave no entity tag or
    // date to check the resource against). The handler runs on the delegate queue, before the task's
    // completion, even when the session is invalidated meanwhile; when the session is destroyed first, it
    // runs before the session's destructor returns.
    void cancelByProducingResumeData(std::function<void(const NSData&)> completionHandler);

private:
    friend class NSURLSession;
    friend class NSURLSessionCore;
    using NSURLSessionTask::NSURLSessionTask;
};

class NSURLSession : public std::enable_shared_from_this<NSURLSession>
{
public:
    // The delegate is held until the session becomes invalid. A null queue means the main queue.
    static std::shared_ptr<NSURLSession>
    sessionWithConfiguration(const NSURLSessionConfiguration& configuration,
                             std::shared_ptr<NSURLSessionDelegate> delegate, NSOperationQueue* delegateQueue);
    // Stops the worker: transfers still running end without further delegate calls.
    ~NSURLSession();
    NSURLSession(const NSURLSession&) = delete;
    NSURLSession& operator=(const NSURLSession&) = delete;

    // Tasks start suspended; null once the session is invalidated.
    std::shared_ptr<NSURLSessionDataTask> dataTaskWithRequest(const NSURLRequest& request);
    std::shared_ptr<NSURLSessionDownloadTask> downloadTaskWithRequest(const NSURLRequest& request);
    // Null unless the data is resume data this system produced (size-limited, well-formed, for an http or
    // https URL, its partial file still there and touched within kPartialFileLifetime). The task waits
    // as long as the configuration's timeoutIntervalForRequest says, whatever the data holds.
    std::shared_ptr<NSURLSessionDownloadTask> downloadTaskWithResumeData(const NSData& resumeData);

    // Cancels every running task (each completes with NSURLErrorCancelled), then tells the delegate the
    // session became invalid and lets it go.
    void invalidateAndCancel();

    const NSURLSessionConfiguration& configuration() const;

    // The largest resume data downloadTaskWithResumeData reads.
    static constexpr size_t kMaxResumeDataSize = 64 * 1024;
    // A download interrupted and not resumed within this many seconds starts over: resume data naming an
    // older partial file is refused, and a session sweeps such files away when it starts.
    static constexpr long kPartialFileLifetime = 24 * 60 * 60;

private:
    NSURLSession() = default;
    std::shared_ptr<NSURLSessionCore> _core;
};
} // namespace oskit
