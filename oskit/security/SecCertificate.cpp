// Certificates through OpenSSL's DER decoder.
#include "oskit/security/SecCertificate.h"

#include <openssl/x509.h>

#include <climits>

namespace oskit
{
// Turns DER bytes or OpenSSL objects into shared, read-only certificates that keep the parsed form
// beside its encoding. Each creation path hands the constructor one X509 reference, which the
// destructor releases.
SecCertificate::SecCertificate(x509_st* certificate, NSData der) : _x509(certificate), _der(std::move(der)) {}

SecCertificate::~SecCertificate()
{
    X509_free(_x509);
}

SecCertificateRef SecCertificateCreateWithBytes(const void* bytes, size_t size)
{
    // The decoder takes its length as a long, so a larger size would not survive the cast.
    if (bytes == nullptr || size == 0 || size > static_cast<size_t>(LONG_MAX))
    {
        return nullptr;
    }
    const unsigned char* cursor = static_cast<const unsigned char*>(bytes);
    // Decoding moves cursor past the bytes it used and leaves the bytes pointer alone, which the
    // check for trailing data relies on.
    X509* parsed = d2i_X509(nullptr, &cursor, static_cast<long>(size));
    if (parsed == nullptr)
    {
        return nullptr;
    }
    // One certificate and nothing else: bytes after it mean the input was not what it claimed to be.
    if (cursor != static_cast<const unsigned char*>(bytes) + size)
    {
        X509_free(parsed);
        return nullptr;
    }
    const uint8_t* begin = static_cast<const uint8_t*>(bytes);
    return std::make_shared<const SecCertificate>(parsed, NSData(begin, begin + size));
}

SecCertificateRef SecCertificateCreateWithData(const NSData& data)
{
    return SecCertificateCreateWithBytes(data.data(), data.size());
}

SecCertificateRef SecCertificateCreateWithX509(x509_st* certificate)
{
    if (certificate == nullptr)
    {
        return nullptr;
    }
    unsigned char* der = nullptr;
    // Given a null der, OpenSSL allocates the buffer itself, hence OPENSSL_free after copying.
    const int length = i2d_X509(certificate, &der);
    if (length <= 0)
    {
        return nullptr;
    }
    NSData bytes(der, der + length);
    OPENSSL_free(der);
    // The destructor will drop one reference, so one is added here and the caller keeps its own.
    X509_up_ref(certificate);
    return std::make_shared<const SecCertificate>(certificate, std::move(bytes));
}

NSData SecCertificateCopyData(const SecCertificateRef& certificate)
{
    return certificate ? certificate->data() : NSData();
}

std::string SecCertificateCopySubjectSummary(const SecCertificateRef& certificate)
{
    if (!certificate)
    {
        return std::string();
    }
    X509_NAME* subject = X509_get_subject_name(certificate->x509());
    char text[256] = {};
    // A missing common name gives -1 and an empty one 0; both fall through to the whole subject.
    if (X509_NAME_get_text_by_NID(subject, NID_commonName, text, sizeof(text)) > 0)
    {
        return text;
    }
    char* line = X509_NAME_oneline(subject, nullptr, 0);
    std::string summary = line ? line : "";
    OPENSSL_free(line);
    return summary;
}
} // namespace oskit
