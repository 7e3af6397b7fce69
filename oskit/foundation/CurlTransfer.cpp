// libcurl under the URL loading system. Verification is never switched off: the chain is checked by the
// system's store or by a trust object whose anchors the delegate chose, and curl checks the host either way.
#include "oskit/foundation/CurlTransfer.h"

#include "oskit/foundation/HostClock.h"
#include "oskit/foundation/NSLog.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <mutex>
#include <strings.h>

namespace oskit
{
namespace
{
// A chain of more than 16 redirects makes curl stop with CURLE_TOO_MANY_REDIRECTS, which
// errorForResult() turns into NSURLErrorHTTPTooManyRedirects.
constexpr long kMaxRedirects = 16;
// The body of a 401 kept back while its challenge is answered; past this it is cut.
constexpr size_t kMaxHeldBody = 1 << 20;
// 131072 bytes. curl treats this as a request, so onWrite() has to cope with chunks of other
// sizes.
constexpr long kReceiveBufferSize = 128 * 1024;

// curl_global_init must have finished before other curl calls. The once_flag makes threads that
// arrive together wait for the first one, so both prepare() and tlsBackendIsOpenSSL() can call
// this freely.
void ensureCurl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Whole milliseconds for curl. Requests keep their timeout in range already; the bound is applied again
// where the double becomes an integer, so no value can make that conversion undefined.
long timeoutMilliseconds(double seconds)
{
    // Zero, negative and NaN values all fail the `> 0` test and get the default interval.
    const double bounded = seconds > 0 ? std::min(seconds, NSURLRequest::kMaxTimeoutInterval)
                                       : NSURLRequest::kDefaultTimeoutInterval;
    // curl reads 0 as "use the built-in timeout", so tiny values are raised to 1: 0.0002 seconds
    // rounds to 0 and becomes 1, while 2.5 seconds becomes 2500.
    return std::max(1L, std::lround(bounded * 1000.0));
}

// Text made of nothing but whitespace gives an empty string. The unsigned char casts are needed
// because isspace is undefined for negative char values.
std::string trimmed(const std::string& text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])) != 0)
    {
        ++begin;
    }
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])) != 0)
    {
        --end;
    }
    return text.substr(begin, end - begin);
}

std::string lowercase(std::string text)
{
    for (char& c : text)
    {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// The realm of a Basic challenge in a WWW-Authenticate value; false when it offers no Basic scheme.
bool basicRealm(const std::string& value, std::string& realm)
{
    // Lowercasing works byte by byte and keeps the length, so positions found in `lower` are valid
    // in `value`, from which the realm is cut with its case intact.
    const std::string lower = lowercase(value);
    size_t at = 0;
    while ((at = lower.find("basic", at)) != std::string::npos)
    {
        const bool startsToken = at == 0 || lower[at - 1] == ' ' || lower[at - 1] == ',';
        const bool endsToken = at + 5 == lower.size() || lower[at + 5] == ' ' || lower[at + 5] == ',';
        if (startsToken && endsToken)
        {
            realm.clear();
            // Searching from the scheme's own position skips the realm of a scheme listed before
            // it. In `Digest realm="a", Basic realm="b"` the match is at 18, the next "realm=" at
            // 24, and the result is b. Without a realm the function still returns true, with
            // `realm` empty.
            const size_t key = lower.find("realm=", at);
            if (key != std::string::npos)
            {
                size_t begin = key + 6;
                if (begin < value.size() && value[begin] == '"')
                {
                    const size_t close = value.find('"', begin + 1);
                    // A missing closing quote takes the rest of the value.
                    realm = value.substr(begin + 1,
                                         close == std::string::npos ? std::string::npos : close - begin - 1);
                }
                else
                {
                    // With no comma, find() gives npos, and npos - begin is still more than what
                    // remains, so substr() stops at the end of the value.
                    realm = value.substr(begin, value.find(',', begin) - begin);
                }
            }
            return true;
        }
        at += 5;
    }
    return false;
}

// The statuses whose body is dropped when a Location comes with them. Others in the 3xx range,
// such as 304, reach the client as ordinary responses.
bool isFollowedRedirect(long status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Picks the URL error shown to the caller. HostMismatch and Invalid have no case here and come out
// as NSURLErrorServerCertificateUntrusted.
long certificateErrorCode(SecTrustFailure failure)
{
    switch (failure)
    {
    case SecTrustFailure::Expired:
        return NSURLErrorServerCertificateHasBadDate;
    case SecTrustFailure::NotYetValid:
        return NSURLErrorServerCertificateNotYetValid;
    case SecTrustFailure::UnknownRoot:
        return NSURLErrorServerCertificateHasUnknownRoot;
    default:
        return NSURLErrorServerCertificateUntrusted;
    }
}

// The opposite direction to certificateErrorCode(): gives OpenSSL a reason to record when
// verifyChain() turns down a trust object.
int verifyErrorFor(SecTrustFailure failure)
{
    switch (failure)
    {
    case SecTrustFailure::Expired:
        return X509_V_ERR_CERT_HAS_EXPIRED;
    case SecTrustFailure::NotYetValid:
        return X509_V_ERR_CERT_NOT_YET_VALID;
    case SecTrustFailure::UnknownRoot:
        return X509_V_ERR_CERT_UNTRUSTED;
    case SecTrustFailure::HostMismatch:
        return X509_V_ERR_HOSTNAME_MISMATCH;
    default:
        return X509_V_ERR_CERT_REJECTED;
    }
}

// Host and port of the URL curl is on now (after redirects), for the protection space.
void currentHostAndPort(CURL* handle, const NSURLRequest& request, std::string& host, int& port)
{
    host = request.URL() ? request.URL()->host() : std::string();
    port = 443;
    char* effective = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective) != CURLE_OK || effective == nullptr)
    {
        return;
    }
    CURLU* parsed = curl_url();
    if (curl_url_set(parsed, CURLUPART_URL, effective, 0) == CURLUE_OK)
    {
        char* part = nullptr;
        if (curl_url_get(parsed, CURLUPART_HOST, &part, 0) == CURLUE_OK && part != nullptr)
        {
            host = part;
            if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
            {
                host = host.substr(1, host.size() - 2);
            }
            curl_free(part);
        }
        part = nullptr;
        // CURLU_DEFAULT_PORT makes curl answer with the scheme's port when the URL names none, so
        // a plain https URL gives 443. The returned parts belong to the caller and go back through
        // curl_free, whereas `effective` belongs to the handle and must not be freed.
        if (curl_url_get(parsed, CURLUPART_PORT, &part, CURLU_DEFAULT_PORT) == CURLUE_OK && part != nullptr)
        {
            port = std::atoi(part);
            curl_free(part);
        }
    }
    curl_url_cleanup(parsed);
}
} // namespace

// Does no curl work yet. `client` is kept as a plain pointer and called without a null check from
// the callbacks, so it must be valid for as long as the transfer runs.
CurlTransfer::CurlTransfer(NSURLRequest request, CurlTransferClient* client)
    : _request(std::move(request)), _client(client)
{
}

CurlTransfer::~CurlTransfer()
{
    // The handle goes first because it still points at _headerList: curl does not copy a list
    // given through CURLOPT_HTTPHEADER.
    if (_handle != nullptr)
    {
        curl_easy_cleanup(_handle);
    }
    curl_slist_free_all(_headerList);
}

// Takes effect only when called before prepare(), which turns the offset into a Range header. A
// negative offset counts as 0, meaning no resume.
void CurlTransfer::setResume(int64_t offset, const std::string& validator)
{
    _resumeOffset = offset > 0 ? offset : 0;
    _resumeValidator = validator;
}

void CurlTransfer::setCredentials(const std::string& user, const std::string& password)
{
    _user = user;
    _password = password;
    // A separate flag, so that an empty user or password still counts as credentials. prepare()
    // reads it, so this call has to come earlier.
    _hasCredentials = true;
}

bool CurlTransfer::hasURLCredentials() const
{
    return _request.URL() && _request.URL()->hasUserInfo() && !_request.URL()->user().empty();
}

// onSslContext() casts curl's TLS context to OpenSSL's SSL_CTX, which is valid only with that
// backend. The test compares the first seven characters, so "OpenSSL/3" passes and a string that
// starts with another library's name does not.
bool CurlTransfer::tlsBackendIsOpenSSL()
{
    ensureCurl();
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    return info != nullptr && info->ssl_version != nullptr &&
           std::strncmp(info->ssl_version, "OpenSSL", 7) == 0;
}

// Checks the request, then builds the easy handle that the transfer runs on; null means success.
// Call it once, after setResume() and setCredentials(). While curl runs the handle, header lines
// reach onHeader(), body bytes onWrite() and TLS chains verifyChain(), each finding this object
// through the data pointer set here. The final curl code then goes to errorForResult().
std::shared_ptr<NSError> CurlTransfer::prepare()
{
    ensureCurl();
    const std::optional<NSURL>& url = _request.URL();
    if (!url)
    {
        return NSError::URLError(NSURLErrorBadURL);
    }
    // Only the web's own schemes are fetched: anything else (files, ftp...) is not this system's to load.
    const std::string scheme = lowercase(url->scheme());
    if (scheme != "http" && scheme != "https")
    {
        return NSError::URLError(NSURLErrorUnsupportedURL);
    }
    if (url->host().empty())
    {
        return NSError::URLError(NSURLErrorBadURL);
    }
    if (scheme == "https" && !tlsBackendIsOpenSSL())
    {
        NSLog("URL loading: libcurl is not built on OpenSSL here, so secure requests are refused");
        return NSError::URLError(NSURLErrorSecureConnectionFailed);
    }

    _handle = curl_easy_init();
    if (_handle == nullptr)
    {
        return NSError::URLError(NSURLErrorUnknown);
    }
    CURL* h = _handle;
    // curl copies string options, so the temporary may go away after this call.
    curl_easy_setopt(h, CURLOPT_URL, url->requestString().c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // The scheme check above covers just the first URL; this keeps a redirect from leading to
    // another protocol.
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
    // Keeps curl from using signals for timeouts, which does not work in a process with several
    // threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 demands that the certificate match the host name. curl checks this itself, separately from
    // the chain callback.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // Every connection is judged afresh: a resumed TLS session would skip the chain and the challenge.
    curl_easy_setopt(h, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &CurlTransfer::onSslContext);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, this);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Kite (oskit URL loading)");
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
    // Limits the connection phase alone. Stalls after that are measured by idleDeadline().
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, timeoutMilliseconds(_request.timeoutInterval()));
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &CurlTransfer::onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &CurlTransfer::onWrite);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &CurlTransfer::onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
    // curl does not call the progress function unless this is 0, and onProgress() is what notices
    // an abort while no data arrives.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    // Lets code that holds only the easy handle find its way back to this object.
    curl_easy_setopt(h, CURLOPT_PRIVATE, this);

    const std::string method = _request.HTTPMethod();
    const NSData& body = _request.HTTPBody();
    if (method == "HEAD")
    {
        // Without this curl would wait for a body that a HEAD response announces but never
        // carries.
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    }
    else if (method != "GET" || !body.empty())
    {
        // Four outcomes: a GET without a body keeps curl's default; a POST sends its body, even an
        // empty one; a PUT with a body sets the post fields and then overrides the method name; a
        // DELETE without a body sets only the name.
        if (!body.empty() || method == "POST")
        {
            // The size must be set before CURLOPT_COPYPOSTFIELDS, which copies that many bytes at
            // once. Without it curl would measure the body as a C string and cut it at the first
            // zero byte.
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS,
                             body.empty() ? "" : reinterpret_cast<const char*>(body.data()));
        }
        if (method != "POST")
        {
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
        }
    }

    // No "Expect: 100-continue" round trip before a body.
    _headerList = curl_slist_append(_headerList, "Expect:");
    for (const auto& [name, value] : _request.allHTTPHeaderFields())
    {
        // curl_slist_append copies the text, so the temporary string is enough.
        _headerList = curl_slist_append(_headerList, (name + ": " + value).c_str());
    }
    // An offset of 500 asks for "bytes=500-". With If-Range, a server whose copy no longer matches
    // the validator sends the whole resource with status 200 rather than the rest with 206.
    if (_resumeOffset > 0)
    {
        _headerList =
            curl_slist_append(_headerList, ("Range: bytes=" + std::to_string(_resumeOffset) + "-").c_str());
        if (!_resumeValidator.empty())
        {
            _headerList = curl_slist_append(_headerList, ("If-Range: " + _resumeValidator).c_str());
        }
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, _headerList);

    std::string user = _user;
    std::string password = _password;
    bool credentials = _hasCredentials;
    if (credentials)
    {
        curl_easy_setopt(h, CURLOPT_USERNAME, user.c_str());
        curl_easy_setopt(h, CURLOPT_PASSWORD, password.c_str());
        // With Basic as the one allowed scheme, curl sends the credentials in the first request
        // instead of waiting for a 401.
        curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    }
    // Starts the idle clock, so that idleDeadline() has a real time to count from before the first
    // byte arrives.
    markStarted();
    return nullptr;
}

void CurlTransfer::markStarted()
{
    _lastActivity.store(HostClock::now());
}

// The deadline moves with each sign of life: with a timeout of 60 and activity at 100 it is 160,
// and activity at 130 pushes it to 190. This only computes the time; acting on it is up to the
// caller.
double CurlTransfer::idleDeadline() const
{
    return _lastActivity.load() + _request.timeoutInterval();
}

void CurlTransfer::noteActivity()
{
    _lastActivity.store(HostClock::now());
}

// Called by curl for each header line. Any return value other than `length` ends the transfer with
// CURLE_WRITE_ERROR, which errorForResult() reports as a cancellation when _aborted is set. `data`
// has no terminating zero, hence the explicit length.
size_t CurlTransfer::onHeader(char* data, size_t size, size_t count, void* self)
{
    auto* transfer = static_cast<CurlTransfer*>(self);
    const size_t length = size * count;
    transfer->noteActivity();
    if (transfer->_aborted.load())
    {
        return 0;
    }
    transfer->headerLine(std::string(data, length));
    return length;
}

// Builds up one header block at a time: a status line starts it, fields fill _headers, and an
// empty line hands it to finishHeaders().
void CurlTransfer::headerLine(const std::string& raw)
{
    std::string line = raw;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
    {
        line.pop_back();
    }
    // One transfer can bring several blocks, for interim answers and redirects, so a status line
    // discards what the previous block left. In "HTTP/1.1 404 Not Found" the number is read after
    // the first space and stops at the next, giving 404; with no space the status is 0.
    if (line.compare(0, 5, "HTTP/") == 0)
    {
        _headers.clear();
        _lastHeader.clear();
        const size_t space = line.find(' ');
        _status = space == std::string::npos ? 0 : std::strtol(line.c_str() + space + 1, nullptr, 10);
        return;
    }
    if (line.empty())
    {
        finishHeaders();
        return;
    }
    // A line that starts with a space or tab continues the previous field: "X: a" followed by "
    // b" gives "a b".
    if ((line[0] == ' ' || line[0] == '\t') && !_lastHeader.empty())
    {
        std::string& value = _headers[_lastHeader];
        value.push_back(' ');
        value += trimmed(line);
        return;
    }
    const size_t colon = line.find(':');
    if (colon == std::string::npos)
    {
        return;
    }
    const std::string name = trimmed(line.substr(0, colon));
    const std::string value = trimmed(line.substr(colon + 1));
    auto found = _headers.find(name);
    if (found == _headers.end())
    {
        _headers[name] = value;
    }
    else
    {
        // A repeated field is joined to the earlier value with a comma, so "a" and then "b" become
        // "a, b".
        found->second += ", " + value;
    }
    _lastHeader = name;
}

// Decides whether the block just completed is the final response. Interim and followed-redirect
// blocks return early and leave _finalSeen false, so the client does not hear of them.
void CurlTransfer::finishHeaders()
{
    // A 1xx block is followed by another status line in the same exchange.
    if (_status >= 100 && _status < 200)
    {
        return;
    }
    if (isFollowedRedirect(_status) && _headers.count("Location") != 0)
    {
        return; // curl follows it; its body is not the response's
    }
    // The response carries the URL curl ended up on after redirects, and the request's own URL
    // when curl's cannot be read or parsed.
    std::optional<NSURL> url = _request.URL();
    char* effective = nullptr;
    if (curl_easy_getinfo(_handle, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective != nullptr)
    {
        if (std::optional<NSURL> parsed = NSURL::URLWithString(effective))
        {
            url = parsed;
        }
    }
    auto response = std::make_shared<NSHTTPURLResponse>(url, _status, _headers);
    // Lets onWrite() pass on body bytes from here on, either to the client or to the held body.
    _finalSeen = true;
    std::string realm;
    if (_holdsBasicChallenges && _status == 401 &&
        basicRealm(response->valueForHTTPHeaderField("WWW-Authenticate"), realm))
    {
        // The client is not told yet. The response waits here, and its body in _heldBody, until
        // releaseHeldResponse() delivers them.
        _held = response;
        _heldRealm = realm;
        _heldBody.clear();
        return;
    }
    _held.reset();
    _client->transferDidReceiveResponse(*this, response);
}

size_t CurlTransfer::onWrite(char* data, size_t size, size_t count, void* self)
{
    auto* transfer = static_cast<CurlTransfer*>(self);
    const size_t length = size * count;
    transfer->noteActivity();
    if (transfer->_aborted.load())
    {
        return 0;
    }
    // These bytes belong to a redirect. Reporting them as consumed keeps curl going while they are
    // dropped.
    if (!transfer->_finalSeen)
    {
        return length;
    }
    if (transfer->_held)
    {
        // The inner min keeps the unsigned subtraction from wrapping. With 1048000 bytes held
        // there is room for 576, so a chunk of 4096 adds 576; the full 4096 is still returned,
        // since a smaller number would fail the transfer.
        const size_t room = kMaxHeldBody - std::min(kMaxHeldBody, transfer->_heldBody.size());
        transfer->_heldBody.insert(transfer->_heldBody.end(), data, data + std::min(room, length));
        return length;
    }
    // A false from the client becomes 0, which stops curl with CURLE_WRITE_ERROR.
    return transfer->_client->transferDidReceiveData(*transfer, reinterpret_cast<const uint8_t*>(data),
                                                     length)
               ? length
               : 0;
}

int CurlTransfer::onProgress(void* self, int64_t, int64_t dlnow, int64_t, int64_t ulnow)
{
    auto* transfer = static_cast<CurlTransfer*>(self);
    // curl calls this regularly even when nothing moves. Counting only changed totals as activity
    // lets a stalled transfer reach its idle deadline.
    if (dlnow != transfer->_lastDownloaded || ulnow != transfer->_lastUploaded)
    {
        transfer->_lastDownloaded = dlnow;
        transfer->_lastUploaded = ulnow;
        transfer->noteActivity();
    }
    // A nonzero result stops curl with CURLE_ABORTED_BY_CALLBACK.
    return transfer->_aborted.load() ? 1 : 0;
}

// Delivers a held 401 as though it had never been held back: first the response, then the stored
// body if there is one. Does nothing when no response is held.
void CurlTransfer::releaseHeldResponse()
{
    if (!_held)
    {
        return;
    }
    // _held is emptied before the client is called, so body bytes that arrive later go straight to
    // the client.
    std::shared_ptr<NSHTTPURLResponse> held = std::move(_held);
    _held.reset();
    _client->transferDidReceiveResponse(*this, held);
    if (!_heldBody.empty())
    {
        _client->transferDidReceiveData(*this, _heldBody.data(), _heldBody.size());
    }
    _heldBody.clear();
}

int CurlTransfer::onSslContext(CURL*, void* sslContext, void* self)
{
    // Replaces OpenSSL's chain verification for connections made from this context: from here on
    // the result of verifyChain() decides, and the standard check runs only if it calls
    // X509_verify_cert.
    SSL_CTX_set_cert_verify_callback(static_cast<SSL_CTX*>(sslContext), &CurlTransfer::onVerifyChain, self);
    return CURLE_OK;
}

int CurlTransfer::onVerifyChain(x509_store_ctx_st* context, void* self)
{
    return static_cast<CurlTransfer*>(self)->verifyChain(context);
}

// Runs in the middle of the TLS handshake; 1 accepts the chain and 0 refuses it. Each refusal also
// records why, in _trustFailure or _trustCancelled, because curl's own result code does not tell
// the cases apart.
int CurlTransfer::verifyChain(x509_store_ctx_st* context)
{
    noteActivity();
    X509* leaf = X509_STORE_CTX_get0_cert(context);
    std::vector<SecCertificateRef> chain;
    if (SecCertificateRef certificate = SecCertificateCreateWithX509(leaf))
    {
        chain.push_back(certificate);
    }
    STACK_OF(X509)* peer = X509_STORE_CTX_get0_untrusted(context);
    for (int i = 0; peer != nullptr && i < sk_X509_num(peer); ++i)
    {
        X509* certificate = sk_X509_value(peer, i);
        // The peer's list normally contains the leaf too. Skipping it here keeps the leaf first in
        // `chain` and present once.
        if (certificate != leaf)
        {
            if (SecCertificateRef ref = SecCertificateCreateWithX509(certificate))
            {
                chain.push_back(ref);
            }
        }
    }
    std::string host;
    int port = 443;
    currentHostAndPort(_handle, _request, host, port);
    SecTrustRef trust;
    // Without a usable certificate or trust object the connection is refused before the client is
    // asked.
    if (chain.empty() ||
        SecTrustCreateWithCertificates(chain, SecPolicyCreateSSL(true, host), &trust) != errSecSuccess)
    {
        _trustFailure = SecTrustFailure::Invalid;
        X509_STORE_CTX_set_error(context, X509_V_ERR_CERT_REJECTED);
        return 0;
    }
    auto space = std::make_shared<NSURLProtectionSpace>(host, port, NSURLProtectionSpaceHTTPS, std::string(),
                                                        NSURLAuthenticationMethodServerTrust, trust);
    // The handshake waits for this call, so the client has to return its final decision from it.
    const NSURLChallengeAnswer answer = _client->transferServerTrustChallenge(*this, space);

    switch (answer.disposition)
    {
    case NSURLSessionAuthChallengeDisposition::UseCredential:
        if (answer.credential && answer.credential->serverTrust())
        {
            // The delegate vouches for a trust object; it still has to hold up under evaluation (with the
            // anchors the delegate gave it), so a credential never switches checking off.
            const SecTrustRef& vouched = answer.credential->serverTrust();
            SecTrustResultType result = kSecTrustResultInvalid;
            const OSStatus status = SecTrustEvaluate(vouched, &result);
            // Both results mean acceptance: Proceed stands for an explicit decision to trust,
            // Unspecified for a chain that evaluated well without one.
            if (status == errSecSuccess &&
                (result == kSecTrustResultProceed || result == kSecTrustResultUnspecified))
            {
                X509_STORE_CTX_set_error(context, X509_V_OK);
                return 1;
            }
            // None must not be stored for a refusal, since errorForResult() takes None to mean
            // that the chain was not turned down here.
            _trustFailure = vouched->lastFailure() == SecTrustFailure::None ? SecTrustFailure::Invalid
                                                                            : vouched->lastFailure();
            X509_STORE_CTX_set_error(context, verifyErrorFor(_trustFailure));
            return 0;
        }
        break; // continuing without a credential leaves the chain to the default check
    case NSURLSessionAuthChallengeDisposition::PerformDefaultHandling:
        break;
    case NSURLSessionAuthChallengeDisposition::CancelAuthenticationChallenge:
        // Kept apart from _trustFailure so that errorForResult() can report a cancellation rather
        // than a bad certificate.
        _trustCancelled = true;
        X509_STORE_CTX_set_error(context, X509_V_ERR_APPLICATION_VERIFICATION);
        return 0;
    case NSURLSessionAuthChallengeDisposition::RejectProtectionSpace:
        _trustFailure = SecTrustFailure::Invalid;
        X509_STORE_CTX_set_error(context, X509_V_ERR_CERT_REJECTED);
        return 0;
    }
    // The default check, against the certificates loaded into the context's store.
    const int verified = X509_verify_cert(context);
    if (verified != 1)
    {
        _trustFailure = SecTrustFailureForVerifyError(X509_STORE_CTX_get_error(context));
    }
    // X509_verify_cert can also return a negative number on an internal error; that is folded into
    // 0, a refusal.
    return verified == 1 ? 1 : 0;
}

std::shared_ptr<NSError> CurlTransfer::errorForResult(int curlResult, long cancelledCode) const
{
    const CURLcode result = static_cast<CURLcode>(curlResult);
    // HTTP statuses such as 404 end up here as well: curl completes those transfers normally, and
    // the status is in the response.
    if (result == CURLE_OK)
    {
        return nullptr;
    }
    // Has to come before the switch, because curl reports a cancelled challenge as a failed
    // handshake. The caller chooses the code that stands for the cancellation.
    if (_trustCancelled)
    {
        return NSError::URLError(cancelledCode);
    }
    switch (result)
    {
    case CURLE_UNSUPPORTED_PROTOCOL:
        return NSError::URLError(NSURLErrorUnsupportedURL);
    case CURLE_URL_MALFORMAT:
        return NSError::URLError(NSURLErrorBadURL);
    case CURLE_COULDNT_RESOLVE_HOST:
        return NSError::URLError(NSURLErrorCannotFindHost);
    case CURLE_COULDNT_CONNECT:
        return NSError::URLError(NSURLErrorCannotConnectToHost);
    case CURLE_OPERATION_TIMEDOUT:
        return NSError::URLError(NSURLErrorTimedOut);
    case CURLE_TOO_MANY_REDIRECTS:
        return NSError::URLError(NSURLErrorHTTPTooManyRedirects);
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
        return NSError::URLError(NSURLErrorNetworkConnectionLost);
    case CURLE_WEIRD_SERVER_REPLY:
        return NSError::URLError(NSURLErrorCannotParseResponse);
    case CURLE_BAD_CONTENT_ENCODING:
        return NSError::URLError(NSURLErrorCannotDecodeContentData);
    case CURLE_WRITE_ERROR:
        // curl gives this one code both when a callback returned 0 because of an abort and when
        // the client refused the data; _aborted tells them apart.
        return NSError::URLError(_aborted.load() ? NSURLErrorCancelled : NSURLErrorCannotWriteToFile);
    case CURLE_ABORTED_BY_CALLBACK:
        return NSError::URLError(NSURLErrorCancelled);
    case CURLE_PEER_FAILED_VERIFICATION:
    {
        SecTrustFailure failure = _trustFailure;
        // With no failure recorded by verifyChain(), curl's stored verify result decides. If that
        // is X509_V_OK the chain was accepted, so what failed was the host name check.
        if (failure == SecTrustFailure::None)
        {
            long verifyResult = X509_V_OK;
            curl_easy_getinfo(_handle, CURLINFO_SSL_VERIFYRESULT, &verifyResult);
            failure = verifyResult == X509_V_OK ? SecTrustFailure::HostMismatch
                                                : SecTrustFailureForVerifyError(verifyResult);
        }
        return NSError::URLError(certificateErrorCode(failure));
    }
    // TLS failures other than a rejected peer certificate, such as a failed handshake or an
    // unusable cipher, share one code.
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CACERT_BADFILE:
        return NSError::URLError(NSURLErrorSecureConnectionFailed);
    default:
        return NSError::URLError(NSURLErrorUnknown);
    }
}
} // namespace oskit
