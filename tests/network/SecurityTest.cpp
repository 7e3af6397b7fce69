// Certificates and trust evaluation through OpenSSL: DER parsing, anchors (partial chains included), the
// SSL policy's host check, validity dates and the result codes.
#include "oskit/security/SecTrust.h"
#include "tests/support/TestCertificates.h"

#include <gtest/gtest.h>

#include <openssl/x509.h>

using kite::test::TestCertificates;

namespace
{
oskit::SecCertificateRef certificate(x509_st* x509)
{
    return oskit::SecCertificateCreateWithData(TestCertificates::der(x509));
}

TEST(SecCertificateTest, AcceptsExactlyOneDERCertificate)
{
    const std::vector<uint8_t> der = TestCertificates::der(TestCertificates::instance().root());
    oskit::SecCertificateRef parsed = oskit::SecCertificateCreateWithData(der);
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(oskit::SecCertificateCopyData(parsed), der);
    EXPECT_EQ(oskit::SecCertificateCopySubjectSummary(parsed), "Kite Test Root");

    std::vector<uint8_t> trailing = der;
    trailing.push_back(0);
    std::vector<uint8_t> truncated(der.begin(), der.end() - 1);
    const std::string pem = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";
    for (const auto& bytes : {oskit::NSData(), trailing, truncated, oskit::NSData(pem.begin(), pem.end())})
    {
        EXPECT_EQ(oskit::SecCertificateCreateWithData(bytes), nullptr);
    }
}

TEST(SecTrustTest, EvaluatesAgainstTheGivenAnchorsOnly)
{
    const TestCertificates& pki = TestCertificates::instance();
    using Leaf = TestCertificates::Leaf;
    struct Case
    {
        const char* name;
        Leaf leaf;
        x509_st* anchor; // null: the system's store
        std::string host;
        oskit::SecTrustResultType result;
        oskit::SecTrustFailure failure;
    };
    const std::vector<Case> cases = {
        {"root", Leaf::Good, pki.root(), "127.0.0.1", oskit::kSecTrustResultUnspecified,
         oskit::SecTrustFailure::None},
        {"intermediate", Leaf::Good, pki.intermediate(), "127.0.0.1", oskit::kSecTrustResultUnspecified,
         oskit::SecTrustFailure::None},
        {"leaf pinned", Leaf::Good, pki.leaf(Leaf::Good), "localhost", oskit::kSecTrustResultUnspecified,
         oskit::SecTrustFailure::None},
        {"unrelated root", Leaf::Good, pki.otherRoot(), "127.0.0.1",
         oskit::kSecTrustResultRecoverableTrustFailure, oskit::SecTrustFailure::UnknownRoot},
        {"system store", Leaf::Good, nullptr, "127.0.0.1", oskit::kSecTrustResultRecoverableTrustFailure,
         oskit::SecTrustFailure::UnknownRoot},
        {"other host", Leaf::WrongHost, pki.root(), "127.0.0.1",
         oskit::kSecTrustResultRecoverableTrustFailure, oskit::SecTrustFailure::HostMismatch},
        {"other name", Leaf::Good, pki.root(), "example.org", oskit::kSecTrustResultRecoverableTrustFailure,
         oskit::SecTrustFailure::HostMismatch},
        {"expired", Leaf::Expired, pki.root(), "127.0.0.1", oskit::kSecTrustResultRecoverableTrustFailure,
         oskit::SecTrustFailure::Expired},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        oskit::SecTrustRef trust;
        ASSERT_EQ(oskit::SecTrustCreateWithCertificates(
                      {certificate(pki.leaf(c.leaf)), certificate(pki.intermediate())},
                      oskit::SecPolicyCreateSSL(true, c.host), &trust),
                  oskit::errSecSuccess);
        if (c.anchor != nullptr)
        {
            ASSERT_EQ(oskit::SecTrustSetAnchorCertificates(trust, {certificate(c.anchor)}),
                      oskit::errSecSuccess);
        }
        oskit::SecTrustResultType result = oskit::kSecTrustResultInvalid;
        EXPECT_EQ(oskit::SecTrustEvaluate(trust, &result), oskit::errSecSuccess);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(trust->lastFailure(), c.failure);
    }
}

TEST(SecTrustTest, RefusesNullsAndJudgesDatesWhenAsked)
{
    const TestCertificates& pki = TestCertificates::instance();
    oskit::SecTrustRef trust;
    EXPECT_EQ(oskit::SecTrustCreateWithCertificates({}, nullptr, &trust), oskit::errSecParam);
    EXPECT_EQ(oskit::SecTrustCreateWithCertificates({nullptr}, nullptr, &trust), oskit::errSecParam);
    ASSERT_EQ(oskit::SecTrustCreateWithCertificates({certificate(pki.leaf(TestCertificates::Leaf::Expired))},
                                                    oskit::SecPolicyCreateBasicX509(), &trust),
              oskit::errSecSuccess);
    EXPECT_EQ(oskit::SecTrustSetAnchorCertificates(trust, {nullptr}), oskit::errSecParam);
    EXPECT_FALSE(trust->hasCustomAnchors()) << "a refused anchor list changes nothing";
    EXPECT_EQ(oskit::SecTrustEvaluate(trust, nullptr), oskit::errSecParam);

    ASSERT_EQ(oskit::SecTrustSetAnchorCertificates(trust, {certificate(pki.intermediate())}),
              oskit::errSecSuccess);
    oskit::SecTrustResultType result = oskit::kSecTrustResultInvalid;
    ASSERT_EQ(oskit::SecTrustEvaluate(trust, &result), oskit::errSecSuccess);
    EXPECT_EQ(result, oskit::kSecTrustResultRecoverableTrustFailure);
    // Two weeks ago the expired leaf was still good.
    oskit::SecTrustSetVerifyDate(trust, static_cast<double>(time(nullptr)) - 14 * 86400.0);
    ASSERT_EQ(oskit::SecTrustEvaluate(trust, &result), oskit::errSecSuccess);
    EXPECT_EQ(result, oskit::kSecTrustResultUnspecified);
}
} // namespace
