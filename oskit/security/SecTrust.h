// Trust evaluation: a certificate chain checked by OpenSSL against the anchors it is given (or the
// system's store when it is given none), under a basic or an SSL-server policy with its host name.
#pragma once

#include "oskit/security/SecBase.h"
#include "oskit/security/SecCertificate.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace oskit
{
class SecPolicy
{
public:
    SecPolicy(bool ssl, bool server, std::string hostname)
        : _ssl(ssl), _server(server), _hostname(std::move(hostname))
    {
    }
    bool isSSL() const { return _ssl; }
    bool isServer() const { return _server; }
    // Empty: no host check.
    const std::string& hostname() const { return _hostname; }

private:
    bool _ssl;
    bool _server;
    std::string _hostname;
};

using SecPolicyRef = std::shared_ptr<const SecPolicy>;

// The SSL policy: the leaf must be fit for a server (or a client) and, when a host name is given, name
// that host (a DNS name or an IP address).
SecPolicyRef SecPolicyCreateSSL(bool server, const std::string& hostname);
SecPolicyRef SecPolicyCreateBasicX509();

enum SecTrustResultType : uint32_t
{
    kSecTrustResultInvalid = 0,
    kSecTrustResultProceed = 1,
    kSecTrustResultDeny = 3,
    kSecTrustResultUnspecified = 4,
    kSecTrustResultRecoverableTrustFailure = 5,
    kSecTrustResultFatalTrustFailure = 6,
    kSecTrustResultOtherError = 7,
};

// Why the last evaluation failed, finer than the result type; the network layer turns it into its
// certificate error codes.
enum class SecTrustFailure
{
    None,
    Expired,
    NotYetValid,
    UnknownRoot,
    HostMismatch,
    Invalid,
};

// The failure an OpenSSL verification error (X509_V_ERR_*) stands for; Invalid for any it does not name.
SecTrustFailure SecTrustFailureForVerifyError(long error);

class SecTrust
{
public:
    SecTrust(std::vector<SecCertificateRef> certificates, std::vector<SecPolicyRef> policies)
        : _certificates(std::move(certificates)), _policies(std::move(policies))
    {
    }

    const std::vector<SecCertificateRef>& certificates() const { return _certificates; }
    const std::vector<SecPolicyRef>& policies() const { return _policies; }
    const std::vector<SecCertificateRef>& anchors() const { return _anchors; }
    bool hasCustomAnchors() const { return _customAnchors; }
    bool anchorsOnly() const { return _anchorsOnly; }
    SecTrustFailure lastFailure() const { return _lastFailure; }

private:
    friend OSStatus SecTrustSetAnchorCertificates(const std::shared_ptr<SecTrust>&,
                                                  const std::vector<SecCertificateRef>&);
    friend OSStatus SecTrustSetAnchorCertificatesOnly(const std::shared_ptr<SecTrust>&, bool);
    friend OSStatus SecTrustSetPolicies(const std::shared_ptr<SecTrust>&, const std::vector<SecPolicyRef>&);
    friend OSStatus SecTrustSetVerifyDate(const std::shared_ptr<SecTrust>&, double);
    friend OSStatus SecTrustEvaluate(const std::shared_ptr<SecTrust>&, SecTrustResultType*);

    std::vector<SecCertificateRef> _certificates;
    std::vector<SecPolicyRef> _policies;
    std::vector<SecCertificateRef> _anchors;
    bool _customAnchors = false;
    bool _anchorsOnly = true;
    std::optional<double> _verifyDate;
    SecTrustFailure _lastFailure = SecTrustFailure::None;
};

using SecTrustRef = std::shared_ptr<SecTrust>;

// The leaf comes first, then the certificates that may help build its chain. errSecParam for an empty
// list, a null certificate or a null trust pointer.
OSStatus SecTrustCreateWithCertificates(const std::vector<SecCertificateRef>& certificates,
                                        const SecPolicyRef& policy, SecTrustRef* trust);
// From now on only these anchors are trusted (unless SecTrustSetAnchorCertificatesOnly(false) adds the
// system's back). An anchor may be an intermediate or the leaf itself. errSecParam, and the anchors
// unchanged, for a null trust or a null anchor.
OSStatus SecTrustSetAnchorCertificates(const SecTrustRef& trust,
                                       const std::vector<SecCertificateRef>& anchors);
OSStatus SecTrustSetAnchorCertificatesOnly(const SecTrustRef& trust, bool anchorCertificatesOnly);
OSStatus SecTrustSetPolicies(const SecTrustRef& trust, const std::vector<SecPolicyRef>& policies);
// Seconds since 1970 at which validity is judged (now when never set).
OSStatus SecTrustSetVerifyDate(const SecTrustRef& trust, double secondsSince1970);
// errSecSuccess when an evaluation took place; the verdict is in `result`: kSecTrustResultUnspecified for
// a chain that reaches a trusted anchor, kSecTrustResultRecoverableTrustFailure for an untrusted root,
// expiry or a host mismatch, kSecTrustResultFatalTrustFailure for a broken chain.
OSStatus SecTrustEvaluate(const SecTrustRef& trust, SecTrustResultType* result);
int64_t SecTrustGetCertificateCount(const SecTrustRef& trust);
SecCertificateRef SecTrustGetCertificateAtIndex(const SecTrustRef& trust, int64_t index);
} // namespace oskit
