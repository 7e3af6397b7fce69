// Errors: a domain, a code and user information; the URL loading system's codes with their English
// texts, and the file system's codes the download tasks report.
#pragma once

#include "oskit/foundation/NSObject.h"

#include <memory>
#include <string>

namespace oskit
{
extern const std::string NSURLErrorDomain;
extern const std::string NSCocoaErrorDomain;
extern const std::string NSLocalizedDescriptionKey;
// The resume data of a cancelled download, in the error of its completion.
extern const std::string NSURLSessionDownloadTaskResumeData;
// The absolute string of the URL a load failed for, in the error's user information.
extern const std::string NSURLErrorFailingURLStringErrorKey;

enum NSURLErrorCode : long
{
    NSURLErrorUnknown = -1,
    NSURLErrorCancelled = -999,
    NSURLErrorBadURL = -1000,
    NSURLErrorTimedOut = -1001,
    NSURLErrorUnsupportedURL = -1002,
    NSURLErrorCannotFindHost = -1003,
    NSURLErrorCannotConnectToHost = -1004,
    NSURLErrorNetworkConnectionLost = -1005,
    NSURLErrorDNSLookupFailed = -1006,
    NSURLErrorHTTPTooManyRedirects = -1007,
    NSURLErrorResourceUnavailable = -1008,
    NSURLErrorNotConnectedToInternet = -1009,
    NSURLErrorRedirectToNonExistentLocation = -1010,
    NSURLErrorBadServerResponse = -1011,
    NSURLErrorUserCancelledAuthentication = -1012,
    NSURLErrorUserAuthenticationRequired = -1013,
    NSURLErrorZeroByteResource = -1014,
    NSURLErrorCannotDecodeRawData = -1015,
    NSURLErrorCannotDecodeContentData = -1016,
    NSURLErrorCannotParseResponse = -1017,
    NSURLErrorFileDoesNotExist = -1100,
    NSURLErrorNoPermissionsToReadFile = -1102,
    NSURLErrorDataLengthExceedsMaximum = -1103,
    NSURLErrorSecureConnectionFailed = -1200,
    NSURLErrorServerCertificateHasBadDate = -1201,
    NSURLErrorServerCertificateUntrusted = -1202,
    NSURLErrorServerCertificateHasUnknownRoot = -1203,
    NSURLErrorServerCertificateNotYetValid = -1204,
    NSURLErrorClientCertificateRejected = -1205,
    NSURLErrorClientCertificateRequired = -1206,
    NSURLErrorCannotCreateFile = -3000,
    NSURLErrorCannotOpenFile = -3001,
    NSURLErrorCannotCloseFile = -3002,
    NSURLErrorCannotWriteToFile = -3003,
    NSURLErrorCannotRemoveFile = -3004,
    NSURLErrorCannotMoveFile = -3005,
};

enum NSCocoaErrorCode : long
{
    NSFileNoSuchFileError = 4,
    NSFileWriteUnknownError = 512,
    NSFileWriteNoPermissionError = 513,
    NSFileWriteInvalidFileNameError = 514,
    NSFileWriteFileExistsError = 516,
    NSFileWriteOutOfSpaceError = 640,
    NSFileWriteVolumeReadOnlyError = 642,
};

class NSError
{
public:
    NSError(std::string domain, long code, NSDictionary userInfo = {})
        : _domain(std::move(domain)), _code(code), _userInfo(std::move(userInfo))
    {
    }

    static std::shared_ptr<NSError> errorWithDomain(const std::string& domain, long code,
                                                    NSDictionary userInfo = {});
    // An NSURLErrorDomain error with its standard English description.
    static std::shared_ptr<NSError> URLError(long code);
    // A file-system error of NSCocoaErrorDomain for the errno value, described in English.
    static std::shared_ptr<NSError> fileError(int errnoValue, const std::string& description);

    const std::string& domain() const { return _domain; }
    long code() const { return _code; }
    const NSDictionary& userInfo() const { return _userInfo; }
    // NSLocalizedDescriptionKey when given, else the domain's standard text for the code.
    std::string localizedDescription() const;

private:
    std::string _domain;
    long _code;
    NSDictionary _userInfo;
};

// The English text of an NSURLErrorDomain code.
std::string NSURLErrorDescription(long code);
} // namespace oskit
