// URL connections as run-loop sources: curl in socket-action mode on the loop's thread, a watcher thread that
// signals the source when a socket is ready, delegate calls made only once curl has returned.
#include "oskit/foundation/NSURLConnection.h"

#include "oskit/foundation/CurlTransfer.h"
#include "oskit/foundation/HostClock.h"
#include "oskit/foundation/NSLog.h"

#include <curl/curl.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace oskit
{
void NSURLConnectionDelegate::connectionDidReceiveResponse(NSURLConnection&,
                                                           const std::shared_ptr<NSURLResponse>&)
{
}
void NSURLConnectionDelegate::connectionDidReceiveData(NSURLConnection&, const NSData&) {}
void NSURLConnectionDelegate::connectionDidFailWithError(NSURLConnection&, const std::shared_ptr<NSError>&) {}
void NSURLConnectionDelegate::connectionDidFinishLoading(NSURLConnection&) {}
void NSURLConnectionDelegate::connectionWillSendRequestForAuthenticationChallenge(
    NSURLConnection&, const std::shared_ptr<NSURLAuthenticationChallenge>& challenge)
{
    // A delegate that claims to respond to challenges but does not override this still gives an
    // answer, so a password challenge is not left waiting in AwaitingAnswer.
    challenge->sender()->performDefaultHandlingForAuthenticationChallenge(*challenge);
}

// Holds the state of one connection. start() puts a CurlTransfer on the multi handle; curl then
// reports sockets through onSocket and its timeout through onTimer. The watcher thread polls those
// sockets and signals the owner, and the run loop answers with perform(), which feeds curl. Curl's
// callbacks queue events, and deliver() hands them to the delegate after curl has returned. Fields
// above the mutex belong to the loop's thread, while sockets, ready, the two flags and the answer
// are touched under the mutex.
struct NSURLConnection::Impl : public CurlTransferClient
{
    // A connection goes from Idle to Running, may alternate between Running and AwaitingAnswer
    // once per password challenge, and passes through Ending to Done. Ending means the last event
    // is queued but not yet delivered. cancel() jumps straight to Done from any state.
    enum class State
    {
        Idle,
        Running,
        AwaitingAnswer,
        Ending,
        Done,
    };

    // One delegate call waiting to be made. The kind decides which of the other fields is filled:
    // response for Response, data for Data, error for Fail, none for Finish.
    struct Event
    {
        enum class Kind
        {
            Response,
            Data,
            Finish,
            Fail,
        };
        Kind kind;
        std::shared_ptr<NSURLResponse> response;
        NSData data;
        std::shared_ptr<NSError> error;
    };

    // Plain back-pointer: the owner holds this Impl through a unique_ptr, so a shared pointer here
    // would form a cycle.
    NSURLConnection* owner = nullptr;
    NSURLRequest request;
    std::shared_ptr<NSURLConnectionDelegate> delegate;
    // Set by start() and moved out by teardown(). In between, the connection lives even if the
    // caller drops its own reference.
    std::shared_ptr<NSURLConnection> keepAlive;
    State state = State::Idle;
    NSRunLoop* loop = nullptr;
    std::vector<std::string> modes;

    CURLM* multi = nullptr;
    std::unique_ptr<CurlTransfer> transfer;
    // Above zero while perform() is inside curl_multi_socket_action. cancel() reads it to decide
    // whether the handle may be removed now or must wait until curl returns.
    int inCurl = 0;
    // Host-clock time at which curl wants its timeout call, or kDistantFuture when it has asked
    // for none.
    double timerDeadline = kDistantFuture;
    std::deque<Event> events;

    // Password challenges.
    long failures = 0;
    // Keeps the URL's own user and password from being sent again after the server has refused
    // them, which would otherwise loop on the same 401.
    bool triedURLCredentials = false;
    std::shared_ptr<NSURLCredential> lastCredential;

    // Shared with the watcher thread and challenge answers from other threads.
    std::mutex mutex;
    std::condition_variable served;
    // Maps each socket curl wants watched to its CURL_POLL_ value. onSocket writes it and the
    // watcher reads it to build its poll set.
    std::map<int, int> sockets;
    // Maps sockets to the CURL_CSELECT_ bits found by the watcher and not yet collected by
    // perform().
    std::map<int, int> ready;
    // True from the moment the watcher records readiness until perform() collects it; the watcher
    // does not poll during that time.
    bool awaitingPerform = false;
    bool stopWatcher = false;
    std::optional<NSURLChallengeAnswer> answer;
    int wakeFd = -1;
    std::thread watcher;

    ~Impl() override { stop(); }

    static constexpr double kDistantFuture = NSRunLoopSource::kDistantFuture;

    // CurlTransferClient, inside curl's callbacks.
    void transferDidReceiveResponse(CurlTransfer&,
                                    const std::shared_ptr<NSHTTPURLResponse>& response) override
    {
        events.push_back({Event::Kind::Response, response, NSData(), nullptr});
    }

    bool transferDidReceiveData(CurlTransfer&, const uint8_t* bytes, size_t size) override
    {
        // Consecutive chunks are merged into one event: 4 bytes and then 6 bytes arriving before
        // delivery give a single 10-byte connectionDidReceiveData. A response queued in between
        // starts a new data event, which preserves the order.
        if (!events.empty() && events.back().kind == Event::Kind::Data)
        {
            events.back().data.insert(events.back().data.end(), bytes, bytes + size);
        }
        else
        {
            events.push_back({Event::Kind::Data, nullptr, NSData(bytes, bytes + size), nullptr});
        }
        return true;
    }

    NSURLChallengeAnswer
    transferServerTrustChallenge(CurlTransfer&, const std::shared_ptr<NSURLProtectionSpace>& space) override
    {
        // The state check also covers a connection cancelled earlier in the same curl call, whose
        // delegate must hear nothing more.
        if (!delegate || !delegate->respondsToAuthenticationChallenges() || state != State::Running)
        {
            return NSURLChallengeAnswer{};
        }
        // The delegate may keep the challenge and answer after the handshake has moved on: that answer
        // lands in a box nobody reads any more.
        auto given = std::make_shared<std::optional<NSURLChallengeAnswer>>();
        auto sender = std::make_shared<NSURLChallengeAnswerSender>([given](const NSURLChallengeAnswer& reply)
                                                                   { *given = reply; });
        auto challenge =
            std::make_shared<NSURLAuthenticationChallenge>(space, nullptr, 0, nullptr, nullptr, sender);
        // The delegate may call cancel() from inside this call, which resets the delegate field;
        // the local copy keeps the object alive until its method returns.
        auto keep = delegate;
        keep->connectionWillSendRequestForAuthenticationChallenge(*owner, challenge);
        // Done here means the delegate cancelled the connection during the call, so whatever it
        // answered no longer counts.
        if (state == State::Done)
        {
            return NSURLChallengeAnswer{NSURLSessionAuthChallengeDisposition::CancelAuthenticationChallenge,
                                        nullptr};
        }
        if (!given->has_value())
        {
            // The handshake cannot wait for a later answer: refusing is the only safe reading.
            sender->answer(NSURLSessionAuthChallengeDisposition::CancelAuthenticationChallenge, nullptr);
            NSLog("NSURLConnection: a server-trust challenge was not answered during the delegate call; "
                  "the connection is refused");
            return NSURLChallengeAnswer{NSURLSessionAuthChallengeDisposition::CancelAuthenticationChallenge,
                                        nullptr};
        }
        return **given;
    }

    // Curl calls this when its interest in a socket changes. It takes the mutex, so no code may
    // call into curl while holding it.
    static int onSocket(CURL*, curl_socket_t socket, int what, void* self, void*)
    {
        auto* impl = static_cast<Impl*>(self);
        {
            std::lock_guard<std::mutex> lock(impl->mutex);
            if (what == CURL_POLL_REMOVE)
            {
                impl->sockets.erase(socket);
                // Readiness recorded but not yet collected must go too, or perform() would report
                // a socket that curl has let go.
                impl->ready.erase(socket);
            }
            else
            {
                impl->sockets[socket] = what;
            }
        }
        // The watcher may be blocked in poll() on the old set with no timeout. Waking it makes it
        // rebuild the set; otherwise a new socket would go unwatched.
        impl->wakeWatcher();
        return 0;
    }

    static int onTimer(CURLM*, long milliseconds, void* self)
    {
        auto* impl = static_cast<Impl*>(self);
        // A negative value means curl wants no timer. Otherwise the delay becomes an absolute
        // time: 1500 ms gives now + 1.5 seconds.
        impl->timerDeadline = milliseconds < 0 ? kDistantFuture : HostClock::now() + milliseconds / 1000.0;
        return 0;
    }

    // The eventfd adds up what is written, so several wakes before the watcher reads collapse into
    // one. Before the descriptor exists and after stop() has closed it, this does nothing.
    void wakeWatcher()
    {
        if (wakeFd >= 0)
        {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(wakeFd, &one, sizeof(one));
        }
    }

    // Polls the sockets curl asked about; after signalling the source it waits until the source has been
    // served, so a socket that stays readable does not spin.
    void watch()
    {
        std::vector<pollfd> fds;
        while (true)
        {
            {
                std::unique_lock<std::mutex> lock(mutex);
                // Stopping must also end this wait, since after a stop no further perform() may
                // come to clear awaitingPerform.
                served.wait(lock, [this] { return !awaitingPerform || stopWatcher; });
                if (stopWatcher)
                {
                    return;
                }
                fds.clear();
                // The wake descriptor takes slot 0, which is why the loop over results below
                // starts at 1.
                fds.push_back({wakeFd, POLLIN, 0});
                for (const auto& [socket, what] : sockets)
                {
                    short events = 0;
                    if (what == CURL_POLL_IN || what == CURL_POLL_INOUT)
                    {
                        events |= POLLIN;
                    }
                    if (what == CURL_POLL_OUT || what == CURL_POLL_INOUT)
                    {
                        events |= POLLOUT;
                    }
                    fds.push_back({socket, events, 0});
                }
            }
            // The mutex is released before this call: poll() can block without limit, and onSocket
            // and perform() need the lock meanwhile.
            const int count = ::poll(fds.data(), fds.size(), -1);
            if (count < 0)
            {
                if (errno == EINTR)
                {
                    continue;
                }
                return;
            }
            if ((fds[0].revents & POLLIN) != 0)
            {
                uint64_t drained = 0;
                // Reading resets the eventfd's counter to zero. Left undrained, it would make each
                // following poll() return at once.
                [[maybe_unused]] const ssize_t got = ::read(wakeFd, &drained, sizeof(drained));
            }
            bool any = false;
            {
                std::lock_guard<std::mutex> lock(mutex);
                for (size_t i = 1; i < fds.size(); ++i)
                {
                    int mask = 0;
                    // A hang-up counts as readable so that curl reads the socket and finds the end
                    // of the stream itself.
                    if ((fds[i].revents & (POLLIN | POLLHUP)) != 0)
                    {
                        mask |= CURL_CSELECT_IN;
                    }
                    if ((fds[i].revents & POLLOUT) != 0)
                    {
                        mask |= CURL_CSELECT_OUT;
                    }
                    if ((fds[i].revents & (POLLERR | POLLNVAL)) != 0)
                    {
                        mask |= CURL_CSELECT_ERR;
                    }
                    // The set may have changed while poll() ran without the lock; a socket that
                    // curl has since removed is skipped.
                    if (mask != 0 && sockets.count(fds[i].fd) != 0)
                    {
                        ready[fds[i].fd] |= mask;
                        any = true;
                    }
                }
                if (any)
                {
                    // Set under the same lock as the readiness and before the signal. Were it set
                    // after signalling, perform() could clear it first and the watcher would then
                    // wait for a perform that had already happened.
                    awaitingPerform = true;
                }
            }
            if (any)
            {
                owner->signal();
            }
        }
    }

    // Starts one attempt: the first from start(), further ones with a user and password after a
    // challenge. The multi handle, wake descriptor and watcher are created once and reused by
    // later attempts. When preparation fails, the error is queued through end() and reaches the
    // delegate from the loop, so callers need not act on the false result.
    bool beginTransfer(bool withCredentials, const std::string& user, const std::string& password)
    {
        transfer = std::make_unique<CurlTransfer>(request, this);
        const bool answersChallenges = delegate && delegate->respondsToAuthenticationChallenges();
        if (withCredentials)
        {
            transfer->setCredentials(user, password);
        }
        // A 401 is held back when someone can still answer it. With no answering delegate but
        // credentials in the URL, the first attempt holds the 401, and the second, with
        // triedURLCredentials set, lets it through as an ordinary response.
        transfer->setHoldsBasicChallenges(answersChallenges ||
                                          (transfer->hasURLCredentials() && !triedURLCredentials));
        if (std::shared_ptr<NSError> error = transfer->prepare())
        {
            transfer.reset();
            end(error);
            return false;
        }
        if (multi == nullptr)
        {
            multi = curl_multi_init();
            curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &Impl::onSocket);
            curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
            curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &Impl::onTimer);
            curl_multi_setopt(multi, CURLMOPT_TIMERDATA, this);
            // The descriptor must exist before the thread starts, because the watcher puts it in
            // its first poll set.
            wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
            watcher = std::thread([this] { watch(); });
        }
        state = State::Running;
        // Adding the handle makes curl ask for a timeout through onTimer. That moves
        // timerDeadline, hence nextFireDate(), and the first perform() then sets the transfer
        // going.
        curl_multi_add_handle(multi, transfer->handle());
        return true;
    }

    // The easy handle has to leave the multi handle before the transfer that holds it is
    // destroyed. Does nothing when there is no transfer.
    void removeTransfer()
    {
        if (transfer)
        {
            if (multi != nullptr)
            {
                curl_multi_remove_handle(multi, transfer->handle());
            }
            transfer.reset();
        }
    }

    // Queues the last event; it is delivered (and the connection torn down) at the end of this perform.
    void end(const std::shared_ptr<NSError>& error)
    {
        state = State::Ending;
        if (error)
        {
            events.push_back({Event::Kind::Fail, nullptr, NSData(), error});
        }
        else
        {
            events.push_back({Event::Kind::Finish, nullptr, NSData(), nullptr});
        }
        // start() and beginTransfer() can get here outside perform(), so the loop has to be told
        // that an event is waiting.
        owner->signal();
    }

    // Looks for the end of the current transfer after curl has run. A held 401 becomes a password
    // challenge; any other result, success or error, queues the last event.
    void readDone()
    {
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left))
        {
            if (message->msg != CURLMSG_DONE || !transfer || message->easy_handle != transfer->handle())
            {
                continue;
            }
            // Copied out first, because the message does not outlive the removal of its handle
            // from the multi handle.
            const CURLcode result = message->data.result;
            if (transfer->heldChallengeResponse())
            {
                curl_multi_remove_handle(multi, transfer->handle());
                askPasswordChallenge();
                // The delegate may have cancelled during the challenge, which tears down the multi
                // handle, so the loop must not read from it again.
                return;
            }
            std::shared_ptr<NSError> error =
                transfer->errorForResult(result, NSURLErrorUserCancelledAuthentication);
            removeTransfer();
            end(error);
            return;
        }
    }

    // Builds a challenge from the held 401 and passes it to the delegate, or applies a default
    // answer at once if the delegate takes no challenges. The transfer stays in place while the
    // answer is awaited, since the held response may still have to be released.
    void askPasswordChallenge()
    {
        if (!delegate || !delegate->respondsToAuthenticationChallenges())
        {
            answerPasswordChallenge(NSURLChallengeAnswer{});
            return;
        }
        // Set before the delegate is called. While it lasts, nextFireDate() is kDistantFuture, so
        // the idle deadline does not run against a user typing a password.
        state = State::AwaitingAnswer;
        const std::optional<NSURL>& url = request.URL();
        const std::string scheme = transfer->heldChallengeResponse()->URL()
                                       ? transfer->heldChallengeResponse()->URL()->scheme()
                                       : url->scheme();
        const bool secure = strcasecmp(scheme.c_str(), "https") == 0;
        // The URL of the response is preferred to that of the request, as after a redirect the two
        // can name different hosts.
        const std::optional<NSURL>& at =
            transfer->heldChallengeResponse()->URL() ? transfer->heldChallengeResponse()->URL() : url;
        // An https URL without a port gives 443 and an http one gives 80, while an explicit 8443
        // is kept.
        const int port = at->port() >= 0 ? at->port() : (secure ? 443 : 80);
        auto space = std::make_shared<NSURLProtectionSpace>(
            at->host(), port, secure ? NSURLProtectionSpaceHTTPS : NSURLProtectionSpaceHTTP,
            transfer->heldRealm(), NSURLAuthenticationMethodHTTPBasic);
        std::weak_ptr<NSURLConnection> weakOwner = owner->weak_from_this();
        auto sender = std::make_shared<NSURLChallengeAnswerSender>(
            [this, weakOwner](const NSURLChallengeAnswer& reply)
            {
                // The lambda uses a plain this, which is valid while the owner lives. Locking the
                // weak pointer holds the owner through the store and the signal; an answer that
                // comes after its end is dropped.
                std::shared_ptr<NSURLConnection> alive = weakOwner.lock();
                if (!alive)
                {
                    return;
                }
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    // Only stored here, since the sender may run on another thread or inside the
                    // delegate call. perform() picks it up on the loop's thread.
                    answer = reply;
                }
                alive->signal();
            });
        auto challenge = std::make_shared<NSURLAuthenticationChallenge>(
            space, lastCredential, failures, transfer->heldChallengeResponse(), nullptr, sender);
        auto keep = delegate;
        keep->connectionWillSendRequestForAuthenticationChallenge(*owner, challenge);
    }

    // Acts on the answer in one of three ways: a new attempt with a user and password, a failure
    // with a cancelled-authentication error, or delivery of the held 401 as a normal response. A
    // credential without a password takes the third way, as does default handling once the URL's
    // credentials are used up or absent.
    void answerPasswordChallenge(const NSURLChallengeAnswer& reply)
    {
        state = State::Running;
        switch (reply.disposition)
        {
        case NSURLSessionAuthChallengeDisposition::UseCredential:
            if (reply.credential && reply.credential->hasPassword())
            {
                ++failures;
                lastCredential = reply.credential;
                removeTransfer();
                beginTransfer(true, reply.credential->user(), reply.credential->password());
                return;
            }
            break;
        case NSURLSessionAuthChallengeDisposition::CancelAuthenticationChallenge:
            removeTransfer();
            end(NSError::URLError(NSURLErrorUserCancelledAuthentication));
            return;
        case NSURLSessionAuthChallengeDisposition::PerformDefaultHandling:
            // Default handling answers with the URL's own user and password, once.
            if (!triedURLCredentials && transfer->hasURLCredentials())
            {
                triedURLCredentials = true;
                ++failures;
                const std::string user = request.URL()->user();
                const std::string password = request.URL()->password();
                removeTransfer();
                beginTransfer(true, user, password);
                return;
            }
            break;
        case NSURLSessionAuthChallengeDisposition::RejectProtectionSpace:
            break;
        }
        // Without a credential the 401 itself is the answer.
        transfer->releaseHeldResponse();
        removeTransfer();
        end(nullptr);
    }

    // Makes the queued delegate calls in order. A delegate that cancels in the middle clears both
    // the queue and the delegate field, so the loop condition is checked afresh after each call.
    void deliver()
    {
        while (!events.empty() && delegate)
        {
            // Moved out before the call, because a cancel() inside it clears the queue and would
            // destroy the event being delivered.
            Event event = std::move(events.front());
            events.pop_front();
            auto target = delegate;
            switch (event.kind)
            {
            case Event::Kind::Response:
                target->connectionDidReceiveResponse(*owner, event.response);
                break;
            case Event::Kind::Data:
                target->connectionDidReceiveData(*owner, event.data);
                break;
            case Event::Kind::Finish:
                // Set before the call, so a cancel() made inside it takes the short path and
                // leaves the teardown to perform().
                state = State::Done;
                target->connectionDidFinishLoading(*owner);
                break;
            case Event::Kind::Fail:
                state = State::Done;
                target->connectionDidFailWithError(*owner, event.error);
                break;
            }
        }
    }

    // Stops the watcher and lets curl go; safe to call twice.
    void stop()
    {
        if (watcher.joinable())
        {
            {
                // The lock is released again before join(): the watcher needs the mutex to see
                // stopWatcher, and joining while holding it would deadlock.
                std::lock_guard<std::mutex> lock(mutex);
                stopWatcher = true;
            }
            // The watcher may be blocked in either of two places, so both are woken: the condition
            // variable here and poll() through the eventfd next.
            served.notify_all();
            wakeWatcher();
            watcher.join();
        }
        // Curl may call onSocket while the handle is removed, and that writes to the wake
        // descriptor, so the descriptor is closed last.
        removeTransfer();
        if (multi != nullptr)
        {
            curl_multi_cleanup(multi);
            multi = nullptr;
        }
        if (wakeFd >= 0)
        {
            ::close(wakeFd);
            wakeFd = -1;
        }
    }

    // Ends everything: no delegate call after this. The connection may be destroyed by the last line.
    void teardown()
    {
        state = State::Done;
        events.clear();
        // Joins the watcher before the owner can go away, since the watcher calls signal() on it.
        stop();
        if (loop != nullptr)
        {
            loop->removeSource(owner);
            // Cleared so that the destructor does not remove the source a second time.
            loop = nullptr;
        }
        delegate.reset();
        std::shared_ptr<NSURLConnection> last = std::move(keepAlive);
    }
};

NSURLConnection::NSURLConnection(const NSURLRequest& request,
                                 std::shared_ptr<NSURLConnectionDelegate> delegate)
    : _impl(std::make_unique<Impl>())
{
    _impl->owner = this;
    _impl->request = request;
    _impl->delegate = std::move(delegate);
}

NSURLConnection::~NSURLConnection()
{
    // The destructor of Impl calls stop() again; by then there is nothing left to stop.
    _impl->stop();
    if (_impl->loop != nullptr)
    {
        _impl->loop->removeSource(this);
    }
}

std::shared_ptr<NSURLConnection> NSURLConnection::connectionWithRequest(
    const NSURLRequest& request, std::shared_ptr<NSURLConnectionDelegate> delegate, bool startImmediately)
{
    // The constructor is private, so std::make_shared cannot reach it. Shared ownership is
    // required, because start() and perform() call shared_from_this().
    std::shared_ptr<NSURLConnection> connection(new NSURLConnection(request, std::move(delegate)));
    if (startImmediately)
    {
        connection->start();
    }
    return connection;
}

const NSURLRequest& NSURLConnection::originalRequest() const
{
    return _impl->request;
}

const NSURLRequest& NSURLConnection::currentRequest() const
{
    // The same stored request as originalRequest(); further attempts after a challenge do not
    // replace it.
    return _impl->request;
}

void NSURLConnection::scheduleInRunLoop(NSRunLoop* runLoop, const std::string& mode)
{
    if (runLoop == nullptr || _impl->state == Impl::State::Done)
    {
        return;
    }
    // A connection belongs to one loop at a time. Moving it to another drops the old loop with all
    // its modes.
    if (_impl->loop != nullptr && _impl->loop != runLoop)
    {
        _impl->loop->removeSource(this);
        _impl->modes.clear();
    }
    _impl->loop = runLoop;
    _impl->modes.push_back(mode);
    runLoop->addSource(this, mode);
}

void NSURLConnection::unscheduleFromRunLoop(NSRunLoop* runLoop, const std::string& mode)
{
    if (runLoop == nullptr || runLoop != _impl->loop)
    {
        return;
    }
    runLoop->removeSource(this, mode);
    // Removes every entry of this mode, so scheduling twice in one mode is undone by a single
    // call.
    std::erase(_impl->modes, mode);
    if (_impl->modes.empty())
    {
        _impl->loop = nullptr;
    }
}

void NSURLConnection::start()
{
    // A second start(), or one after cancel(), does nothing.
    if (_impl->state != Impl::State::Idle)
    {
        return;
    }
    if (_impl->loop == nullptr)
    {
        scheduleInRunLoop(NSRunLoop::currentRunLoop(), NSDefaultRunLoopMode);
    }
    _impl->keepAlive = shared_from_this();
    _impl->beginTransfer(false, std::string(), std::string());
}

void NSURLConnection::cancel()
{
    // Cancelling before the start makes the connection unusable, as start() requires Idle. When
    // already Done, only the delegate is dropped.
    if (_impl->state == Impl::State::Done || _impl->state == Impl::State::Idle)
    {
        _impl->state = Impl::State::Done;
        _impl->delegate.reset();
        return;
    }
    // Curl does not allow its handles to be removed from within its own callbacks. The transfer is
    // told to abort, and perform() does the teardown when curl returns.
    if (_impl->inCurl > 0)
    {
        // Inside curl (a challenge): the handle is let go once curl returns.
        if (_impl->transfer)
        {
            _impl->transfer->abort();
        }
        _impl->state = Impl::State::Done;
        _impl->events.clear();
        _impl->delegate.reset();
        signal();
        return;
    }
    _impl->teardown();
}

// Tells the loop when to call perform() without a signal. Queued events and Ending are due at
// once; a running transfer is due at the earlier of curl's timer and its idle deadline. Socket
// activity is not covered here, as it comes through signal().
double NSURLConnection::nextFireDate() const
{
    const Impl& impl = *_impl;
    if (!impl.events.empty() || impl.state == Impl::State::Ending)
    {
        return -kDistantFuture;
    }
    if (impl.state != Impl::State::Running || !impl.transfer)
    {
        return kDistantFuture;
    }
    return std::min(impl.timerDeadline, impl.transfer->idleDeadline());
}

void NSURLConnection::perform()
{
    // A delegate call may drop the last outside reference (cancel, or the end of the connection).
    std::shared_ptr<NSURLConnection> self = shared_from_this();
    Impl& impl = *_impl;
    if (impl.state == Impl::State::Idle)
    {
        return;
    }
    std::map<int, int> ready;
    std::optional<NSURLChallengeAnswer> answer;
    {
        std::lock_guard<std::mutex> lock(impl.mutex);
        // Both are taken out under the lock and used after its release, because curl calls
        // onSocket, which locks the same mutex.
        ready.swap(impl.ready);
        answer.swap(impl.answer);
        impl.awaitingPerform = false;
    }
    impl.served.notify_all();

    if (impl.state == Impl::State::Running && impl.multi != nullptr && impl.transfer)
    {
        int running = 0;
        ++impl.inCurl;
        for (const auto& [socket, mask] : ready)
        {
            curl_multi_socket_action(impl.multi, socket, mask, &running);
        }
        if (HostClock::now() >= impl.timerDeadline)
        {
            // Reset before the call, since curl may set a new deadline through onTimer during it
            // and a later reset would wipe that out.
            impl.timerDeadline = Impl::kDistantFuture;
            curl_multi_socket_action(impl.multi, CURL_SOCKET_TIMEOUT, 0, &running);
        }
        --impl.inCurl;
        if (impl.state == Impl::State::Done)
        {
            impl.teardown(); // cancelled from inside curl
            return;
        }
        impl.readDone();
        // Checked after readDone(), so a transfer that completed in this same pass is not reported
        // as timed out.
        if (impl.state == Impl::State::Running && impl.transfer &&
            HostClock::now() >= impl.transfer->idleDeadline())
        {
            impl.removeTransfer();
            impl.end(NSError::URLError(NSURLErrorTimedOut));
        }
    }
    // An answer given during the delegate call in readDone() was stored after the swap above, so
    // it is handled by the next perform(), which its signal brings about.
    if (impl.state == Impl::State::AwaitingAnswer && answer)
    {
        impl.answerPasswordChallenge(*answer);
    }
    impl.deliver();
    if (impl.state == Impl::State::Done)
    {
        impl.teardown();
    }
}
} // namespace oskit
