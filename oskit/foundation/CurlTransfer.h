// One request on a libcurl handle, shared by sessions and connections: http and https only, redirects,
// verification always on, the server-trust challenge asked in OpenSSL's verify callback, NSURLError results.
#pragma once

#include "oskit/foundation/NSError.h"
#include "oskit/foundation/NSURLAuthenticationChallenge.h"
#include "oskit/foundation/NSURLRequest.h"
#include "oskit/foundation/NSURLResponse.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

typedef void CURL;
struct curl_slist;
struct x509_store_ctx_st;

namespace oskit
{
class CurlTransfer;

// What a transfer reports. Called on the thread that drives curl, from inside curl's callbacks: the
// handle must not be touched (removed, cleaned up) from here.
class CurlTransferClient
{
public:
    virtual ~CurlTransferClient() = default;
    // The final response: not a redirect, an interim response or a challenge being held back.
    virtual void transferDidReceiveResponse(CurlTransfer& transfer,
                                            const std::shared_ptr<NSHTTPURLResponse>& response) = 0;
    // Body bytes of the final response. False stops the transfer (a write error).
    virtual bool transferDidReceiveData(CurlTransfer& transfer, const uint8_t* bytes, size_t size) = 0;
    // The server's certificate chain is being judged inside the TLS handshake; the answer must be given
    // before returning.
    virtual NSURLChallengeAnswer
    transferServerTrustChallenge(CurlTransfer& transfer,
                                 const std::shared_ptr<NSURLProtectionSpace>& space) = 0;
};

class CurlTransfer
{
public:
    CurlTransfer(NSURLRequest request, CurlTransferClient* client);
    ~CurlTransfer();
    CurlTransfer(const CurlTransfer&) = delete;
    CurlTransfer& operator=(const CurlTransfer&) = delete;

    // Before prepare(): continue a download from `offset`, only if the resource still matches
    // `validator` (an entity tag or a date); the server may answer with the whole resource instead.
    void setResume(int64_t offset, const std::string& validator);
    // Before prepare(): answer a Basic challenge with these.
    void setCredentials(const std::string& user, const std::string& password);
    // Before prepare(): a 401 response with a Basic challenge is kept back (with its body) instead of being
    // reported, so the owner can answer the challenge first.
    void setHoldsBasicChallenges(bool holds) { _holdsBasicChallenges = holds; }

    // Builds the handle. Null when it is ready, else the error to report without sending anything
    // (no URL, a scheme other than http and https, no host).
    std::shared_ptr<NSError> prepare();

    CURL* handle() const { return _handle; }
    const NSURLRequest& request() const { return _request; }

    // Counts the idle timeout from now.
    void markStarted();
    // The time by which something must arrive (HostClock seconds).
    double idleDeadline() const;

    // After curl is done with the handle: the error of its result, null for success. A server-trust
    // challenge the client cancelled gives `cancelledCode`.
    std::shared_ptr<NSError> errorForResult(int curlResult, long cancelledCode) const;

    // The held 401 response with a Basic challenge; null when none was held.
    const std::shared_ptr<NSHTTPURLResponse>& heldChallengeResponse() const { return _held; }
    const std::string& heldRealm() const { return _heldRealm; }
    // Hands the held response and its body to the client as if they had never been held.
    void releaseHeldResponse();
    // The URL's own user information, used once when a Basic challenge gets default handling.
    bool hasURLCredentials() const;

    // Makes the next callback stop the transfer (any thread).
    void abort() { _aborted.store(true); }
    bool aborted() const { return _aborted.load(); }

    // Whether libcurl uses OpenSSL here, which certificate checking through the challenge needs.
    static bool tlsBackendIsOpenSSL();

private:
    static size_t onHeader(char* data, size_t size, size_t count, void* self);
    static size_t onWrite(char* data, size_t size, size_t count, void* self);
    static int onProgress(void* self, int64_t dltotal, int64_t dlnow, int64_t ultotal, int64_t ulnow);
    static int onSslContext(CURL* handle, void* sslContext, void* self);
    static int onVerifyChain(x509_store_ctx_st* context, void* self);

    void headerLine(const std::string& line);
    void finishHeaders();
    void noteActivity();
    int verifyChain(x509_store_ctx_st* context);

    NSURLRequest _request;
    CurlTransferClient* _client;
    CURL* _handle = nullptr;
    curl_slist* _headerList = nullptr;
    int64_t _resumeOffset = 0;
    std::string _resumeValidator;
    std::string _user;
    std::string _password;
    bool _hasCredentials = false;
    bool _holdsBasicChallenges = false;

    long _status = 0;
    NSHTTPHeaderFields _headers;
    std::string _lastHeader;
    bool _finalSeen = false;
    std::shared_ptr<NSHTTPURLResponse> _held;
    std::string _heldRealm;
    NSData _heldBody;

    std::atomic<double> _lastActivity{0};
    int64_t _lastDownloaded = 0;
    int64_t _lastUploaded = 0;
    std::atomic<bool> _aborted{false};
    bool _trustCancelled = false;
    SecTrustFailure _trustFailure = SecTrustFailure::None;
};
} // namespace oskit
