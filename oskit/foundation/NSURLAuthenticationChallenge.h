// Authentication challenges of the URL loading system: the protection space being challenged (a server's
// trust, or a realm asking for a password), credentials that answer it, and the sender the answer goes to.
#pragma once

#include "oskit/foundation/NSError.h"
#include "oskit/foundation/NSURLResponse.h"
#include "oskit/security/SecTrust.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace oskit
{
// Describes a server's demand for authentication and carries the reply back. A challenge bundles
// the protection space, a proposed credential, details of earlier failures and the sender through
// which it is answered. The receiver inspects the space, picks or builds a credential and calls
// one method of the sender. NSURLChallengeAnswerSender reduces that call to a disposition and a
// credential, held in an NSURLChallengeAnswer, and passes it to its handler once. The objects are
// shared through shared_ptr and, apart from the sender's answered flag, offer no way to change
// them after they are built.
extern const std::string NSURLProtectionSpaceHTTP;
extern const std::string NSURLProtectionSpaceHTTPS;

// These are std::string objects filled in during static initialisation, so another file's static
// initialisers must not count on them being ready.
extern const std::string NSURLAuthenticationMethodDefault;
extern const std::string NSURLAuthenticationMethodHTTPBasic;
extern const std::string NSURLAuthenticationMethodHTTPDigest;
extern const std::string NSURLAuthenticationMethodServerTrust;

// Strings are taken by value and moved in, so the space owns its copies and does not depend on the
// caller's. Nothing is checked or normalised: host, port and protocol read back just as they were
// given.
class NSURLProtectionSpace
{
public:
    NSURLProtectionSpace(std::string host, int port, std::string protocol, std::string realm,
                         std::string authenticationMethod, SecTrustRef serverTrust = nullptr)
        : _host(std::move(host)), _port(port), _protocol(std::move(protocol)), _realm(std::move(realm)),
          _authenticationMethod(std::move(authenticationMethod)), _serverTrust(std::move(serverTrust))
    {
    }

    const std::string& host() const { return _host; }
    int port() const { return _port; }
    const std::string& protocol() const { return _protocol; }
    const std::string& realm() const { return _realm; }
    const std::string& authenticationMethod() const { return _authenticationMethod; }
    // Only for NSURLAuthenticationMethodServerTrust; null otherwise.
    const SecTrustRef& serverTrust() const { return _serverTrust; }
    // Compares the exact text, so the protocol has to be given as the lower-case constant; "HTTPS"
    // would yield false.
    bool receivesCredentialSecurely() const { return _protocol == NSURLProtectionSpaceHTTPS; }

private:
    std::string _host;
    int _port;
    std::string _protocol;
    std::string _realm;
    std::string _authenticationMethod;
    SecTrustRef _serverTrust;
};

// This is a value carried by the credential; nothing in the credential class stores or expires
// anything because of it.
enum class NSURLCredentialPersistence
{
    None,
    ForSession,
    Permanent,
};

// Holds either a server trust or a user with a password, depending on the factory used; the
// private constructor leaves no other way to make a fresh one. The fields of the other kind keep
// their defaults.
class NSURLCredential
{
public:
    static std::shared_ptr<NSURLCredential> credentialForTrust(SecTrustRef trust);
    static std::shared_ptr<NSURLCredential> credentialWithUser(const std::string& user,
                                                               const std::string& password,
                                                               NSURLCredentialPersistence persistence);

    const std::string& user() const { return _user; }
    const std::string& password() const { return _password; }
    // Tells whether a password was supplied, not whether it has any text: credentialWithUser()
    // with an empty password still gives true.
    bool hasPassword() const { return _hasPassword; }
    NSURLCredentialPersistence persistence() const { return _persistence; }
    const SecTrustRef& serverTrust() const { return _trust; }

private:
    NSURLCredential() = default;
    std::string _user;
    std::string _password;
    bool _hasPassword = false;
    NSURLCredentialPersistence _persistence = NSURLCredentialPersistence::None;
    SecTrustRef _trust;
};

// Says what to do with the challenge. The credential travels beside it, and the sender methods
// here supply one only with UseCredential.
enum class NSURLSessionAuthChallengeDisposition
{
    UseCredential = 0,
    PerformDefaultHandling = 1,
    CancelAuthenticationChallenge = 2,
    RejectProtectionSpace = 3,
};

class NSURLAuthenticationChallenge;

// The interface a challenge's receiver answers through. The challenge is passed back with each
// call so that an implementation serving several of them can tell which one is meant.
class NSURLAuthenticationChallengeSender
{
public:
    virtual ~NSURLAuthenticationChallengeSender() = default;
    virtual void useCredential(const std::shared_ptr<NSURLCredential>& credential,
                               const NSURLAuthenticationChallenge& challenge) = 0;
    virtual void
    continueWithoutCredentialForAuthenticationChallenge(const NSURLAuthenticationChallenge& challenge) = 0;
    virtual void cancelAuthenticationChallenge(const NSURLAuthenticationChallenge& challenge) = 0;
    virtual void
    performDefaultHandlingForAuthenticationChallenge(const NSURLAuthenticationChallenge& challenge) = 0;
    virtual void
    rejectProtectionSpaceAndContinueWithChallenge(const NSURLAuthenticationChallenge& challenge) = 0;
};

// Keeps shared ownership of what it is given, so the space, credential and sender live at least as
// long as the challenge.
class NSURLAuthenticationChallenge
{
public:
    NSURLAuthenticationChallenge(std::shared_ptr<NSURLProtectionSpace> space,
                                 std::shared_ptr<NSURLCredential> proposedCredential,
                                 long previousFailureCount, std::shared_ptr<NSURLResponse> failureResponse,
                                 std::shared_ptr<NSError> error,
                                 std::shared_ptr<NSURLAuthenticationChallengeSender> sender)
        : _space(std::move(space)), _proposedCredential(std::move(proposedCredential)),
          _previousFailureCount(previousFailureCount), _failureResponse(std::move(failureResponse)),
          _error(std::move(error)), _sender(std::move(sender))
    {
    }

    // Dereferences without a test, so the challenge must be built with a non-null space. The other
    // pointers are handed out as they are and may be null.
    const NSURLProtectionSpace& protectionSpace() const { return *_space; }
    const std::shared_ptr<NSURLCredential>& proposedCredential() const { return _proposedCredential; }
    long previousFailureCount() const { return _previousFailureCount; }
    const std::shared_ptr<NSURLResponse>& failureResponse() const { return _failureResponse; }
    const std::shared_ptr<NSError>& error() const { return _error; }
    // The raw pointer does not extend the sender's life. Code that answers later must keep the
    // challenge, or a copy of it, until then.
    NSURLAuthenticationChallengeSender* sender() const { return _sender.get(); }

private:
    std::shared_ptr<NSURLProtectionSpace> _space;
    std::shared_ptr<NSURLCredential> _proposedCredential;
    long _previousFailureCount;
    std::shared_ptr<NSURLResponse> _failureResponse;
    std::shared_ptr<NSError> _error;
    std::shared_ptr<NSURLAuthenticationChallengeSender> _sender;
};

// How a challenge was answered, in the session's terms (continuing without a credential is
// UseCredential with none).
struct NSURLChallengeAnswer
{
    // An answer that nobody filled in means default handling, not acceptance: without this
    // initialiser it would be indeterminate, and zero would read as UseCredential.
    NSURLSessionAuthChallengeDisposition disposition =
        NSURLSessionAuthChallengeDisposition::PerformDefaultHandling;
    std::shared_ptr<NSURLCredential> credential;
};

// The loading system's own sender: the first answer counts and is handed on; later ones are ignored.
// Answers may come from any thread.
class NSURLChallengeAnswerSender : public NSURLAuthenticationChallengeSender
{
public:
    using Handler = std::function<void(const NSURLChallengeAnswer&)>;
    // The handler runs synchronously on whichever thread answers first, so it must do its own hop
    // if it needs a particular one. An empty handler is allowed; the answer is then used up with
    // no effect.
    explicit NSURLChallengeAnswerSender(Handler handler) : _handler(std::move(handler)) {}

    void useCredential(const std::shared_ptr<NSURLCredential>& credential,
                       const NSURLAuthenticationChallenge& challenge) override;
    void continueWithoutCredentialForAuthenticationChallenge(
        const NSURLAuthenticationChallenge& challenge) override;
    void cancelAuthenticationChallenge(const NSURLAuthenticationChallenge& challenge) override;
    void
    performDefaultHandlingForAuthenticationChallenge(const NSURLAuthenticationChallenge& challenge) override;
    void
    rejectProtectionSpaceAndContinueWithChallenge(const NSURLAuthenticationChallenge& challenge) override;

    // The session's completion-handler form of the same answer.
    void answer(NSURLSessionAuthChallengeDisposition disposition,
                std::shared_ptr<NSURLCredential> credential);
    // Turns true just before the handler is called, so it does not show that the handler has
    // finished.
    bool answered() const { return _answered.load(); }

private:
    Handler _handler;
    // Goes from false to true once and is not reset, so a new challenge needs a new sender. Being
    // atomic, it settles races between answering threads without a lock.
    std::atomic<bool> _answered{false};
};
} // namespace oskit
