// Challenges, protection spaces and credentials.
#include "oskit/foundation/NSURLAuthenticationChallenge.h"

namespace oskit
{
// Builds the two kinds of credential and funnels the answers to a challenge into one handler call.
// The five sender methods turn their call into a disposition and an optional credential and pass
// both to answer(), which lets the first one through. They do not look at the challenge they are
// given, so one sender object stands for a single challenge.
const std::string NSURLProtectionSpaceHTTP = "http";
const std::string NSURLProtectionSpaceHTTPS = "https";
const std::string NSURLAuthenticationMethodDefault = "NSURLAuthenticationMethodDefault";
const std::string NSURLAuthenticationMethodHTTPBasic = "NSURLAuthenticationMethodHTTPBasic";
const std::string NSURLAuthenticationMethodHTTPDigest = "NSURLAuthenticationMethodHTTPDigest";
const std::string NSURLAuthenticationMethodServerTrust = "NSURLAuthenticationMethodServerTrust";

std::shared_ptr<NSURLCredential> NSURLCredential::credentialForTrust(SecTrustRef trust)
{
    // The constructor is private, which std::make_shared could not reach. _hasPassword stays
    // false, which tells this kind from a user and password credential.
    std::shared_ptr<NSURLCredential> credential(new NSURLCredential());
    credential->_trust = std::move(trust);
    credential->_persistence = NSURLCredentialPersistence::ForSession;
    return credential;
}

std::shared_ptr<NSURLCredential> NSURLCredential::credentialWithUser(const std::string& user,
                                                                     const std::string& password,
                                                                     NSURLCredentialPersistence persistence)
{
    std::shared_ptr<NSURLCredential> credential(new NSURLCredential());
    credential->_user = user;
    credential->_password = password;
    credential->_hasPassword = true;
    credential->_persistence = persistence;
    return credential;
}

void NSURLChallengeAnswerSender::answer(NSURLSessionAuthChallengeDisposition disposition,
                                        std::shared_ptr<NSURLCredential> credential)
{
    // The exchange sets the flag and reads its old value in one step, so of two threads answering
    // together just one goes on. It happens before the handler runs, so an answer made from inside
    // the handler is dropped too.
    if (_answered.exchange(true))
    {
        return;
    }
    if (_handler)
    {
        _handler(NSURLChallengeAnswer{disposition, std::move(credential)});
    }
}

void NSURLChallengeAnswerSender::useCredential(const std::shared_ptr<NSURLCredential>& credential,
                                               const NSURLAuthenticationChallenge&)
{
    answer(NSURLSessionAuthChallengeDisposition::UseCredential, credential);
}

void NSURLChallengeAnswerSender::continueWithoutCredentialForAuthenticationChallenge(
    const NSURLAuthenticationChallenge&)
{
    // The null credential is what separates this from useCredential() with a real one; the
    // disposition is the same.
    answer(NSURLSessionAuthChallengeDisposition::UseCredential, nullptr);
}

void NSURLChallengeAnswerSender::cancelAuthenticationChallenge(const NSURLAuthenticationChallenge&)
{
    answer(NSURLSessionAuthChallengeDisposition::CancelAuthenticationChallenge, nullptr);
}

void NSURLChallengeAnswerSender::performDefaultHandlingForAuthenticationChallenge(
    const NSURLAuthenticationChallenge&)
{
    answer(NSURLSessionAuthChallengeDisposition::PerformDefaultHandling, nullptr);
}

void NSURLChallengeAnswerSender::rejectProtectionSpaceAndContinueWithChallenge(
    const NSURLAuthenticationChallenge&)
{
    answer(NSURLSessionAuthChallengeDisposition::RejectProtectionSpace, nullptr);
}
} // namespace oskit
