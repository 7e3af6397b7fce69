// Test certificates: P-256 keys and X.509 v3 certificates built through OpenSSL's API.
#include "tests/support/TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace kite::test
{
namespace
{
// The key belongs to the caller. A failure throws, so makeCertificate is not handed a null key.
EVP_PKEY* makeKey()
{
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (key == nullptr)
    {
        throw std::runtime_error("cannot make a test key");
    }
    return key;
}

// Parses `value` in the syntax of OpenSSL's configuration files, for example "critical,CA:TRUE".
// X509_add_ext stores a copy, at the end of the list because of the -1, so the extension made here
// is freed afterwards.
void addExtension(X509* certificate, X509V3_CTX* context, int nid, const char* value)
{
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, context, nid, value);
    if (extension == nullptr)
    {
        throw std::runtime_error("cannot make a certificate extension");
    }
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// The pointers are borrowed for the length of the call. issuer and issuerKey go together: both
// null, or a parent certificate with the key that belongs to it.
struct CertificateRequest
{
    const char* commonName;
    EVP_PKEY* key;
    X509* issuer;        // null: self-signed
    EVP_PKEY* issuerKey; // null: self-signed
    bool authority;
    const char* subjectAltName; // leaves only
    long notBeforeDays;
    long notAfterDays;
};

// Fills in one certificate and signs it, and the caller owns the result. The order counts: names
// and public key come before the extensions derived from them, and the signature comes last.
X509* makeCertificate(const CertificateRequest& request)
{
    X509* certificate = X509_new();
    X509_set_version(certificate, X509_VERSION_3);
    unsigned char serial[8];
    RAND_bytes(serial, sizeof(serial));
    // With the top bit clear the serial has at most 63 bits, so its DER integer needs no extra
    // zero byte to stay positive.
    serial[0] &= 0x7f;
    BIGNUM* number = BN_bin2bn(serial, sizeof(serial), nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate));
    BN_free(number);
    // Both ends are offsets in seconds from the current time, so -1 day is 86400 seconds ago.
    X509_gmtime_adj(X509_getm_notBefore(certificate), request.notBeforeDays * 86400L);
    X509_gmtime_adj(X509_getm_notAfter(certificate), request.notAfterDays * 86400L);
    X509_set_pubkey(certificate, request.key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Kite tests"),
                               -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(request.commonName), -1, -1, 0);
    // A self-signed certificate is its own issuer, so its subject name has to be complete before
    // it is copied here.
    X509* issuer = request.issuer ? request.issuer : certificate;
    X509_set_issuer_name(certificate, X509_get_subject_name(issuer));

    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    addExtension(certificate, &context, NID_basic_constraints,
                 request.authority ? "critical,CA:TRUE" : "critical,CA:FALSE");
    addExtension(certificate, &context, NID_key_usage,
                 request.authority ? "critical,keyCertSign,cRLSign"
                                : "critical,digitalSignature,keyEncipherment");
    // The hash is taken from the public key set above. It has to precede the authority identifier:
    // for a self-signed certificate that one is read back from this very extension.
    addExtension(certificate, &context, NID_subject_key_identifier, "hash");
    addExtension(certificate, &context, NID_authority_key_identifier, "keyid:always");
    // subjectAltName is read only here, so it may be null for an authority but not for a leaf.
    if (!request.authority)
    {
        addExtension(certificate, &context, NID_ext_key_usage, "serverAuth");
        addExtension(certificate, &context, NID_subject_alt_name, request.subjectAltName);
    }
    // The signature covers every field and extension, so anything changed after this line would
    // invalidate it. X509_sign returns the signature's size, or 0 on failure.
    if (X509_sign(certificate, request.issuerKey ? request.issuerKey : request.key, EVP_sha256()) == 0)
    {
        throw std::runtime_error("cannot sign a test certificate");
    }
    return certificate;
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
} // namespace

// The language runs a static local's initializer once, even when several threads make the first
// call together. If the constructor throws, the next call tries again.
const TestCertificates& TestCertificates::instance()
{
    // Made once per process and kept to its end, like the server contexts that use them.
    static const TestCertificates* const certificates = new TestCertificates();
    return *certificates;
}

// Parents are made before children, because each child copies its issuer's name and is signed with
// its issuer's key. The three leaves share _leafKey, so a server can swap leaves without changing
// its key.
TestCertificates::TestCertificates()
{
    _rootKey = makeKey();
    _intermediateKey = makeKey();
    _otherKey = makeKey();
    _leafKey = makeKey();
    _root = makeCertificate({"Kite Test Root", _rootKey, nullptr, nullptr, true, nullptr, -365, 3650});
    _intermediate = makeCertificate(
        {"Kite Test Intermediate", _intermediateKey, _root, _rootKey, true, nullptr, -365, 3650});
    // Self-signed with a key of its own, so no chain from the leaves leads to it.
    _otherRoot = makeCertificate({"Unrelated Root", _otherKey, nullptr, nullptr, true, nullptr, -1, 3650});
    _good = makeCertificate({"127.0.0.1", _leafKey, _intermediate, _intermediateKey, false,
                             "IP:127.0.0.1,DNS:localhost", -1, 365});
    _wrongHost = makeCertificate(
        {"wrong.example", _leafKey, _intermediate, _intermediateKey, false, "DNS:wrong.example", -1, 365});
    // Valid from 30 days ago until one day ago. Names, key and issuer match _good, so a client
    // that refuses it can only be objecting to the dates.
    _expired = makeCertificate({"127.0.0.1", _leafKey, _intermediate, _intermediateKey, false,
                                "IP:127.0.0.1,DNS:localhost", -30, -1});
}

x509_st* TestCertificates::leaf(Leaf kind) const
{
    switch (kind)
    {
    case Leaf::WrongHost:
        return _wrongHost;
    case Leaf::Expired:
        return _expired;
    // Good leaves the switch for the return at the end, which also gives the function a result on
    // every path.
    case Leaf::Good:
        break;
    }
    return _good;
}

// Given a null pointer, i2d_X509 allocates the buffer itself, and that buffer has to go back
// through OPENSSL_free. A negative length means failure and yields an empty vector.
std::vector<uint8_t> TestCertificates::der(x509_st* certificate)
{
    unsigned char* bytes = nullptr;
    const int length = i2d_X509(certificate, &bytes);
    std::vector<uint8_t> out;
    if (length > 0)
    {
        out.assign(bytes, bytes + length);
    }
    OPENSSL_free(bytes);
    return out;
}

void TestCertificates::writeDerFiles(const std::string& folder) const
{
    writeBytes(folder + "/root.der", der(_root));
    writeBytes(folder + "/intermediate.der", der(_intermediate));
    writeBytes(folder + "/other-root.der", der(_otherRoot));
    writeBytes(folder + "/leaf.der", der(_good));
    // It opens like a PEM file, but holds neither a PEM certificate nor DER data.
    const std::string junk = "-----BEGIN NOTHING-----\nthis is not a certificate\n";
    writeBytes(folder + "/junk.der", std::vector<uint8_t>(junk.begin(), junk.end()));
}
} // namespace kite::test
