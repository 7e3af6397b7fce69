// kite::network::HttpAsynConnection: the URL connection's delegate that collects one response.
#include "kite/network/HttpAsynConnection.h"

#include "kite/core/Log.h"
#include "oskit/foundation/NSBundle.h"
#include "oskit/foundation/NSRunLoop.h"
#include "oskit/security/SecTrust.h"

#include <cstdio>

namespace kite::network
{
namespace
{
// Drives one URL connection from start to finish and keeps what its callbacks deliver.
// startRequest makes this object the connection's delegate; the response callback then sets status
// and header fields, the data callback appends body bytes, and the failure or finish callback
// raises _finish. A bad status goes to _responseError and a failed transfer to _connError, so
// whoever waits for _finish has to look at both. A server's trust challenge is decided by
// shouldTrustProtectionSpace before the request can go on.
const std::string kBackendDomain = "KTBackendDomain";
// A certificate is a few kilobytes; a bigger "certificate" is not one.
constexpr long kMaxCertificateSize = 64 * 1024;

// Gives the whole file, or empty data when it cannot be opened or measured, is empty, or is over
// the limit.
oskit::NSData readBundleFile(const std::string& path)
{
    oskit::NSData data;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
    {
        return data;
    }
    if (std::fseek(file, 0, SEEK_END) == 0)
    {
        const long size = std::ftell(file);
        // ftell answers -1 on failure, so the size must be found positive before it is cast to
        // size_t.
        if (size > 0 && size <= kMaxCertificateSize && std::fseek(file, 0, SEEK_SET) == 0)
        {
            data.resize(static_cast<size_t>(size));
            // Trims the buffer to what was really read: if 1200 bytes were expected and 1000 came,
            // 1000 remain and no zero padding follows them.
            data.resize(std::fread(data.data(), 1, data.size(), file));
        }
    }
    std::fclose(file);
    return data;
}

// A trust the system accepts: evaluated without error, and judged "proceed" or "unspecified".
bool evaluatesAsTrusted(const oskit::SecTrustRef& trust)
{
    oskit::SecTrustResultType result = oskit::kSecTrustResultInvalid;
    const oskit::OSStatus status = oskit::SecTrustEvaluate(trust, &result);
    return status == oskit::errSecSuccess &&
           (result == oskit::kSecTrustResultProceed || result == oskit::kSecTrustResultUnspecified);
}
} // namespace

std::shared_ptr<HttpAsynConnection> HttpAsynConnection::create()
{
    // The constructor is private, so std::make_shared cannot reach it. The object must be owned by
    // a shared_ptr, because startRequest calls shared_from_this.
    return std::shared_ptr<HttpAsynConnection>(new HttpAsynConnection());
}

void HttpAsynConnection::startRequest(const oskit::NSURLRequest& request)
{
    _finish = false;
    _responseData.clear();
    _getDataTime = 0;
    _responseError.reset();
    _connError.reset();
    if (_conn)
    {
        // A cancelled connection sends its delegate nothing more, so the old transfer cannot add
        // bytes to the new body.
        _conn->cancel();
        _conn.reset();
    }
    // Only web requests: anything else has no HTTP response to read.
    if (!request.URL() || !request.URL()->isHTTPURL())
    {
        _connError = oskit::NSError::URLError(request.URL() ? oskit::NSURLErrorUnsupportedURL
                                                            : oskit::NSURLErrorBadURL);
        // No connection is made on this path and no callback will follow, so the end has to be
        // flagged here.
        _finish = true;
        return;
    }
    // Created without starting, so that the run loop is chosen before the first callback can come.
    // Callbacks arrive only while this thread's loop runs in the default mode.
    _conn = oskit::NSURLConnection::connectionWithRequest(request, shared_from_this(), false);
    _conn->scheduleInRunLoop(oskit::NSRunLoop::currentRunLoop(), oskit::NSDefaultRunLoopMode);
    _conn->start();
}

void HttpAsynConnection::connectionDidReceiveResponse(oskit::NSURLConnection&,
                                                      const std::shared_ptr<oskit::NSURLResponse>& response)
{
    auto http = std::dynamic_pointer_cast<oskit::NSHTTPURLResponse>(response);
    // One request can bring more than one response; only the bytes after the latest belong to it.
    _responseData.clear();
    if (!http)
    {
        _responseHeader.clear();
        _responseCode = 0;
        _statusString.clear();
        _responseError = oskit::NSError::errorWithDomain(
            kBackendDomain, 0,
            {{oskit::NSLocalizedDescriptionKey, oskit::NSObject("Bad HTTP Response Code")}});
        return;
    }
    _responseHeader = http->allHeaderFields();
    _responseCode = http->statusCode();
    _statusString = _responseCode == 200
                        ? std::string("OK")
                        : oskit::NSHTTPURLResponse::localizedStringForStatusCode(_responseCode);
    // A 404 sets an error with code 404, yet its body is still collected; a 204 sets none.
    if (_responseCode < 200 || _responseCode > 299)
    {
        _responseError = oskit::NSError::errorWithDomain(
            kBackendDomain, static_cast<long>(_responseCode),
            {{oskit::NSLocalizedDescriptionKey, oskit::NSObject("Bad HTTP Response Code")}});
    }
}

void HttpAsynConnection::connectionDidReceiveData(oskit::NSURLConnection&, const oskit::NSData& data)
{
    // The body comes in pieces: 1000 bytes and then 500 leave 1500 here and a count of 2.
    _responseData.insert(_responseData.end(), data.begin(), data.end());
    ++_getDataTime;
}

void HttpAsynConnection::connectionDidFailWithError(oskit::NSURLConnection&,
                                                    const std::shared_ptr<oskit::NSError>& error)
{
    // Bytes received before the failure stay in _responseData, so a body that is not empty does
    // not prove success.
    _connError = error;
    _finish = true;
}

void HttpAsynConnection::connectionDidFinishLoading(oskit::NSURLConnection&)
{
    // Also reached after a 404, since the transfer itself succeeded.
    _finish = true;
}

bool HttpAsynConnection::shouldTrustProtectionSpace(const oskit::NSURLProtectionSpace& space)
{
    const oskit::SecTrustRef& trust = space.serverTrust();
    if (!trust)
    {
        return false;
    }
    if (_sslFile.empty())
    {
        return evaluatesAsTrusted(trust);
    }
    const std::string path = oskit::NSBundle::mainBundle().pathForResource(_sslFile, "der", "");
    oskit::SecCertificateRef certificate =
        path.empty() ? nullptr : oskit::SecCertificateCreateWithData(readBundleFile(path));
    if (!certificate)
    {
        // Without the anchor nothing can be pinned, and trusting anything else would defeat the pin.
        log("HttpAsynConnection: the certificate \"%s.der\" is missing from the bundle or not DER; the "
            "server is not trusted",
            _sslFile.c_str());
        return false;
    }
    // Must come before the evaluation: once anchors are set, only chains ending in them are
    // accepted, and the system's own roots no longer count.
    if (oskit::SecTrustSetAnchorCertificates(trust, {certificate}) != oskit::errSecSuccess)
    {
        return false;
    }
    return evaluatesAsTrusted(trust);
}

void HttpAsynConnection::connectionWillSendRequestForAuthenticationChallenge(
    oskit::NSURLConnection&, const std::shared_ptr<oskit::NSURLAuthenticationChallenge>& challenge)
{
    oskit::NSURLAuthenticationChallengeSender* sender = challenge->sender();
    const oskit::NSURLProtectionSpace& space = challenge->protectionSpace();
    // Only a server's trust is judged here; a password challenge is the system's to handle.
    if (space.authenticationMethod() != oskit::NSURLAuthenticationMethodServerTrust)
    {
        sender->performDefaultHandlingForAuthenticationChallenge(*challenge);
        return;
    }
    if (shouldTrustProtectionSpace(space))
    {
        // The credential wraps the same trust object that was just judged.
        sender->useCredential(oskit::NSURLCredential::credentialForTrust(space.serverTrust()), *challenge);
    }
    else
    {
        sender->cancelAuthenticationChallenge(*challenge);
    }
}
} // namespace kite::network
