// kite::network::HttpAsynConnection: one HTTP request on a URL connection of the current run loop, collecting
// status, header fields, body and errors; with sslFile set the server is pinned to that bundle certificate.
#pragma once

#include "oskit/foundation/NSURLConnection.h"

#include <cstdint>
#include <memory>
#include <string>

namespace oskit
{
class NSRunLoop;
}

namespace kite::network
{
class HttpAsynConnection : public oskit::NSURLConnectionDelegate,
                           public std::enable_shared_from_this<HttpAsynConnection>
{
public:
    static std::shared_ptr<HttpAsynConnection> create();

    // Set by the caller; the connection itself does not read them.
    const std::string& srcURL() const { return _srcURL; }
    void setSrcURL(const std::string& url) { _srcURL = url; }
    oskit::NSRunLoop* runLoop() const { return _runLoop; }
    void setRunLoop(oskit::NSRunLoop* loop) { _runLoop = loop; }
    // The name, without extension, of a DER certificate in the bundle; empty: no pinning.
    const std::string& sslFile() const { return _sslFile; }
    void setSslFile(const std::string& name) { _sslFile = name; }

    const oskit::NSHTTPHeaderFields& responseHeader() const { return _responseHeader; }
    const oskit::NSData& responseData() const { return _responseData; }
    int64_t responseCode() const { return _responseCode; }
    const std::string& statusString() const { return _statusString; }
    // How many times data arrived.
    int64_t getDataTime() const { return _getDataTime; }
    // Set for statuses outside 200 to 299 (domain "KTBackendDomain", the status as its code).
    const std::shared_ptr<oskit::NSError>& responseError() const { return _responseError; }
    // Set when the transfer failed.
    const std::shared_ptr<oskit::NSError>& connError() const { return _connError; }
    const std::shared_ptr<oskit::NSURLConnection>& conn() const { return _conn; }
    bool finish() const { return _finish; }

    // Clears the previous result and starts the request on the current run loop. Only http and https
    // requests are sent; any other fails at once through connError.
    void startRequest(const oskit::NSURLRequest& request);
    // Whether a server's trust is good enough: the bundle's certificate as its only anchor when sslFile is
    // set, the system's store otherwise. A missing or unreadable certificate trusts nothing.
    bool shouldTrustProtectionSpace(const oskit::NSURLProtectionSpace& space);

    void connectionDidReceiveResponse(oskit::NSURLConnection& connection,
                                      const std::shared_ptr<oskit::NSURLResponse>& response) override;
    void connectionDidReceiveData(oskit::NSURLConnection& connection, const oskit::NSData& data) override;
    void connectionDidFailWithError(oskit::NSURLConnection& connection,
                                    const std::shared_ptr<oskit::NSError>& error) override;
    void connectionDidFinishLoading(oskit::NSURLConnection& connection) override;
    bool respondsToAuthenticationChallenges() const override { return true; }
    void connectionWillSendRequestForAuthenticationChallenge(
        oskit::NSURLConnection& connection,
        const std::shared_ptr<oskit::NSURLAuthenticationChallenge>& challenge) override;

private:
    HttpAsynConnection() = default;

    std::string _srcURL;
    std::string _sslFile;
    oskit::NSRunLoop* _runLoop = nullptr;
    oskit::NSHTTPHeaderFields _responseHeader;
    oskit::NSData _responseData;
    int64_t _responseCode = 0;
    std::string _statusString;
    int64_t _getDataTime = 0;
    std::shared_ptr<oskit::NSError> _responseError;
    std::shared_ptr<oskit::NSError> _connError;
    std::shared_ptr<oskit::NSURLConnection> _conn;
    bool _finish = false;
};
} // namespace kite::network
