// Trust evaluation through OpenSSL's chain builder: the given anchors (partial chains allowed, so an
// intermediate or the leaf itself can be pinned) or the system's store, the policy's purpose and host.
#include "oskit/security/SecTrust.h"

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <ctime>

namespace oskit
{
namespace
{
// Decides whether a certificate chain is acceptable for a purpose, host and date. A trust object
// collects certificates, policies and anchors; its setters only store them, and SecTrustEvaluate
// hands them to OpenSSL afresh on each call. The verdict goes to the result type and the trust's
// last failure, so a rejected chain still returns errSecSuccess.
bool isIPAddress(const std::string& host)
{
    unsigned char buffer[16];
    return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

template <typename Ref> bool hasNull(const std::vector<Ref>& refs)
{
    for (const Ref& ref : refs)
    {
        if (!ref)
        {
            return true;
        }
    }
    return false;
}
} // namespace

// Invalid is more than a catch-all: SecTrustEvaluate reports it as fatal and any other failure as
// recoverable, so adding a case here also softens the result for that error.
SecTrustFailure SecTrustFailureForVerifyError(long error)
{
    switch (error)
    {
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return SecTrustFailure::Expired;
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return SecTrustFailure::NotYetValid;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return SecTrustFailure::HostMismatch;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
        return SecTrustFailure::UnknownRoot;
    default:
        return SecTrustFailure::Invalid;
    }
}

SecPolicyRef SecPolicyCreateSSL(bool server, const std::string& hostname)
{
    // A bracketed IPv6 literal from a URL names the address inside the brackets.
    std::string host = hostname;
    // "[::1]" becomes "::1", which isIPAddress then recognises. The size test comes first because
    // front and back are undefined on an empty string.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    {
        host = host.substr(1, host.size() - 2);
    }
    return std::make_shared<const SecPolicy>(true, server, std::move(host));
}

SecPolicyRef SecPolicyCreateBasicX509()
{
    return std::make_shared<const SecPolicy>(false, false, std::string());
}

OSStatus SecTrustCreateWithCertificates(const std::vector<SecCertificateRef>& certificates,
                                        const SecPolicyRef& policy, SecTrustRef* trust)
{
    if (trust == nullptr || certificates.empty() || hasNull(certificates))
    {
        return errSecParam;
    }
    std::vector<SecPolicyRef> policies;
    // A null policy is replaced by the basic one, so the list starts with one usable entry, and
    // SecTrustSetPolicies refuses to empty it.
    policies.push_back(policy ? policy : SecPolicyCreateBasicX509());
    *trust = std::make_shared<SecTrust>(certificates, std::move(policies));
    return errSecSuccess;
}

OSStatus SecTrustSetAnchorCertificates(const SecTrustRef& trust,
                                       const std::vector<SecCertificateRef>& anchors)
{
    if (!trust || hasNull(anchors))
    {
        return errSecParam;
    }
    // The new list replaces the old one and shuts out the system's store. To use both, call
    // SecTrustSetAnchorCertificatesOnly with false after this, since an earlier call is
    // overwritten here. An empty list is accepted and leaves no anchor to trust.
    trust->_anchors = anchors;
    trust->_customAnchors = true;
    trust->_anchorsOnly = true;
    return errSecSuccess;
}

OSStatus SecTrustSetAnchorCertificatesOnly(const SecTrustRef& trust, bool anchorCertificatesOnly)
{
    if (!trust)
    {
        return errSecParam;
    }
    // This matters only once anchors have been set; until then evaluation uses the system's store
    // whatever the flag says.
    trust->_anchorsOnly = anchorCertificatesOnly;
    return errSecSuccess;
}

OSStatus SecTrustSetPolicies(const SecTrustRef& trust, const std::vector<SecPolicyRef>& policies)
{
    if (!trust || policies.empty() || hasNull(policies))
    {
        return errSecParam;
    }
    trust->_policies = policies;
    return errSecSuccess;
}

OSStatus SecTrustSetVerifyDate(const SecTrustRef& trust, double secondsSince1970)
{
    if (!trust)
    {
        return errSecParam;
    }
    trust->_verifyDate = secondsSince1970;
    return errSecSuccess;
}

OSStatus SecTrustEvaluate(const SecTrustRef& trust, SecTrustResultType* result)
{
    if (!trust || result == nullptr)
    {
        return errSecParam;
    }
    *result = kSecTrustResultInvalid;
    // The outputs start as failures, so an early exit cannot leave a previous success in place.
    trust->_lastFailure = SecTrustFailure::Invalid;
    if (trust->_certificates.empty())
    {
        return errSecParam;
    }

    // All three are created before any is checked, and later steps run only while status is
    // success, so every path from here reaches the frees at the end.
    X509_STORE* store = X509_STORE_new();
    STACK_OF(X509)* untrusted = sk_X509_new_null();
    X509_STORE_CTX* context = X509_STORE_CTX_new();
    OSStatus status = errSecSuccess;
    if (store == nullptr || untrusted == nullptr || context == nullptr)
    {
        status = errSecAllocate;
    }
    if (status == errSecSuccess)
    {
        for (const SecCertificateRef& anchor : trust->_anchors)
        {
            X509_STORE_add_cert(store, anchor->x509());
        }
        // No anchors of its own, or anchors added to the system's: the system's store takes part.
        if ((!trust->_customAnchors || !trust->_anchorsOnly) && X509_STORE_set_default_paths(store) != 1)
        {
            status = errSecInternalComponent;
        }
        // The first certificate is the one being verified. The others are only candidates for
        // building the chain and gain no trust by being listed.
        for (size_t i = 1; i < trust->_certificates.size(); ++i)
        {
            // The stack borrows these pointers without taking references; the trust object keeps
            // the certificates alive.
            sk_X509_push(untrusted, trust->_certificates[i]->x509());
        }
    }
    if (status == errSecSuccess &&
        X509_STORE_CTX_init(context, store, trust->_certificates.front()->x509(), untrusted) != 1)
    {
        status = errSecInternalComponent;
    }
    if (status == errSecSuccess)
    {
        X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(context);
        // Lets a chain end at an anchor that is not self-signed; without it a pinned intermediate
        // or leaf would not be enough.
        X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_PARTIAL_CHAIN);
        // With no date set, OpenSSL checks validity against the current time.
        if (trust->_verifyDate)
        {
            X509_VERIFY_PARAM_set_time(param, static_cast<time_t>(*trust->_verifyDate));
        }
        for (const SecPolicyRef& policy : trust->_policies)
        {
            // A policy that is not for SSL adds no purpose or host requirement.
            if (!policy->isSSL())
            {
                continue;
            }
            X509_VERIFY_PARAM_set_purpose(param, policy->isServer() ? X509_PURPOSE_SSL_SERVER
                                                                    : X509_PURPOSE_SSL_CLIENT);
            const std::string& host = policy->hostname();
            if (host.empty())
            {
                continue;
            }
            // OpenSSL compares addresses with a certificate's IP entries and names with its DNS
            // entries, so each kind needs its own call.
            if (isIPAddress(host))
            {
                X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
            }
            else
            {
                // A wildcard must fill its whole label: "*.example.com" can match,
                // "w*.example.com" cannot.
                X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
                X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
            }
        }
        // The answer is 1 for a verified chain, 0 for a rejected one and negative when
        // verification itself could not be carried out.
        const int verified = X509_verify_cert(context);
        if (verified == 1)
        {
            *result = kSecTrustResultUnspecified;
            trust->_lastFailure = SecTrustFailure::None;
        }
        else if (verified == 0)
        {
            // Every failure it can name is one the user could be asked to overlook; the rest are fatal.
            trust->_lastFailure = SecTrustFailureForVerifyError(X509_STORE_CTX_get_error(context));
            *result = trust->_lastFailure == SecTrustFailure::Invalid
                          ? kSecTrustResultFatalTrustFailure
                          : kSecTrustResultRecoverableTrustFailure;
        }
        else
        {
            *result = kSecTrustResultOtherError;
        }
    }
    // The context points at the store and the stack, so it goes first. Freeing the stack leaves
    // its certificates alone, and each of these calls accepts null after a failed allocation.
    X509_STORE_CTX_free(context);
    sk_X509_free(untrusted);
    X509_STORE_free(store);
    return status;
}

int64_t SecTrustGetCertificateCount(const SecTrustRef& trust)
{
    return trust ? static_cast<int64_t>(trust->certificates().size()) : 0;
}

SecCertificateRef SecTrustGetCertificateAtIndex(const SecTrustRef& trust, int64_t index)
{
    // A negative index must be refused before the cast to size_t, which would turn it into a huge
    // one. With three certificates, 0 to 2 are valid.
    if (!trust || index < 0 || index >= SecTrustGetCertificateCount(trust))
    {
        return nullptr;
    }
    return trust->certificates()[static_cast<size_t>(index)];
}
} // namespace oskit
