// Certificates for the network tests, made with OpenSSL on first use (no key is committed): a root, an
// intermediate, server certificates under it, and an unrelated root to pin by mistake.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct x509_st;
struct evp_pkey_st;

namespace kite::test
{
class TestCertificates
{
public:
    enum class Leaf
    {
        Good,      // names 127.0.0.1 and localhost
        WrongHost, // names only wrong.example
        Expired,   // names 127.0.0.1, but ended yesterday
    };

    static const TestCertificates& instance();

    x509_st* root() const { return _root; }
    x509_st* intermediate() const { return _intermediate; }
    x509_st* otherRoot() const { return _otherRoot; }
    x509_st* leaf(Leaf kind) const;
    evp_pkey_st* leafKey() const { return _leafKey; }

    static std::vector<uint8_t> der(x509_st* certificate);
    // Writes root.der, intermediate.der, other-root.der and leaf.der, and a junk.der that is no
    // certificate at all, into the folder.
    void writeDerFiles(const std::string& folder) const;

private:
    TestCertificates();

    evp_pkey_st* _rootKey = nullptr;
    evp_pkey_st* _intermediateKey = nullptr;
    evp_pkey_st* _otherKey = nullptr;
    evp_pkey_st* _leafKey = nullptr;
    x509_st* _root = nullptr;
    x509_st* _intermediate = nullptr;
    x509_st* _otherRoot = nullptr;
    x509_st* _good = nullptr;
    x509_st* _wrongHost = nullptr;
    x509_st* _expired = nullptr;
};
} // namespace kite::test
