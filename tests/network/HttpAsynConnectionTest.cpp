// The HTTP connection against the loopback server: statuses, bodies, pinning to a bundle certificate
// (and every way a pin can fail), password challenges and the schemes it sends.
#include "kite/network/HttpAsynConnection.h"
#include "oskit/foundation/NSError.h"
#include "tests/support/FileSandboxTest.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/RunLoopWait.h"

#include <gtest/gtest.h>

using kite::network::HttpAsynConnection;
using kite::test::LoopbackServer;
using kite::test::runMainLoopUntil;
using kite::test::ServerReply;
using kite::test::TestCertificates;

namespace
{
class HttpAsynConnectionTest : public kite::test::FileSandboxTest
{
protected:
    void SetUp() override
    {
        FileSandboxTest::SetUp();
        TestCertificates::instance().writeDerFiles(bundle(""));
    }

    static LoopbackServer::Options https(TestCertificates::Leaf leaf = TestCertificates::Leaf::Good)
    {
        LoopbackServer::Options options;
        options.scheme = LoopbackServer::Scheme::Https;
        options.leaf = leaf;
        return options;
    }

    static std::string body(const HttpAsynConnection& connection)
    {
        return std::string(connection.responseData().begin(), connection.responseData().end());
    }

    // Starts the request and turns the run loop until the connection says it has finished.
    std::shared_ptr<HttpAsynConnection> fetch(const std::string& url, const std::string& sslFile = "",
                                              std::shared_ptr<HttpAsynConnection> connection = nullptr)
    {
        if (!connection)
        {
            connection = HttpAsynConnection::create();
        }
        connection->setSslFile(sslFile);
        connection->startRequest(oskit::NSURLRequest::requestWithURL(
            oskit::NSURL::URLWithString(url), oskit::NSURLRequestCachePolicy::UseProtocolCachePolicy, 5));
        EXPECT_TRUE(runMainLoopUntil([&] { return connection->finish(); }));
        return connection;
    }
};

TEST_F(HttpAsynConnectionTest, CollectsOkAndKeepsTheBodyOfAnErrorStatusWhenStartedAgain)
{
    LoopbackServer server;
    server.route("/hello", ServerReply{.body = "hello", .headers = {{"X-Kind", "greeting"}}});
    auto connection = fetch(server.url("/hello"));
    EXPECT_EQ(connection->responseCode(), 200);
    EXPECT_EQ(connection->statusString(), "OK");
    EXPECT_EQ(body(*connection), "hello");
    EXPECT_EQ(connection->responseHeader().at("x-kind"), "greeting");
    EXPECT_GE(connection->getDataTime(), 1);
    EXPECT_EQ(connection->responseError(), nullptr);
    EXPECT_EQ(connection->connError(), nullptr);

    fetch(server.url("/missing"), "", connection);
    EXPECT_EQ(connection->responseCode(), 404);
    EXPECT_EQ(connection->statusString(), "not found");
    ASSERT_NE(connection->responseError(), nullptr);
    EXPECT_EQ(connection->responseError()->domain(), "KTBackendDomain");
    EXPECT_EQ(connection->responseError()->code(), 404);
    EXPECT_EQ(connection->responseError()->localizedDescription(), "Bad HTTP Response Code");
    EXPECT_EQ(body(*connection), "not found");
    EXPECT_EQ(connection->connError(), nullptr);
}

TEST_F(HttpAsynConnectionTest, TrustsTheServerOnlyThroughTheRightAnchor)
{
    struct Case
    {
        const char* name;
        TestCertificates::Leaf leaf;
        std::string sslFile;
        bool trusted;
    };
    const std::vector<Case> cases = {
        {"root as anchor", TestCertificates::Leaf::Good, "root", true},
        {"intermediate as anchor", TestCertificates::Leaf::Good, "intermediate", true},
        {"the leaf itself", TestCertificates::Leaf::Good, "leaf", true},
        {"an unrelated root", TestCertificates::Leaf::Good, "other-root", false},
        {"a leaf for another host", TestCertificates::Leaf::WrongHost, "root", false},
        {"an expired leaf", TestCertificates::Leaf::Expired, "root", false},
        {"a missing certificate file", TestCertificates::Leaf::Good, "missing", false},
        {"a file that is not DER", TestCertificates::Leaf::Good, "junk", false},
        {"no pin: the system's store", TestCertificates::Leaf::Good, "", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LoopbackServer server(https(c.leaf));
        server.route("/secret", ServerReply{.body = "secret"});
        auto connection = fetch(server.url("/secret"), c.sslFile);
        if (c.trusted)
        {
            EXPECT_EQ(connection->connError(), nullptr);
            EXPECT_EQ(connection->statusString(), "OK");
            EXPECT_EQ(body(*connection), "secret");
        }
        else
        {
            ASSERT_NE(connection->connError(), nullptr);
            EXPECT_EQ(connection->connError()->code(), oskit::NSURLErrorUserCancelledAuthentication);
            EXPECT_EQ(connection->responseCode(), 0);
            EXPECT_TRUE(connection->responseData().empty());
            EXPECT_EQ(server.requestCount("/secret"), 0);
        }
    }
}

TEST_F(HttpAsynConnectionTest, APasswordChallengeIsNotJudgedAsAServerTrust)
{
    LoopbackServer server(https());
    server.route("/private", ServerReply{.body = "members only", .basicAuth = "member:pass"});

    auto refused = fetch(server.url("/private"), "root");
    EXPECT_EQ(refused->connError(), nullptr);
    EXPECT_EQ(refused->responseCode(), 401);
    ASSERT_NE(refused->responseError(), nullptr);
    EXPECT_EQ(refused->responseError()->code(), 401);
    EXPECT_EQ(body(*refused), "unauthorized");

    const std::string withUser =
        "https://member:pass@127.0.0.1:" + std::to_string(server.port()) + "/private";
    auto admitted = fetch(withUser, "root");
    EXPECT_EQ(admitted->connError(), nullptr);
    EXPECT_EQ(admitted->responseCode(), 200);
    EXPECT_EQ(body(*admitted), "members only");
}

TEST_F(HttpAsynConnectionTest, SendsOnlyWebRequests)
{
    for (const char* url : {"file:///etc/hosts", "ftp://127.0.0.1/file", "data:text/plain,hello"})
    {
        SCOPED_TRACE(url);
        auto connection = HttpAsynConnection::create();
        connection->startRequest(oskit::NSURLRequest::requestWithURL(oskit::NSURL::URLWithString(url)));
        EXPECT_TRUE(connection->finish());
        ASSERT_NE(connection->connError(), nullptr);
        EXPECT_EQ(connection->connError()->code(), oskit::NSURLErrorUnsupportedURL);
        EXPECT_EQ(connection->conn(), nullptr);
    }
}
} // namespace
