// The URL loading layer under the downloader and the HTTP connection: URL parsing, texts, sessions and
// connections against the loopback server.
#include "oskit/foundation/NSOperationQueue.h"
#include "oskit/foundation/NSPropertyListSerialization.h"
#include "oskit/foundation/NSRunLoop.h"
#include "oskit/foundation/NSURLConnection.h"
#include "oskit/foundation/NSURLSession.h"
#include "tests/support/FileSandboxTest.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/RunLoopWait.h"

#include <gtest/gtest.h>

#include <limits>

using kite::test::LoopbackServer;
using kite::test::runMainLoopUntil;
using kite::test::ServerReply;
using kite::test::TestCertificates;
using oskit::NSData;
using oskit::NSURL;

namespace
{
TEST(NSURLTest, ParsesWhatIsAURLAndNothingElse)
{
    struct Case
    {
        std::string text;
        std::string scheme, host;
        int port;
        std::string path, query, user, password, loggable;
    };
    const std::vector<Case> valid = {
        {"http://example.org/a/b?q=1#top", "http", "example.org", -1, "/a/b", "q=1", "", "",
         "http://example.org/a/b"},
        {"https://user:p%40ss@127.0.0.1:8443/x%20y", "https", "127.0.0.1", 8443, "/x y", "", "user", "p@ss",
         "https://127.0.0.1:8443/x%20y"},
        {"http://[::1]:80/", "http", "::1", 80, "/", "", "", "", "http://[::1]:80/"},
        {"HTTP://Example.org", "http", "Example.org", -1, "", "", "", "", "http://Example.org"},
        {"relative/path?x", "", "", -1, "relative/path", "x", "", "", "relative/path"},
        {"file:///tmp/a", "file", "", -1, "/tmp/a", "", "", "", "file:///tmp/a"},
    };
    for (const Case& c : valid)
    {
        SCOPED_TRACE(c.text);
        auto url = NSURL::URLWithString(c.text);
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->absoluteString(), c.text) << "nothing is re-encoded";
        EXPECT_EQ(url->scheme(), c.scheme);
        EXPECT_EQ(url->host(), c.host);
        EXPECT_EQ(url->port(), c.port);
        EXPECT_EQ(url->path(), c.path);
        EXPECT_EQ(url->query(), c.query);
        EXPECT_EQ(url->user(), c.user);
        EXPECT_EQ(url->password(), c.password);
        EXPECT_EQ(url->loggableString(), c.loggable);
    }
    for (const std::string text :
         {"", "not a url", "http://exa mple.org/", "http://example.org/%zz", "http://example.org/a#b#c",
          "http://example.org:99999/", "http://example.org:8a/", "http://[::1/", "1http://x/",
          "http://example.org/é", "http://example.org/<b>", "http://example.org/\"q\"", "127.0.0.1:80/x"})
    {
        EXPECT_FALSE(NSURL::URLWithString(text).has_value()) << text;
    }
    auto file = NSURL::fileURLWithPath("/tmp/a b#c.txt");
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->absoluteString(), "file:///tmp/a%20b%23c.txt");
    EXPECT_EQ(file->path(), "/tmp/a b#c.txt");
    EXPECT_TRUE(file->isFileURL());
}

TEST(NSURLTest, StatusAndErrorTextsAreTheSystemsEnglishOnes)
{
    EXPECT_EQ(oskit::NSHTTPURLResponse::localizedStringForStatusCode(200), "no error");
    EXPECT_EQ(oskit::NSHTTPURLResponse::localizedStringForStatusCode(404), "not found");
    EXPECT_EQ(oskit::NSHTTPURLResponse::localizedStringForStatusCode(299), "success");
    EXPECT_EQ(oskit::NSHTTPURLResponse::localizedStringForStatusCode(499), "client error");
    EXPECT_EQ(oskit::NSError::URLError(oskit::NSURLErrorTimedOut)->localizedDescription(),
              "The request timed out.");
    EXPECT_EQ(oskit::NSError::URLError(oskit::NSURLErrorCancelled)->localizedDescription(), "cancelled");
    EXPECT_EQ(oskit::NSError::URLError(oskit::NSURLErrorUnsupportedURL)->domain(), "NSURLErrorDomain");
}

TEST(NSURLTest, ARequestTimeoutOutsideItsRangeIsBroughtIntoIt)
{
    using oskit::NSURLRequest;
    const double longest = NSURLRequest::kMaxTimeoutInterval;
    const std::vector<std::pair<double, double>> cases = {
        {45, 45},
        {longest, longest},
        {longest + 1, longest},
        {1e300, longest},
        {std::numeric_limits<double>::infinity(), longest},
        {0, NSURLRequest::kDefaultTimeoutInterval},
        {-1, NSURLRequest::kDefaultTimeoutInterval},
        {std::numeric_limits<double>::quiet_NaN(), NSURLRequest::kDefaultTimeoutInterval},
    };
    for (const auto& [given, kept] : cases)
    {
        const NSURLRequest request =
            NSURLRequest::requestWithURL(NSURL::URLWithString("http://example.org/"),
                                         oskit::NSURLRequestCachePolicy::UseProtocolCachePolicy, given);
        EXPECT_EQ(request.timeoutInterval(), kept) << given;
    }
}

// Records every delegate call, and whether each came on the main thread.
class Recorder : public oskit::NSURLSessionDelegate
{
public:
    using ChallengeHandler =
        std::function<void(const std::shared_ptr<oskit::NSURLAuthenticationChallenge>&, ChallengeCompletion)>;

    bool respondsToChallenges() const override { return static_cast<bool>(onChallenge); }
    void didReceiveChallenge(oskit::NSURLSession&, oskit::NSURLSessionTask&,
                             const std::shared_ptr<oskit::NSURLAuthenticationChallenge>& challenge,
                             ChallengeCompletion completion) override
    {
        note("challenge");
        onChallenge(challenge, std::move(completion));
    }
    void didReceiveResponse(oskit::NSURLSession&, oskit::NSURLSessionDataTask&,
                            const std::shared_ptr<oskit::NSURLResponse>& received) override
    {
        note("response");
        response = received;
    }
    void didReceiveData(oskit::NSURLSession&, oskit::NSURLSessionDataTask&, const NSData& bytes) override
    {
        note("data");
        data.insert(data.end(), bytes.begin(), bytes.end());
    }
    void didFinishDownloadingToURL(oskit::NSURLSession&, oskit::NSURLSessionDownloadTask&,
                                   const std::optional<oskit::NSURL>& location) override
    {
        note("finish");
        downloaded = location->path();
        downloadedContent = kite::test::readFile(downloaded);
    }
    void didCompleteWithError(oskit::NSURLSession&, oskit::NSURLSessionTask&,
                              const std::shared_ptr<oskit::NSError>& failure) override
    {
        note("complete");
        error = failure;
        completed = true;
    }
    void didBecomeInvalidWithError(oskit::NSURLSession&, const std::shared_ptr<oskit::NSError>&) override
    {
        note("invalid");
    }

    // Each kind of call once, in the order they first came.
    std::vector<std::string> kinds() const
    {
        std::vector<std::string> out;
        for (const std::string& call : calls)
        {
            if (out.empty() || out.back() != call)
            {
                out.push_back(call);
            }
        }
        return out;
    }

    ChallengeHandler onChallenge;
    std::vector<std::string> calls;
    bool allOnMainThread = true;
    std::shared_ptr<oskit::NSURLResponse> response;
    NSData data;
    std::string downloaded;
    std::string downloadedContent;
    std::shared_ptr<oskit::NSError> error;
    bool completed = false;

private:
    void note(const std::string& call)
    {
        calls.push_back(call);
        allOnMainThread = allOnMainThread && oskit::NSThread::isMainThread();
    }
};

class URLSessionTest : public kite::test::FileSandboxTest
{
protected:
    std::shared_ptr<oskit::NSURLSession> session(const std::shared_ptr<Recorder>& recorder)
    {
        return oskit::NSURLSession::sessionWithConfiguration(
            oskit::NSURLSessionConfiguration::defaultSessionConfiguration(), recorder, nullptr);
    }
    static oskit::NSURLRequest request(const std::string& url)
    {
        return oskit::NSURLRequest::requestWithURL(NSURL::URLWithString(url),
                                                   oskit::NSURLRequestCachePolicy::UseProtocolCachePolicy, 5);
    }
    // Runs a data task to its end.
    std::shared_ptr<Recorder> fetch(const std::string& url, Recorder::ChallengeHandler onChallenge = nullptr)
    {
        auto recorder = std::make_shared<Recorder>();
        recorder->onChallenge = std::move(onChallenge);
        auto s = session(recorder);
        s->dataTaskWithRequest(request(url))->resume();
        EXPECT_TRUE(runMainLoopUntil([&] { return recorder->completed; }));
        return recorder;
    }
    static long status(const Recorder& recorder)
    {
        auto http = std::dynamic_pointer_cast<oskit::NSHTTPURLResponse>(recorder.response);
        return http ? http->statusCode() : 0;
    }
    static std::string text(const NSData& data) { return std::string(data.begin(), data.end()); }

    LoopbackServer server;
};

TEST_F(URLSessionTest, DelegateCallsComeOnTheMainThreadAndRedirectsAreFollowedOnTheWeb)
{
    server.route("/hop", ServerReply{.status = 302, .headers = {{"Location", "/target"}}});
    server.route("/target", ServerReply{.body = "arrived"});
    server.route("/away", ServerReply{.status = 302, .headers = {{"Location", "ftp://127.0.0.1/file"}}});
    server.route("/loop", ServerReply{.status = 302, .headers = {{"Location", "/loop"}}});

    auto followed = fetch(server.url("/hop"));
    EXPECT_EQ(followed->kinds(), (std::vector<std::string>{"response", "data", "complete"}));
    EXPECT_TRUE(followed->allOnMainThread);
    EXPECT_EQ(followed->error, nullptr);
    EXPECT_EQ(status(*followed), 200);
    EXPECT_EQ(followed->response->URL()->path(), "/target");
    EXPECT_EQ(text(followed->data), "arrived");

    auto away = fetch(server.url("/away"));
    ASSERT_NE(away->error, nullptr);
    EXPECT_EQ(away->error->code(), oskit::NSURLErrorUnsupportedURL);
    auto loop = fetch(server.url("/loop"));
    ASSERT_NE(loop->error, nullptr);
    EXPECT_EQ(loop->error->code(), oskit::NSURLErrorHTTPTooManyRedirects);
}

TEST_F(URLSessionTest, ADownloadTaskHandsOverItsFileAndRemovesItAfterwards)
{
    server.route("/file", ServerReply{.size = 100 * 1000});
    auto recorder = std::make_shared<Recorder>();
    auto s = session(recorder);
    auto task = s->downloadTaskWithRequest(request(server.url("/file")));
    task->resume();
    ASSERT_TRUE(runMainLoopUntil([&] { return recorder->completed; }));

    EXPECT_EQ(recorder->error, nullptr);
    EXPECT_EQ(recorder->downloadedContent, LoopbackServer::pattern(0, 100 * 1000));
    EXPECT_FALSE(kite::test::exists(recorder->downloaded));
    EXPECT_EQ(task->state(), oskit::NSURLSessionTask::State::Completed);
    EXPECT_EQ(task->countOfBytesReceived(), 100 * 1000);
}

TEST_F(URLSessionTest, CancellingCompletesWithCancelledAndGivesResumeDataOnlyWhenItCan)
{
    server.route("/stall", ServerReply{.size = 1000, .stallAfter = 10});
    auto recorder = std::make_shared<Recorder>();
    auto s = session(recorder);
    auto dataTask = s->dataTaskWithRequest(request(server.url("/stall")));
    dataTask->resume();
    ASSERT_TRUE(runMainLoopUntil([&] { return recorder->data.size() == 10; }));
    dataTask->cancel();
    ASSERT_TRUE(runMainLoopUntil([&] { return recorder->completed; }));
    ASSERT_NE(recorder->error, nullptr);
    EXPECT_EQ(recorder->error->code(), oskit::NSURLErrorCancelled);

    // Without an entity tag or a date there is nothing to check a resumed download against.
    recorder->completed = false;
    auto download = s->downloadTaskWithRequest(request(server.url("/stall")));
    download->resume();
    ASSERT_TRUE(runMainLoopUntil([&] { return download->countOfBytesReceived() == 10; }));
    bool handed = false;
    NSData resumeData{1};
    download->cancelByProducingResumeData(
        [&](const NSData& data)
        {
            handed = true;
            resumeData = data;
        });
    ASSERT_TRUE(runMainLoopUntil([&] { return handed && recorder->completed; }));
    EXPECT_TRUE(resumeData.empty());
    EXPECT_EQ(recorder->error->code(), oskit::NSURLErrorCancelled);
}

TEST_F(URLSessionTest, ResumeDataIsTakenOnlyWhenItIsTheSessionsOwn)
{
    server.route("/big",
                 ServerReply{.size = 100 * 1000, .stallAfter = 30 * 1000, .etag = "\"e\"", .ranges = true});
    auto recorder = std::make_shared<Recorder>();
    auto s = session(recorder);
    auto download = s->downloadTaskWithRequest(request(server.url("/big")));
    download->resume();
    ASSERT_TRUE(runMainLoopUntil([&] { return download->countOfBytesReceived() == 30 * 1000; }));
    NSData blob;
    download->cancelByProducingResumeData([&](const NSData& data) { blob = data; });
    ASSERT_TRUE(runMainLoopUntil([&] { return !blob.empty(); }));
    ASSERT_NE(s->downloadTaskWithResumeData(blob), nullptr);

    const oskit::NSDictionary original =
        oskit::NSPropertyListSerialization::propertyListWithData(blob.data(), blob.size())->dictionary();
    auto altered = [&](const std::string& key, oskit::NSObject value)
    {
        oskit::NSDictionary copy = original;
        copy[key] = std::move(value);
        const std::string xml =
            *oskit::NSPropertyListSerialization::dataWithPropertyList(oskit::NSObject(copy));
        return NSData(xml.begin(), xml.end());
    };
    const std::vector<std::pair<std::string, NSData>> refused = {
        {"junk", NSData{'j', 'u', 'n', 'k'}},
        {"too big", NSData(oskit::NSURLSession::kMaxResumeDataSize + 1, ' ')},
        {"another version", altered("oskit.resume.version", oskit::NSNumber::numberWithInt(2))},
        {"a file outside", altered("file", "../../../etc/passwd")},
        {"another file name", altered("file", "notes.txt")},
        {"not a web URL", altered("url", "file:///etc/passwd")},
        {"more bytes than the file has", altered("offset", oskit::NSNumber::numberWithLongLong(1 << 30))},
        {"no validator", altered("validator", "")},
    };
    for (const auto& [name, data] : refused)
    {
        EXPECT_EQ(s->downloadTaskWithResumeData(data), nullptr) << name;
    }
}

TEST_F(URLSessionTest, ASessionDelegateDecidesTheServersTrustInsideTheHandshake)
{
    LoopbackServer::Options options;
    options.scheme = LoopbackServer::Scheme::Https;
    LoopbackServer secure(options);
    secure.route("/secret", ServerReply{.body = "secret"});
    auto pinToRoot = [](const std::shared_ptr<oskit::NSURLAuthenticationChallenge>& challenge,
                        oskit::NSURLSessionDelegate::ChallengeCompletion completion)
    {
        const oskit::SecTrustRef& trust = challenge->protectionSpace().serverTrust();
        oskit::SecTrustSetAnchorCertificates(
            trust, {oskit::SecCertificateCreateWithData(
                       TestCertificates::der(TestCertificates::instance().root()))});
        completion(oskit::NSURLSessionAuthChallengeDisposition::UseCredential,
                   oskit::NSURLCredential::credentialForTrust(trust));
    };

    auto pinned = fetch(secure.url("/secret"), pinToRoot);
    EXPECT_EQ(pinned->error, nullptr);
    EXPECT_EQ(text(pinned->data), "secret");
    EXPECT_TRUE(pinned->allOnMainThread);

    // An answer given later, from another turn of the loop, is waited for.
    auto later = fetch(secure.url("/secret"),
                       [&](const auto& challenge, auto completion) {
                           oskit::NSOperationQueue::mainQueue()->addOperationWithBlock(
                               [=] { pinToRoot(challenge, completion); });
                       });
    EXPECT_EQ(later->error, nullptr);
    EXPECT_EQ(text(later->data), "secret");

    // Vouching for a trust that does not hold up changes nothing.
    auto vouched = fetch(secure.url("/secret"),
                         [](const auto& challenge, auto completion)
                         {
                             completion(oskit::NSURLSessionAuthChallengeDisposition::UseCredential,
                                        oskit::NSURLCredential::credentialForTrust(
                                            challenge->protectionSpace().serverTrust()));
                         });
    ASSERT_NE(vouched->error, nullptr);
    EXPECT_EQ(vouched->error->code(), oskit::NSURLErrorServerCertificateHasUnknownRoot);

    auto cancelled = fetch(
        secure.url("/secret"), [](const auto&, auto completion)
        { completion(oskit::NSURLSessionAuthChallengeDisposition::CancelAuthenticationChallenge, nullptr); });
    ASSERT_NE(cancelled->error, nullptr);
    EXPECT_EQ(cancelled->error->code(), oskit::NSURLErrorCancelled);

    auto unasked = fetch(secure.url("/secret"));
    ASSERT_NE(unasked->error, nullptr);
    EXPECT_EQ(unasked->error->code(), oskit::NSURLErrorServerCertificateHasUnknownRoot);
    EXPECT_EQ(unasked->kinds(), (std::vector<std::string>{"complete"}));
    EXPECT_EQ(secure.requestCount("/secret"), 2);
}

// A connection delegate that answers through a function and records the outcome.
class ConnectionRecorder : public oskit::NSURLConnectionDelegate
{
public:
    bool respondsToAuthenticationChallenges() const override { return static_cast<bool>(onChallenge); }
    void connectionWillSendRequestForAuthenticationChallenge(
        oskit::NSURLConnection& connection,
        const std::shared_ptr<oskit::NSURLAuthenticationChallenge>& challenge) override
    {
        methods.push_back(challenge->protectionSpace().authenticationMethod());
        onChallenge(connection, challenge);
    }
    void connectionDidReceiveResponse(oskit::NSURLConnection&,
                                      const std::shared_ptr<oskit::NSURLResponse>& received) override
    {
        response = std::dynamic_pointer_cast<oskit::NSHTTPURLResponse>(received);
    }
    void connectionDidReceiveData(oskit::NSURLConnection& connection, const NSData& bytes) override
    {
        ++dataCalls;
        data.insert(data.end(), bytes.begin(), bytes.end());
        if (onData)
        {
            onData(connection);
        }
    }
    void connectionDidFailWithError(oskit::NSURLConnection&,
                                    const std::shared_ptr<oskit::NSError>& failure) override
    {
        error = failure;
        ended = true;
    }
    void connectionDidFinishLoading(oskit::NSURLConnection&) override { ended = true; }

    std::function<void(oskit::NSURLConnection&, const std::shared_ptr<oskit::NSURLAuthenticationChallenge>&)>
        onChallenge;
    std::function<void(oskit::NSURLConnection&)> onData;
    std::vector<std::string> methods;
    std::shared_ptr<oskit::NSHTTPURLResponse> response;
    NSData data;
    int dataCalls = 0;
    std::shared_ptr<oskit::NSError> error;
    bool ended = false;
};

TEST_F(URLSessionTest, ConnectionChallengesAreAnsweredInTheCallOrLaterAndAConnectionMayBeCancelledFromOne)
{
    LoopbackServer::Options options;
    options.scheme = LoopbackServer::Scheme::Https;
    LoopbackServer secure(options);
    secure.route("/private", ServerReply{.size = 50 * 1000, .writeSize = 1000, .basicAuth = "member:pass"});
    auto start = [&](const std::shared_ptr<ConnectionRecorder>& recorder) {
        return oskit::NSURLConnection::connectionWithRequest(request(secure.url("/private")), recorder, true);
    };
    auto pin = [](const std::shared_ptr<oskit::NSURLAuthenticationChallenge>& challenge)
    {
        const oskit::SecTrustRef& trust = challenge->protectionSpace().serverTrust();
        oskit::SecTrustSetAnchorCertificates(
            trust, {oskit::SecCertificateCreateWithData(
                       TestCertificates::der(TestCertificates::instance().root()))});
        challenge->sender()->useCredential(oskit::NSURLCredential::credentialForTrust(trust), *challenge);
    };

    // The trust is answered in the call; the password a turn later.
    auto answered = std::make_shared<ConnectionRecorder>();
    answered->onChallenge = [&](oskit::NSURLConnection&, const auto& challenge)
    {
        if (challenge->protectionSpace().authenticationMethod() ==
            oskit::NSURLAuthenticationMethodServerTrust)
        {
            pin(challenge);
            return;
        }
        EXPECT_EQ(challenge->protectionSpace().realm(), "kite");
        oskit::NSOperationQueue::mainQueue()->addOperationWithBlock(
            [challenge]
            {
                challenge->sender()->useCredential(
                    oskit::NSURLCredential::credentialWithUser("member", "pass",
                                                               oskit::NSURLCredentialPersistence::None),
                    *challenge);
            });
    };
    auto connection = start(answered);
    ASSERT_TRUE(runMainLoopUntil([&] { return answered->ended; }));
    EXPECT_EQ(answered->error, nullptr);
    ASSERT_NE(answered->response, nullptr);
    EXPECT_EQ(answered->response->statusCode(), 200);
    EXPECT_EQ(answered->data.size(), 50u * 1000u);
    // The retry with the password goes over the connection already judged.
    EXPECT_EQ(answered->methods, (std::vector<std::string>{oskit::NSURLAuthenticationMethodServerTrust,
                                                           oskit::NSURLAuthenticationMethodHTTPBasic}));

    // A server-trust challenge left unanswered when the call returns refuses the connection.
    auto silent = std::make_shared<ConnectionRecorder>();
    std::shared_ptr<oskit::NSURLAuthenticationChallenge> kept;
    silent->onChallenge = [&](oskit::NSURLConnection&, const auto& challenge) { kept = challenge; };
    connection = start(silent);
    ASSERT_TRUE(runMainLoopUntil([&] { return silent->ended; }));
    ASSERT_NE(silent->error, nullptr);
    EXPECT_EQ(silent->error->code(), oskit::NSURLErrorUserCancelledAuthentication);
    pin(kept); // too late: nothing happens

    // Cancelling from a delegate call ends the connection there: no further call.
    auto quitter = std::make_shared<ConnectionRecorder>();
    quitter->onChallenge = [&](oskit::NSURLConnection&, const auto& challenge)
    {
        if (challenge->protectionSpace().authenticationMethod() ==
            oskit::NSURLAuthenticationMethodServerTrust)
        {
            pin(challenge);
            return;
        }
        challenge->sender()->performDefaultHandlingForAuthenticationChallenge(*challenge);
    };
    quitter->onData = [](oskit::NSURLConnection& c) { c.cancel(); };
    connection = start(quitter);
    ASSERT_TRUE(runMainLoopUntil([&] { return quitter->dataCalls > 0; }));
    const std::weak_ptr<oskit::NSURLConnection> weak = connection;
    connection.reset();
    EXPECT_TRUE(runMainLoopUntil([&] { return weak.expired(); })) << "an ended connection lets itself go";
    EXPECT_EQ(quitter->dataCalls, 1);
    EXPECT_FALSE(quitter->ended);
}
} // namespace
