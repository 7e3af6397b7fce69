// URL sessions: tasks and delegate calls on the main thread, a worker that owns the curl multi handle; the
// two meet only through a command queue and blocks posted to the delegate queue.
#include "oskit/foundation/NSURLSession.h"

#include "oskit/foundation/CurlTransfer.h"
#include "oskit/foundation/FileSystem.h"
#include "oskit/foundation/HostClock.h"
#include "oskit/foundation/NSFileManager.h"
#include "oskit/foundation/NSLog.h"
#include "oskit/foundation/NSOperationQueue.h"
#include "oskit/foundation/NSPropertyListSerialization.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace oskit
{
// Runs network tasks for a session on one worker thread and reports their progress to a delegate
// on its operation queue. A task's resume or cancel becomes a command; the worker drains commands,
// drives every transfer through a single curl multi handle and posts blocks that update the task
// and call the delegate. Downloads go to partial files in a cache folder, and a cancelled one can
// be described by a small property list from which a later task goes on. The worker must start
// only after the core knows its session, and must be joined before pending resume handlers are
// delivered.
void NSURLSessionDelegate::didBecomeInvalidWithError(NSURLSession&, const std::shared_ptr<NSError>&) {}
void NSURLSessionDelegate::didReceiveChallenge(NSURLSession&, NSURLSessionTask&,
                                               const std::shared_ptr<NSURLAuthenticationChallenge>&,
                                               ChallengeCompletion completion)
{
    // The completion has to be called even by a delegate that does not care: the worker thread is
    // blocked in transferServerTrustChallenge until an answer, a cancel, the shutdown or the
    // request's timeout ends the wait.
    completion(NSURLSessionAuthChallengeDisposition::PerformDefaultHandling, nullptr);
}
void NSURLSessionDelegate::didCompleteWithError(NSURLSession&, NSURLSessionTask&,
                                                const std::shared_ptr<NSError>&)
{
}
void NSURLSessionDelegate::didReceiveResponse(NSURLSession&, NSURLSessionDataTask&,
                                              const std::shared_ptr<NSURLResponse>&)
{
}
void NSURLSessionDelegate::didReceiveData(NSURLSession&, NSURLSessionDataTask&, const NSData&) {}
void NSURLSessionDelegate::didWriteData(NSURLSession&, NSURLSessionDownloadTask&, int64_t, int64_t, int64_t)
{
}
void NSURLSessionDelegate::didResumeAtOffset(NSURLSession&, NSURLSessionDownloadTask&, int64_t, int64_t) {}
void NSURLSessionDelegate::didFinishDownloadingToURL(NSURLSession&, NSURLSessionDownloadTask&,
                                                     const std::optional<NSURL>&)
{
}

namespace
{
const std::string kResumeVersionKey = "oskit.resume.version";
const std::string kResumeURLKey = "url";
const std::string kResumeFileKey = "file";
const std::string kResumeOffsetKey = "offset";
const std::string kResumeValidatorKey = "validator";
// downloadTaskWithResumeData refuses any other version, so raising this number makes all resume
// data already handed out unusable.
constexpr long long kResumeVersion = 1;
constexpr size_t kMaxValidatorLength = 1024;
const std::string kPartialPrefix = "download-";
const std::string kPartialSuffix = ".part";
constexpr size_t kPartialRandomLength = 16;
// A session's start looks at no more entries of the partial-file folder than this.
constexpr size_t kMaxSweptEntries = 65536;

// Partial files are named by the session, so resume data can name nothing else (no "/", no "..").
bool isPartialFileName(const std::string& name)
{
    // The total length is tested first, 9 + 16 + 5 = 30 characters, so the subtraction and the
    // substr below stay inside the string. "download-0123456789abcdef.part" passes; upper-case
    // digits do not, because newPartialFileName never writes them.
    if (name.size() != kPartialPrefix.size() + kPartialRandomLength + kPartialSuffix.size() ||
        name.compare(0, kPartialPrefix.size(), kPartialPrefix) != 0 ||
        name.compare(name.size() - kPartialSuffix.size(), kPartialSuffix.size(), kPartialSuffix) != 0)
    {
        return false;
    }
    const std::string random = name.substr(kPartialPrefix.size(), kPartialRandomLength);
    return random.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// A validator goes back to the server in an If-Range field: an entity tag or a date, visible characters
// and spaces only, so it can never end the field or start another.
bool isValidator(const std::string& text)
{
    if (text.empty() || text.size() > kMaxValidatorLength)
    {
        return false;
    }
    return std::all_of(text.begin(), text.end(),
                       [](char c)
                       {
                           // Without the cast, bytes from 0x80 up would be negative where char is
                           // signed and fail the first test. A carriage return or line feed is
                           // below 0x20 and is refused; a tab is the one control character let
                           // through.
                           const auto byte = static_cast<unsigned char>(c);
                           return (byte >= 0x20 && byte != 0x7f) || byte == '\t';
                       });
}

// A partial file nobody wrote for a day belongs to a download that will start over.
bool isStalePartialFile(const struct stat& info)
{
    // The sweep and downloadTaskWithResumeData share this test, so a file the sweep would delete
    // is also one no task can resume from. A file exactly at the lifetime still counts as fresh,
    // and so does one dated in the future.
    return info.st_mtime < ::time(nullptr) - NSURLSession::kPartialFileLifetime;
}

std::string newPartialFileName()
{
    // The generator is seeded once per thread and needs no lock. Each digit takes the low four
    // bits of one draw, so the 16 digits carry 64 random bits.
    thread_local std::mt19937_64 generator{std::random_device{}()};
    static const char* const kHex = "0123456789abcdef";
    std::string name = kPartialPrefix;
    for (size_t i = 0; i < kPartialRandomLength; ++i)
    {
        name.push_back(kHex[generator() & 15]);
    }
    return name + kPartialSuffix;
}

// Resume data for going on with `request` from `offset` bytes of the partial file; empty when it would
// not fit.
NSData resumeBlob(const NSURLRequest& request, const std::string& fileName, int64_t offset,
                  const std::string& validator)
{
    // The request must have a URL, since it is dereferenced here; resumeData checks for one, and a
    // task made from resume data got its URL from a parsed one. Only the URL is kept of the
    // request, not its header fields or timeout. downloadTaskWithResumeData reads the same five
    // keys, so the two must change together.
    NSDictionary blob{
        {kResumeVersionKey, NSObject(NSNumber::numberWithLongLong(kResumeVersion))},
        {kResumeURLKey, NSObject(request.URL()->absoluteString())},
        {kResumeFileKey, NSObject(fileName)},
        {kResumeOffsetKey, NSObject(NSNumber::numberWithLongLong(offset))},
        {kResumeValidatorKey, NSObject(validator)},
    };
    const std::optional<std::string> text = NSPropertyListSerialization::dataWithPropertyList(NSObject(blob));
    // The reader refuses anything above the same limit, so larger data would be useless to the
    // program. The caller sees empty data and treats the download as not resumable.
    if (!text || text->size() > NSURLSession::kMaxResumeDataSize)
    {
        return NSData();
    }
    return NSData(text->begin(), text->end());
}

std::shared_ptr<NSError> cancelledError(const NSData& resumeData = NSData())
{
    // The user info stays empty without resume data, so a delegate can tell from the presence of
    // the key whether the download can go on.
    NSDictionary info;
    if (!resumeData.empty())
    {
        info[NSURLSessionDownloadTaskResumeData] = NSObject(resumeData);
    }
    return NSError::errorWithDomain(NSURLErrorDomain, NSURLErrorCancelled, std::move(info));
}

// The first byte position of a 206's Content-Range ("bytes 100-199/200"); -1 when there is none.
int64_t contentRangeStart(const NSHTTPURLResponse& response)
{
    const std::string range = response.valueForHTTPHeaderField("Content-Range");
    if (range.compare(0, 6, "bytes ") != 0)
    {
        return -1;
    }
    const size_t dash = range.find('-', 6);
    const std::string first = range.substr(6, dash == std::string::npos ? std::string::npos : dash - 6);
    // Eighteen digits reach at most 999999999999999999, which fits in 64 bits, so stoll can
    // neither overflow nor throw.
    if (first.empty() || first.size() > 18 || first.find_first_not_of("0123456789") != std::string::npos)
    {
        return -1;
    }
    return std::stoll(first);
}
} // namespace

// The handler of one cancelByProducingResumeData and the data the worker made for it. It runs on the
// delegate queue as usual, or at the session's end when the queue has not got to it, so a program that
// ends its session and then exits still has its resume data.
struct ResumeHandoff
{
    explicit ResumeHandoff(std::function<void(const NSData&)> handler) : handler(std::move(handler)) {}

    // Worker, before it posts the delivery.
    void setData(NSData produced)
    {
        std::lock_guard<std::mutex> lock(mutex);
        data = std::move(produced);
    }

    void deliver()
    {
        // The data is copied under the lock and the handler runs outside it, so a slow handler
        // holds nothing. If the worker never called setData, because the transfer had already
        // ended, the handler gets empty data.
        NSData copy;
        {
            std::lock_guard<std::mutex> lock(mutex);
            copy = data;
        }
        handler(copy);
    }

    std::function<void(const NSData&)> handler;
    std::mutex mutex;
    NSData data;
};

// One transfer on the worker. The worker owns it; delivery blocks hold it too, and the fields under
// "delivery" are shared with them through the core's delivery mutex.
struct SessionTransfer : public CurlTransferClient, public std::enable_shared_from_this<SessionTransfer>
{
    // A plain pointer, which does not keep the core alive. Blocks that outlast the worker
    // therefore capture core->shared_from_this() next to the transfer.
    NSURLSessionCore* core = nullptr;
    std::shared_ptr<NSURLSessionTask> task;
    std::unique_ptr<CurlTransfer> curl;
    bool download = false;
    bool fromResumeData = false;
    bool triedURLCredentials = false;

    // Worker only: the partial file of a download task.
    int fd = -1;
    std::string fileName;
    // Empty for data tasks and when the file could not be created. The clean-up code tests this
    // before it unlinks.
    std::string path;
    int64_t resumeOffset = 0;
    // resumeValidator comes from the resume data and goes out with the range request; validator
    // comes from the newest response and goes into the next resume data. They differ when the
    // resource has changed in between.
    std::string resumeValidator;
    std::string validator;
    long status = 0;

    // Delivery (under the core's delivery mutex).
    NSData pendingData;
    bool dataPosted = false;
    int64_t written = 0;
    bool progressPosted = false;
    int64_t expected = NSURLSessionTransferSizeUnknown;

    // Main thread only: bytes already reported to didWriteData.
    int64_t reported = 0;

    void transferDidReceiveResponse(CurlTransfer& transfer,
                                    const std::shared_ptr<NSHTTPURLResponse>& response) override;
    bool transferDidReceiveData(CurlTransfer& transfer, const uint8_t* bytes, size_t size) override;
    NSURLChallengeAnswer
    transferServerTrustChallenge(CurlTransfer& transfer,
                                 const std::shared_ptr<NSURLProtectionSpace>& space) override;
};

// The state both threads work on. Tasks hold it weakly, while the session and every posted block
// hold it strongly, so it can outlive its session until the queue has run dry. None of its four
// mutexes is held while a handler or the delegate runs, and no code here takes a second one while
// holding another; keep it so, as callbacks may call straight back into the session.
class NSURLSessionCore : public std::enable_shared_from_this<NSURLSessionCore>
{
public:
    struct Command
    {
        enum class Kind
        {
            Start,
            Cancel,
            CancelWithResume,
            Invalidate,
        };
        Kind kind;
        std::shared_ptr<NSURLSessionTask> task;
        std::shared_ptr<ResumeHandoff> resume;
    };

    NSURLSessionCore(const NSURLSessionConfiguration& configuration,
                     std::shared_ptr<NSURLSessionDelegate> delegate, NSOperationQueue* queue)
        : configuration(configuration), delegate(std::move(delegate)), queue(queue)
    {
        // Asked once at creation, so the worker can later test a plain flag without touching the
        // delegate. It reads this->delegate because the parameter of the same name has been moved
        // from.
        respondsToChallenges = this->delegate && this->delegate->respondsToChallenges();
        const auto caches = NSSearchPathForDirectoriesInDomains(NSSearchPathDirectory::NSCachesDirectory,
                                                                NSUserDomainMask, true);
        folder = (caches.empty() ? std::string("/tmp") : caches.front()) + "/oskit-downloads";
        _multi = curl_multi_init();
        // curl takes 0 to mean no limit, so a configured value of zero or less is raised to one
        // connection per host.
        curl_multi_setopt(_multi, CURLMOPT_MAX_HOST_CONNECTIONS,
                          static_cast<long>(std::max(1, configuration.HTTPMaximumConnectionsPerHost)));
    }

    ~NSURLSessionCore()
    {
        shutdown();
        curl_multi_cleanup(_multi);
    }

    void startWorker()
    {
        // Not done in the constructor because the worker uses shared_from_this(), which works only
        // once a shared_ptr owns the core.
        _worker = std::thread([this] { run(); });
    }

    // Main thread: stops and joins the worker; running transfers end without callbacks.
    void shutdown()
    {
        // The flag is set before the two wake-ups, so whichever wait the worker is in, the curl
        // poll or a trust challenge, it sees the flag when it wakes. A second call, as from the
        // destructor after the session's own, finds no thread left to join.
        _shutdown.store(true);
        curl_multi_wakeup(_multi);
        notifyChallengeWaiters();
        if (_worker.joinable() && _worker.get_id() != std::this_thread::get_id())
        {
            _worker.join();
        }
    }

    void enqueue(Command command)
    {
        {
            std::lock_guard<std::mutex> lock(_commandMutex);
            _commands.push_back(std::move(command));
        }
        // curl allows this call from another thread, and a wake-up sent while nobody is polling
        // makes the next poll return at once. A command queued just before the worker goes to
        // sleep is therefore not left waiting.
        curl_multi_wakeup(_multi);
    }

    void post(std::function<void()> block) { queue->addOperationWithBlock(std::move(block)); }

    // Main thread. A handoff is kept until delivered, and whoever takes it out delivers it: it runs once,
    // and a handler that ends the session does not find itself still pending.
    std::shared_ptr<ResumeHandoff> holdResumeHandler(std::function<void(const NSData&)> handler)
    {
        auto handoff = std::make_shared<ResumeHandoff>(std::move(handler));
        std::lock_guard<std::mutex> lock(_handoffMutex);
        _handoffs.push_back(handoff);
        return handoff;
    }

    // Delegate queue.
    void deliverResume(const std::shared_ptr<ResumeHandoff>& handoff)
    {
        {
            std::lock_guard<std::mutex> lock(_handoffMutex);
            const auto found = std::find(_handoffs.begin(), _handoffs.end(), handoff);
            if (found == _handoffs.end())
            {
                return; // the session's end delivered it
            }
            // Taken off the list before the handler runs. If the handler drops the last reference
            // to the session, the destructor's deliverPendingResumeData no longer finds this
            // handoff and cannot run it a second time.
            _handoffs.erase(found);
        }
        handoff->deliver();
    }

    // Main thread, after shutdown: the worker has handed every handoff its data by then.
    void deliverPendingResumeData()
    {
        std::vector<std::shared_ptr<ResumeHandoff>> pending;
        {
            std::lock_guard<std::mutex> lock(_handoffMutex);
            // The list is emptied before the first handler runs. The blocks still waiting in the
            // queue then find nothing in deliverResume and return, so each handler runs once.
            pending.swap(_handoffs);
        }
        for (const auto& handoff : pending)
        {
            handoff->deliver();
        }
    }

    void notifyChallengeWaiters()
    {
        {
            // The shutdown and cancel flags are set without this mutex. Taking it here before
            // notifying means a waiter has either not yet tested its condition or is already
            // asleep; without it the signal could fall between the two and be lost.
            std::lock_guard<std::mutex> lock(_challengeMutex);
            ++_challengeGeneration;
        }
        _challengeChanged.notify_all();
    }

    // Main thread: the session and its delegate when both are still there.
    bool target(std::shared_ptr<NSURLSession>& session, std::shared_ptr<NSURLSessionDelegate>& target)
    {
        // The caller gets strong references, which keep both objects alive through the callback
        // even if the delegate drops the session there. Once the session's destructor has begun,
        // the lock fails and no delegate call is made.
        session = this->session.lock();
        target = delegate;
        return session && target;
    }

    // Main thread.
    void complete(const std::shared_ptr<NSURLSessionTask>& task, std::shared_ptr<NSError> error)
    {
        // The first completion wins, so a task reports didCompleteWithError at most once. The
        // state changes before the delegate is called, so a cancel() made inside the callback does
        // nothing.
        if (task->_state == NSURLSessionTask::State::Completed)
        {
            return;
        }
        task->_state = NSURLSessionTask::State::Completed;
        task->_error = error;
        std::shared_ptr<NSURLSession> s;
        std::shared_ptr<NSURLSessionDelegate> d;
        if (target(s, d))
        {
            d->didCompleteWithError(*s, *task, error);
        }
    }

    void deliverData(const std::shared_ptr<SessionTransfer>& transfer)
    {
        NSData bytes;
        {
            std::lock_guard<std::mutex> lock(_deliveryMutex);
            // Taking the bytes and clearing the flag under one lock is what makes the coalescing
            // work: data arriving before it goes out with this block, data arriving after it posts
            // a new one. finish calls this too, as a last flush, and usually finds nothing left.
            bytes.swap(transfer->pendingData);
            transfer->dataPosted = false;
        }
        if (bytes.empty() || transfer->task->_state == NSURLSessionTask::State::Completed)
        {
            return;
        }
        transfer->task->_received += static_cast<int64_t>(bytes.size());
        std::shared_ptr<NSURLSession> s;
        std::shared_ptr<NSURLSessionDelegate> d;
        if (target(s, d))
        {
            d->didReceiveData(*s, static_cast<NSURLSessionDataTask&>(*transfer->task), bytes);
        }
    }

    void deliverProgress(const std::shared_ptr<SessionTransfer>& transfer)
    {
        int64_t total;
        int64_t expected;
        {
            std::lock_guard<std::mutex> lock(_deliveryMutex);
            total = transfer->written;
            expected = transfer->expected;
            transfer->progressPosted = false;
        }
        // With 100 bytes reported and 350 written, the delegate hears of 250 new bytes and a total
        // of 350. A delta of zero means an earlier block already told everything.
        const int64_t delta = total - transfer->reported;
        if (delta <= 0 || transfer->task->_state == NSURLSessionTask::State::Completed)
        {
            return;
        }
        transfer->reported = total;
        transfer->task->_received = total;
        std::shared_ptr<NSURLSession> s;
        std::shared_ptr<NSURLSessionDelegate> d;
        if (target(s, d))
        {
            d->didWriteData(*s, static_cast<NSURLSessionDownloadTask&>(*transfer->task), delta, total,
                            expected);
        }
    }

    // Main thread only.
    NSURLSessionConfiguration configuration;
    // Weak, because the session owns the core; a strong reference would form a cycle and the
    // session's destructor, which stops the worker, would never run.
    std::weak_ptr<NSURLSession> session;
    std::shared_ptr<NSURLSessionDelegate> delegate;
    bool respondsToChallenges = false;
    // Not owned: the queue has to outlive the core, including the time posted blocks keep the core
    // alive after its session.
    NSOperationQueue* queue;
    bool invalidated = false;
    uint64_t nextIdentifier = 1;
    // Set at creation, read by both sides.
    std::string folder;

    std::atomic<bool> _shutdown{false};
    // Mutable so that the const resumeData can lock it. It guards the delivery fields of all
    // transfers.
    mutable std::mutex _deliveryMutex;
    std::mutex _challengeMutex;
    std::condition_variable _challengeChanged;
    uint64_t _challengeGeneration = 0;

private:
    void run();
    void drainCommands();
    void startTask(const std::shared_ptr<NSURLSessionTask>& task);
    bool begin(const std::shared_ptr<SessionTransfer>& transfer, bool withURLCredentials);
    bool openPartialFile(SessionTransfer& transfer, std::shared_ptr<NSError>& error);
    void finish(const std::shared_ptr<SessionTransfer>& transfer, std::shared_ptr<NSError> error);
    void detach(SessionTransfer& transfer);
    std::shared_ptr<SessionTransfer> transferFor(const std::shared_ptr<NSURLSessionTask>& task);
    void cancelTransfer(const std::shared_ptr<NSURLSessionTask>& task);
    void cancelWithResume(const std::shared_ptr<NSURLSessionTask>& task,
                          const std::shared_ptr<ResumeHandoff>& handoff);
    void invalidate();
    void sweepPartialFiles();
    void readDone();
    void checkIdle();
    NSData resumeData(const SessionTransfer& transfer) const;

    CURLM* _multi = nullptr;
    std::thread _worker;
    std::mutex _commandMutex;
    std::deque<Command> _commands;
    // Keyed by curl handle because curl's completion messages name only the handle. Touched by the
    // worker alone, so it needs no lock.
    std::map<CURL*, std::shared_ptr<SessionTransfer>> _transfers;
    std::mutex _handoffMutex;
    std::vector<std::shared_ptr<ResumeHandoff>> _handoffs;
};

void SessionTransfer::transferDidReceiveResponse(CurlTransfer&,
                                                 const std::shared_ptr<NSHTTPURLResponse>& response)
{
    status = response->statusCode();
    int64_t start = 0;
    if (download)
    {
        // The entity tag is preferred, with the modification date as fallback. With neither,
        // validator stays empty and resumeData later refuses to make resume data for this
        // download.
        validator = response->valueForHTTPHeaderField("ETag");
        if (validator.empty())
        {
            validator = response->valueForHTTPHeaderField("Last-Modified");
        }
        if (resumeOffset > 0)
        {
            // Only a 206 that starts where the partial file ends continues it; anything else (the resource
            // changed, or the server ignores ranges) starts the file again.
            if (status == 206 && contentRangeStart(*response) == resumeOffset)
            {
                start = resumeOffset;
            }
            else
            {
                // Both calls are needed: truncating leaves the file position where it was, and
                // writing on from there would put a hole of zeros at the start of the file.
                if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0)
                {
                    curl->abort();
                }
                resumeOffset = 0;
            }
        }
    }
    const int64_t length = response->expectedContentLength();
    {
        std::lock_guard<std::mutex> lock(core->_deliveryMutex);
        written = start;
        // The length covers only this response's body. Going on from byte 100 with a 206 of length
        // 100 gives an expected total of 200; a 200 answer of length 200 has start 0 and also
        // gives 200.
        expected = length >= 0 ? length + start : NSURLSessionTransferSizeUnknown;
    }
    auto self = shared_from_this();
    auto owner = core->shared_from_this();
    const int64_t total = length >= 0 ? length + start : NSURLSessionTransferSizeUnknown;
    core->post(
        [owner, self, response, start, total]
        {
            NSURLSessionTask& task = *self->task;
            if (task._state == NSURLSessionTask::State::Completed)
            {
                return;
            }
            task._response = response;
            task._expected = total;
            task._received = start;
            // Posted before any progress block of this response, so deliverProgress measures its
            // first delta from the right place.
            self->reported = start;
            std::shared_ptr<NSURLSession> s;
            std::shared_ptr<NSURLSessionDelegate> d;
            if (!owner->target(s, d))
            {
                return;
            }
            if (!self->download)
            {
                d->didReceiveResponse(*s, static_cast<NSURLSessionDataTask&>(task), response);
            }
            else if (self->fromResumeData)
            {
                // Also called with offset 0 when the server sent the whole resource again or the
                // partial file could not be reopened. That is how the delegate learns that the
                // download started over.
                d->didResumeAtOffset(*s, static_cast<NSURLSessionDownloadTask&>(task), start, total);
            }
        });
}

// Data and progress are coalesced: a block is posted only when none is pending, and it takes everything
// that came meanwhile, so a fast transfer costs one block per delegate turn rather than one per read.
bool SessionTransfer::transferDidReceiveData(CurlTransfer&, const uint8_t* bytes, size_t size)
{
    bool postNow = false;
    if (download)
    {
        // The count grows only after the whole chunk is in the file, so written never claims bytes
        // the file does not hold. cancelWithResume relies on this when it uses the count as the
        // resume offset. A failed write may leave extra bytes behind, but never a count that is
        // too high.
        if (!fs::writeAll(fd, bytes, size))
        {
            return false;
        }
        std::lock_guard<std::mutex> lock(core->_deliveryMutex);
        written += static_cast<int64_t>(size);
        postNow = !progressPosted;
        progressPosted = true;
    }
    else
    {
        std::lock_guard<std::mutex> lock(core->_deliveryMutex);
        pendingData.insert(pendingData.end(), bytes, bytes + size);
        postNow = !dataPosted;
        dataPosted = true;
    }
    // Posting happens after the delivery lock is released. The flag was tested and set under that
    // lock, so of the chunks that arrive before the block runs only the first one posts.
    if (postNow)
    {
        auto self = shared_from_this();
        auto owner = core->shared_from_this();
        if (download)
        {
            core->post([owner, self] { owner->deliverProgress(self); });
        }
        else
        {
            core->post([owner, self] { owner->deliverData(self); });
        }
    }
    return true;
}

NSURLChallengeAnswer
SessionTransfer::transferServerTrustChallenge(CurlTransfer&,
                                              const std::shared_ptr<NSURLProtectionSpace>& space)
{
    if (!core->respondsToChallenges)
    {
        return NSURLChallengeAnswer{};
    }
    // The handshake waits on this thread while the delegate answers on its queue.
    struct Wait
    {
        bool done = false;
        NSURLChallengeAnswer answer;
    };
    // Shared with the sender, because the delegate may answer long after the wait below has given
    // up. A late answer then writes into this object instead of a stack frame that is gone.
    auto wait = std::make_shared<Wait>();
    auto owner = core->shared_from_this();
    auto sender = std::make_shared<NSURLChallengeAnswerSender>(
        [wait, owner](const NSURLChallengeAnswer& answer)
        {
            {
                // The answer is stored under the mutex the waiter holds when it tests done, so it
                // never sees the flag without the answer. The lock is released before
                // notifyChallengeWaiters, which takes the same mutex.
                std::lock_guard<std::mutex> lock(owner->_challengeMutex);
                wait->done = true;
                wait->answer = answer;
            }
            owner->notifyChallengeWaiters();
        });
    auto challenge =
        std::make_shared<NSURLAuthenticationChallenge>(space, nullptr, 0, nullptr, nullptr, sender);
    auto task = this->task;
    core->post(
        [owner, task, challenge, sender]
        {
            std::shared_ptr<NSURLSession> s;
            std::shared_ptr<NSURLSessionDelegate> d;
            if (!owner->target(s, d) || task->_state == NSURLSessionTask::State::Completed)
            {
                // With nobody left to ask, the challenge is answered at once with a cancel, so the
                // worker does not sit out the whole timeout.
                sender->answer(NSURLSessionAuthChallengeDisposition::CancelAuthenticationChallenge, nullptr);
                return;
            }
            d->didReceiveChallenge(*s, *task, challenge,
                                   [sender](NSURLSessionAuthChallengeDisposition disposition,
                                            std::shared_ptr<NSURLCredential> credential)
                                   { sender->answer(disposition, std::move(credential)); });
        });
    // While this waits, the worker drains no commands and moves no other transfer. The wait is
    // therefore bounded by the request's timeout and also ends on shutdown or cancel; cancel()
    // sets its flag directly on the task because its queued command could not be read here.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(curl->request().timeoutInterval());
    std::unique_lock<std::mutex> lock(core->_challengeMutex);
    core->_challengeChanged.wait_until(
        lock, deadline,
        [&] { return wait->done || core->_shutdown.load() || task->_cancelRequested.load(); });
    if (!wait->done)
    {
        return NSURLChallengeAnswer{NSURLSessionAuthChallengeDisposition::CancelAuthenticationChallenge,
                                    nullptr};
    }
    return wait->answer;
}

void NSURLSessionCore::run()
{
    sweepPartialFiles();
    while (true)
    {
        // Commands come before curl is driven, so a task cancelled in the meantime is taken out
        // before it can receive more.
        drainCommands();
        if (_shutdown.load())
        {
            break;
        }
        int running = 0;
        curl_multi_perform(_multi, &running);
        readDone();
        checkIdle();
        if (_shutdown.load())
        {
            break;
        }
        // With no transfer under way only a command brings work, and every command wakes the poll: the
        // worker sleeps until then rather than waking each second for nothing.
        double wait = _transfers.empty() ? 3600.0 : 1.0;
        const double now = HostClock::now();
        for (const auto& [handle, transfer] : _transfers)
        {
            // The poll must end by the earliest idle deadline so that checkIdle can act on it.
            // With deadlines 0.25 s and 5 s away the wait is 0.25 s; with only the second it stays
            // at the 1 s limit.
            wait = std::min(wait, transfer->curl->idleDeadline() - now);
        }
        // Rounded up, so a remainder of 0.0004 s becomes 1 ms. Rounding down would give 0 and make
        // the loop spin until the deadline passes. A deadline already past counts as 0, and the
        // largest value, 3600000, fits an int.
        const int waitMs = static_cast<int>(std::ceil(std::max(0.0, wait) * 1000.0));
        curl_multi_poll(_multi, nullptr, 0, waitMs, nullptr);
    }
    // Commands queued before the shutdown still count (resume data above all); then the rest goes quietly.
    drainCommands();
    for (auto& [handle, transfer] : _transfers)
    {
        // Handles leave the multi handle before their CurlTransfer is destroyed, the order curl
        // requires. These transfers get no completion, and their partial files go, since nothing
        // will name them again.
        curl_multi_remove_handle(_multi, handle);
        if (transfer->fd >= 0)
        {
            ::close(transfer->fd);
            transfer->fd = -1;
        }
        if (!transfer->path.empty())
        {
            ::unlink(transfer->path.c_str());
        }
        transfer->curl.reset();
    }
    _transfers.clear();
}

void NSURLSessionCore::drainCommands()
{
    std::deque<Command> commands;
    {
        std::lock_guard<std::mutex> lock(_commandMutex);
        // The whole queue is taken in one swap and run without the lock, so the main thread can
        // enqueue while transfers start. Order is kept, which matters: a task's Start has to be
        // handled before its Cancel, or the cancel would find no transfer.
        commands.swap(_commands);
    }
    for (Command& command : commands)
    {
        switch (command.kind)
        {
        case Command::Kind::Start:
            startTask(command.task);
            break;
        case Command::Kind::Cancel:
            cancelTransfer(command.task);
            break;
        case Command::Kind::CancelWithResume:
            cancelWithResume(command.task, command.resume);
            break;
        case Command::Kind::Invalidate:
            invalidate();
            break;
        }
    }
}

void NSURLSessionCore::startTask(const std::shared_ptr<NSURLSessionTask>& task)
{
    auto transfer = std::make_shared<SessionTransfer>();
    transfer->core = this;
    transfer->task = task;
    transfer->download = task->_download;
    if (task->_resume)
    {
        transfer->fromResumeData = true;
        transfer->fileName = task->_resume->fileName;
        transfer->resumeOffset = task->_resume->offset;
        transfer->resumeValidator = task->_resume->validator;
    }
    if (transfer->download)
    {
        // The file is opened before the transfer begins, so a download is never handed to curl
        // without a descriptor to write to. On failure finish copes with a transfer that has no
        // curl handle yet.
        std::shared_ptr<NSError> error;
        if (!openPartialFile(*transfer, error))
        {
            finish(transfer, error);
            return;
        }
    }
    begin(transfer, false);
}

bool NSURLSessionCore::openPartialFile(SessionTransfer& transfer, std::shared_ptr<NSError>& error)
{
    if (transfer.resumeOffset > 0)
    {
        transfer.path = folder + "/" + transfer.fileName;
        // Opened without O_CREAT, so a file deleted since the task was made counts as gone. The
        // file may be longer than the recorded offset: with 620 bytes and an offset of 500 it is
        // cut to 500, and new data is written from there.
        const int fd = ::open(transfer.path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd >= 0 && ::ftruncate(fd, transfer.resumeOffset) == 0 &&
            ::lseek(fd, transfer.resumeOffset, SEEK_SET) == transfer.resumeOffset)
        {
            transfer.fd = fd;
            return true;
        }
        if (fd >= 0)
        {
            ::close(fd);
        }
        // The partial file is gone or unusable: the download starts again from nothing.
        ::unlink(transfer.path.c_str());
        // With the offset at zero, begin asks for no range and the response handler does not look
        // for a 206, so the rest proceeds as a fresh download under a new file name.
        transfer.resumeOffset = 0;
    }
    NSFileManager::defaultManager().createDirectoryAtPath(folder, true);
    transfer.fileName = newPartialFileName();
    transfer.path = folder + "/" + transfer.fileName;
    transfer.fd = fs::openForWrite(transfer.path, true);
    if (transfer.fd < 0)
    {
        // A cleared path tells finish that there is no file of this transfer to delete.
        transfer.path.clear();
        error = NSError::URLError(NSURLErrorCannotCreateFile);
        return false;
    }
    return true;
}

bool NSURLSessionCore::begin(const std::shared_ptr<SessionTransfer>& transfer, bool withURLCredentials)
{
    // Works on a copy, so the task keeps the request as the program made it. The session's
    // additional headers only fill in fields the request leaves empty; the request's own values
    // win.
    NSURLRequest request = transfer->task->_request;
    for (const auto& [field, value] : configuration.HTTPAdditionalHeaders)
    {
        if (request.valueForHTTPHeaderField(field).empty())
        {
            request.setValueForHTTPHeaderField(value, field);
        }
    }
    // The transfer is passed as a plain pointer to the object that receives curl's callbacks. It
    // has to outlive the CurlTransfer, which holds because it owns it.
    transfer->curl = std::make_unique<CurlTransfer>(std::move(request), transfer.get());
    CurlTransfer& curl = *transfer->curl;
    if (withURLCredentials)
    {
        curl.setCredentials(curl.request().URL()->user(), curl.request().URL()->password());
    }
    else if (curl.hasURLCredentials())
    {
        // The first attempt goes out without the URL's user and password and holds back a Basic
        // challenge. readDone then sees the held response and calls begin again with the
        // credentials; that second attempt holds nothing, so the exchange happens once.
        curl.setHoldsBasicChallenges(true);
    }
    if (transfer->resumeOffset > 0)
    {
        curl.setResume(transfer->resumeOffset, transfer->resumeValidator);
    }
    if (std::shared_ptr<NSError> error = curl.prepare())
    {
        // finish has already posted the completion when this returns false, so callers have
        // nothing more to do for the transfer.
        finish(transfer, error);
        return false;
    }
    curl_multi_add_handle(_multi, curl.handle());
    _transfers[curl.handle()] = transfer;
    return true;
}

void NSURLSessionCore::detach(SessionTransfer& transfer)
{
    // Erases from _transfers, which may drop the map's reference to the transfer. Callers must
    // hold their own shared_ptr and must not be iterating over the map; invalidate and checkIdle
    // collect first for this reason. Calling it again is harmless, since it tests the curl object
    // and the descriptor.
    if (transfer.curl && transfer.curl->handle() != nullptr)
    {
        curl_multi_remove_handle(_multi, transfer.curl->handle());
        _transfers.erase(transfer.curl->handle());
    }
    if (transfer.fd >= 0)
    {
        ::close(transfer.fd);
        transfer.fd = -1;
    }
}

void NSURLSessionCore::finish(const std::shared_ptr<SessionTransfer>& transfer,
                              std::shared_ptr<NSError> error)
{
    detach(*transfer);
    transfer->curl.reset();
    auto owner = shared_from_this();
    if (transfer->download && !error)
    {
        post(
            [owner, transfer]
            {
                // Flushes the last progress first, so the delegate sees the full byte count, then
                // the file, then the completion. A task cancelled after the worker got here is in
                // the Canceling state, not Completed, and still gets its file and a completion
                // without error.
                owner->deliverProgress(transfer);
                auto& task = static_cast<NSURLSessionDownloadTask&>(*transfer->task);
                std::shared_ptr<NSURLSession> s;
                std::shared_ptr<NSURLSessionDelegate> d;
                if (task._state != NSURLSessionTask::State::Completed && owner->target(s, d))
                {
                    // The file exists only during this callback: it is unlinked right after it
                    // returns. A delegate that wants to keep it has to move or copy it before
                    // then; if it was moved, the unlink finds nothing.
                    d->didFinishDownloadingToURL(*s, task, NSURL::fileURLWithPath(transfer->path));
                }
                ::unlink(transfer->path.c_str());
                owner->complete(transfer->task, nullptr);
            });
        return;
    }
    if (!transfer->path.empty())
    {
        ::unlink(transfer->path.c_str());
    }
    post(
        [owner, transfer, error]
        {
            // Bytes received before the failure are still delivered, ahead of the error. For a
            // download only the count is reported, as its file has been deleted by the worker.
            if (transfer->download)
            {
                owner->deliverProgress(transfer);
            }
            else
            {
                owner->deliverData(transfer);
            }
            owner->complete(transfer->task, error);
        });
}

std::shared_ptr<SessionTransfer> NSURLSessionCore::transferFor(const std::shared_ptr<NSURLSessionTask>& task)
{
    for (const auto& [handle, transfer] : _transfers)
    {
        if (transfer->task == task)
        {
            return transfer;
        }
    }
    return nullptr;
}

void NSURLSessionCore::cancelTransfer(const std::shared_ptr<NSURLSessionTask>& task)
{
    std::shared_ptr<SessionTransfer> transfer = transferFor(task);
    if (!transfer)
    {
        return; // already finished: its completion is on its way
    }
    detach(*transfer);
    transfer->curl.reset();
    if (!transfer->path.empty())
    {
        ::unlink(transfer->path.c_str());
    }
    auto owner = shared_from_this();
    // Only the completion is posted. Data blocks queued earlier still run before it, as the task
    // is not Completed until then.
    post([owner, task] { owner->complete(task, cancelledError()); });
}

NSData NSURLSessionCore::resumeData(const SessionTransfer& transfer) const
{
    int64_t written;
    {
        std::lock_guard<std::mutex> lock(_deliveryMutex);
        written = transfer.written;
    }
    const NSURLRequest& request = transfer.task->_request;
    // Each condition is needed to continue later: some bytes on disk, a validator to prove the
    // resource is unchanged, a plain GET, and a body that was the resource itself rather than an
    // error page. A 206 counts, so a resumed download can be interrupted and resumed again.
    if (written <= 0 || !isValidator(transfer.validator) || request.HTTPMethod() != "GET" ||
        (transfer.status != 200 && transfer.status != 206) || !request.URL())
    {
        return NSData();
    }
    return resumeBlob(request, transfer.fileName, written, transfer.validator);
}

void NSURLSessionCore::cancelWithResume(const std::shared_ptr<NSURLSessionTask>& task,
                                        const std::shared_ptr<ResumeHandoff>& handoff)
{
    auto owner = shared_from_this();
    std::shared_ptr<SessionTransfer> transfer = transferFor(task);
    if (!transfer)
    {
        // The download ended before the command arrived, and finish has posted its completion. The
        // handler still has to run, and gets empty data.
        post([owner, handoff] { owner->deliverResume(handoff); });
        return;
    }
    // The transfer is stopped and its file closed before the count is read, so no later write can
    // make the file and the recorded offset disagree.
    detach(*transfer);
    transfer->curl.reset();
    NSData data = resumeData(*transfer);
    // The partial file survives only if the resume data names it. Without such data nothing could
    // ever use it, so it goes now.
    if (data.empty() && !transfer->path.empty())
    {
        ::unlink(transfer->path.c_str());
    }
    // Stored before posting, because the session may end before the block runs. Its destructor
    // then delivers the handoff itself and needs the data in it.
    handoff->setData(data);
    post(
        [owner, task, handoff, data]
        {
            owner->deliverResume(handoff);
            owner->complete(task, cancelledError(data));
        });
}

void NSURLSessionCore::invalidate()
{
    std::vector<std::shared_ptr<NSURLSessionTask>> tasks;
    for (const auto& [handle, transfer] : _transfers)
    {
        // cancelTransfer erases from _transfers, which would invalidate this loop's iterator, so
        // the tasks are copied out first.
        tasks.push_back(transfer->task);
    }
    for (const auto& task : tasks)
    {
        cancelTransfer(task);
    }
    auto owner = shared_from_this();
    post(
        [owner]
        {
            std::shared_ptr<NSURLSession> s;
            std::shared_ptr<NSURLSessionDelegate> d;
            if (owner->target(s, d))
            {
                d->didBecomeInvalidWithError(*s, nullptr);
            }
            // This block is posted after the cancelled tasks' completions, so the delegate hears
            // of those before the session lets go of it. From here on target() fails and no
            // further delegate calls are made.
            owner->delegate.reset();
        });
}

// Partial files that no resume data will use any more: their downloads start over (a program killed in
// a transfer leaves one that nothing names at all). Files of fresh resume data stay for their transfers.
void NSURLSessionCore::sweepPartialFiles()
{
    // Runs once, on the worker, so a large folder does not hold up the main thread. When no
    // download has created the folder yet, opendir fails and there is nothing to sweep.
    DIR* directory = ::opendir(folder.c_str());
    if (directory == nullptr)
    {
        return;
    }
    for (size_t examined = 0; examined < kMaxSweptEntries; ++examined)
    {
        const dirent* entry = ::readdir(directory);
        if (entry == nullptr)
        {
            break;
        }
        struct stat info
        {
        };
        // The name is tested before the file is looked at, so other entries cost no stat call.
        // Links are not followed and only regular files are deleted, so a link with a fitting name
        // is left alone along with its target.
        if (isPartialFileName(entry->d_name) &&
            ::fstatat(::dirfd(directory), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode) && isStalePartialFile(info))
        {
            ::unlinkat(::dirfd(directory), entry->d_name, 0);
        }
    }
    ::closedir(directory);
}

void NSURLSessionCore::readDone()
{
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(_multi, &left))
    {
        if (message->msg != CURLMSG_DONE)
        {
            continue;
        }
        const auto found = _transfers.find(message->easy_handle);
        if (found == _transfers.end())
        {
            continue;
        }
        std::shared_ptr<SessionTransfer> transfer = found->second;
        // Copied out now, because the message does not survive the removal of its handle from the
        // multi handle, which both paths below carry out.
        const CURLcode result = message->data.result;
        CurlTransfer& curl = *transfer->curl;
        if (curl.heldChallengeResponse())
        {
            // Default handling of a Basic challenge: the URL's own user and password, once.
            if (!transfer->triedURLCredentials && curl.hasURLCredentials())
            {
                // Set before the second attempt so that a refusal of these credentials cannot lead
                // to a third. The old handle is removed and destroyed first; after that the curl
                // reference is dead, hence the continue.
                transfer->triedURLCredentials = true;
                curl_multi_remove_handle(_multi, curl.handle());
                _transfers.erase(curl.handle());
                transfer->curl.reset();
                begin(transfer, true);
                continue;
            }
            curl.releaseHeldResponse();
        }
        finish(transfer, curl.errorForResult(result, NSURLErrorCancelled));
    }
}

void NSURLSessionCore::checkIdle()
{
    const double now = HostClock::now();
    // finish erases from _transfers, so late transfers are gathered first. The strong references
    // also keep them alive once the map has dropped them.
    std::vector<std::shared_ptr<SessionTransfer>> late;
    for (const auto& [handle, transfer] : _transfers)
    {
        if (now >= transfer->curl->idleDeadline())
        {
            late.push_back(transfer);
        }
    }
    for (const auto& transfer : late)
    {
        finish(transfer, NSError::URLError(NSURLErrorTimedOut));
    }
}

NSURLSessionTask::NSURLSessionTask(const std::shared_ptr<NSURLSessionCore>& core, uint64_t identifier,
                                   NSURLRequest request, bool download)
    : _core(core), _identifier(identifier), _request(std::move(request)), _download(download)
{
}

void NSURLSessionTask::resume()
{
    if (_state != State::Suspended)
    {
        return;
    }
    std::shared_ptr<NSURLSessionCore> core = _core.lock();
    if (!core)
    {
        // The session is gone, so there is no queue or delegate to report to; the error can only
        // be read from the task.
        _state = State::Completed;
        _error = cancelledError();
        return;
    }
    // The state changes here and not when the worker picks the task up, so a second resume() is
    // ignored and cannot start the transfer twice.
    _state = State::Running;
    core->enqueue({NSURLSessionCore::Command::Kind::Start, shared_from_this(), nullptr});
}

void NSURLSessionTask::cancel()
{
    if (_state == State::Completed || _state == State::Canceling)
    {
        return;
    }
    std::shared_ptr<NSURLSessionCore> core = _core.lock();
    const State was = _state;
    _state = State::Canceling;
    if (!core)
    {
        _state = State::Completed;
        _error = cancelledError();
        return;
    }
    auto self = shared_from_this();
    // The worker has never heard of a suspended task, so it is completed through the queue alone.
    // If it came from resume data its partial file is deleted, and that data can no longer be
    // used.
    if (was == State::Suspended)
    {
        if (_resume)
        {
            ::unlink((core->folder + "/" + _resume->fileName).c_str());
        }
        core->post([core, self] { core->complete(self, cancelledError()); });
        return;
    }
    // Set before the waiters are notified, so a worker blocked in a trust challenge for this task
    // sees it, gives up the handshake and gets to the command queued below.
    _cancelRequested.store(true);
    core->notifyChallengeWaiters();
    core->enqueue({NSURLSessionCore::Command::Kind::Cancel, self, nullptr});
}

void NSURLSessionDownloadTask::cancelByProducingResumeData(
    std::function<void(const NSData&)> completionHandler)
{
    if (!completionHandler)
    {
        // An empty std::function throws when called, so a handler that does nothing takes its
        // place and the paths below need no test.
        completionHandler = [](const NSData&) {};
    }
    std::shared_ptr<NSURLSessionCore> core = _core.lock();
    if (_state == State::Suspended && _resume && core)
    {
        // Made from resume data and never started: that resume point still holds, and its partial file
        // stays for it.
        const NSData data = resumeBlob(_request, _resume->fileName, _resume->offset, _resume->validator);
        std::shared_ptr<ResumeHandoff> handoff = core->holdResumeHandler(std::move(completionHandler));
        // No worker is involved here, so the data is put into the handoff at once. It repeats the
        // file, offset and validator the task was made from, and unlike cancel() this path leaves
        // the partial file in place.
        handoff->setData(data);
        _state = State::Canceling;
        auto self = shared_from_this();
        core->post(
            [core, self, handoff, data]
            {
                core->deliverResume(handoff);
                core->complete(self, cancelledError(data));
            });
        return;
    }
    // There is nothing to resume: the task was never started, is already being cancelled, has
    // completed, or its session is gone. cancel() does what still applies, and the handler gets
    // empty data through a queue rather than from inside this call.
    if (_state != State::Running || !core)
    {
        cancel();
        NSOperationQueue* queue = core ? core->queue : NSOperationQueue::mainQueue();
        queue->addOperationWithBlock([completionHandler] { completionHandler(NSData()); });
        return;
    }
    _state = State::Canceling;
    _cancelRequested.store(true);
    core->notifyChallengeWaiters();
    // The handler is registered with the core now, on the calling thread, so the session's end
    // finds it even if the worker has not reached the command yet.
    core->enqueue({NSURLSessionCore::Command::Kind::CancelWithResume, shared_from_this(),
                   core->holdResumeHandler(std::move(completionHandler))});
}

std::shared_ptr<NSURLSession>
NSURLSession::sessionWithConfiguration(const NSURLSessionConfiguration& configuration,
                                       std::shared_ptr<NSURLSessionDelegate> delegate,
                                       NSOperationQueue* delegateQueue)
{
    std::shared_ptr<NSURLSession> session(new NSURLSession());
    session->_core = std::make_shared<NSURLSessionCore>(
        configuration, std::move(delegate), delegateQueue ? delegateQueue : NSOperationQueue::mainQueue());
    // Has to be set before the worker starts: the blocks it leads to reach the delegate only
    // through this pointer.
    session->_core->session = session;
    session->_core->startWorker();
    return session;
}

NSURLSession::~NSURLSession()
{
    // The order matters: joining the worker makes it run the queued commands, which fills the
    // handoffs with their data, and only then are they delivered. Blocks still in the queue keep
    // the core alive and do their clean-up, but make no delegate calls.
    _core->shutdown();
    _core->deliverPendingResumeData();
}

const NSURLSessionConfiguration& NSURLSession::configuration() const
{
    return _core->configuration;
}

std::shared_ptr<NSURLSessionDataTask> NSURLSession::dataTaskWithRequest(const NSURLRequest& request)
{
    // An invalidated session gives null instead of a task, and callers have to expect it.
    // Identifiers start at 1 and are shared by data and download tasks, so each is unique within
    // its session.
    if (_core->invalidated)
    {
        return nullptr;
    }
    return std::shared_ptr<NSURLSessionDataTask>(
        new NSURLSessionDataTask(_core, _core->nextIdentifier++, request, false));
}

std::shared_ptr<NSURLSessionDownloadTask> NSURLSession::downloadTaskWithRequest(const NSURLRequest& request)
{
    if (_core->invalidated)
    {
        return nullptr;
    }
    return std::shared_ptr<NSURLSessionDownloadTask>(
        new NSURLSessionDownloadTask(_core, _core->nextIdentifier++, request, true));
}

std::shared_ptr<NSURLSessionDownloadTask> NSURLSession::downloadTaskWithResumeData(const NSData& resumeData)
{
    // The data comes from outside the session, so every value is checked before use and any
    // mismatch gives null instead of a task.
    if (_core->invalidated || resumeData.empty() || resumeData.size() > kMaxResumeDataSize)
    {
        return nullptr;
    }
    const std::optional<NSObject> parsed =
        NSPropertyListSerialization::propertyListWithData(resumeData.data(), resumeData.size());
    if (!parsed || !parsed->isDictionary())
    {
        return nullptr;
    }
    const NSObject* version = parsed->objectForKey(kResumeVersionKey);
    const NSObject* urlText = parsed->objectForKey(kResumeURLKey);
    const NSObject* file = parsed->objectForKey(kResumeFileKey);
    const NSObject* offset = parsed->objectForKey(kResumeOffsetKey);
    const NSObject* validator = parsed->objectForKey(kResumeValidatorKey);
    // Each null test stands before the type test, and each type test before the value is read; the
    // short-circuit order has to stay that way. The validator is tested again because it ends up
    // in a request header field.
    if (!version || !version->isNumber() || version->number().longLongValue() != kResumeVersion || !urlText ||
        !urlText->isString() || !file || !file->isString() || !offset || !offset->isNumber() || !validator ||
        !validator->isString() || !isValidator(validator->string()))
    {
        return nullptr;
    }
    std::optional<NSURL> url = NSURL::URLWithString(urlText->string());
    const long long bytes = offset->number().longLongValue();
    // The file name must have the exact form the session writes, which rules out a path leading
    // out of the folder. An offset of zero is no resume point, as resumeData never produces one.
    if (!url || !url->isHTTPURL() || !isPartialFileName(file->string()) || bytes <= 0)
    {
        return nullptr;
    }
    struct stat info
    {
    };
    const std::string path = _core->folder + "/" + file->string();
    // lstat does not follow a link, so only a regular file in the folder itself is accepted. A
    // file shorter than the offset, say 400 bytes for an offset of 500, is refused, while a longer
    // one is cut back when the task starts.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < bytes ||
        isStalePartialFile(info))
    {
        return nullptr;
    }
    // The data says where to go on from, never how long to wait: that is the session's to say.
    NSURLRequest request = NSURLRequest::requestWithURL(url, NSURLRequestCachePolicy::UseProtocolCachePolicy,
                                                        _core->configuration.timeoutIntervalForRequest);
    auto task = std::shared_ptr<NSURLSessionDownloadTask>(
        new NSURLSessionDownloadTask(_core, _core->nextIdentifier++, std::move(request), true));
    // startTask turns this into the transfer's file, offset and validator. Until resume() is
    // called the file stays untouched, so cancelByProducingResumeData can hand back the same
    // point.
    task->_resume = NSURLSessionTask::ResumePoint{file->string(), bytes, validator->string()};
    return task;
}

void NSURLSession::invalidateAndCancel()
{
    if (_core->invalidated)
    {
        return;
    }
    // Set at once on the calling thread, so no new task can be created while the command is still
    // on its way to the worker. It also makes a second call do nothing.
    _core->invalidated = true;
    _core->enqueue({NSURLSessionCore::Command::Kind::Invalidate, nullptr, nullptr});
}
} // namespace oskit
