// Certificates of the Security layer: DER bytes checked and parsed by OpenSSL.
#pragma once

#include "oskit/foundation/NSObject.h"

#include <memory>
#include <string>

struct x509_st;

namespace oskit
{
class SecCertificate
{
public:
    // Takes ownership of the parsed certificate.
    SecCertificate(x509_st* certificate, NSData der);
    ~SecCertificate();
    SecCertificate(const SecCertificate&) = delete;
    SecCertificate& operator=(const SecCertificate&) = delete;

    // Borrowed; valid for the certificate's life.
    x509_st* x509() const { return _x509; }
    const NSData& data() const { return _der; }

private:
    x509_st* _x509;
    NSData _der;
};

using SecCertificateRef = std::shared_ptr<const SecCertificate>;

// Null unless the bytes are exactly one DER certificate (junk, PEM text and trailing bytes are refused).
SecCertificateRef SecCertificateCreateWithData(const NSData& data);
SecCertificateRef SecCertificateCreateWithBytes(const void* bytes, size_t size);
// The certificate from an OpenSSL object (its own reference is taken); null for null.
SecCertificateRef SecCertificateCreateWithX509(x509_st* certificate);
// The DER bytes; empty for null.
NSData SecCertificateCopyData(const SecCertificateRef& certificate);
// The subject's common name (or the whole subject when it has none); empty for null.
std::string SecCertificateCopySubjectSummary(const SecCertificateRef& certificate);
} // namespace oskit
