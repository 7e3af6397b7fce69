// Errors and the English texts of the URL loading system's codes.
#include "oskit/foundation/NSError.h"

#include <cerrno>

namespace oskit
{
// Builds error objects and finds the text to show for them. The factories only store domain, code
// and user information; no text is looked up until localizedDescription is called, which prefers a
// stored description, then the URL code table, then a generic sentence. fileError stores its
// caller's description, while URLError stores none and so relies on the table. These constants are
// set up during static initialization, so static initializers in other source files cannot count
// on them being ready.
const std::string NSURLErrorDomain = "NSURLErrorDomain";
const std::string NSCocoaErrorDomain = "NSCocoaErrorDomain";
const std::string NSLocalizedDescriptionKey = "NSLocalizedDescription";
const std::string NSURLSessionDownloadTaskResumeData = "NSURLSessionDownloadTaskResumeData";
// The value differs from the constant's name, so entries have to be looked up through the
// constant.
const std::string NSURLErrorFailingURLStringErrorKey = "NSErrorFailingURLStringKey";

std::shared_ptr<NSError> NSError::errorWithDomain(const std::string& domain, long code, NSDictionary userInfo)
{
    return std::make_shared<NSError>(domain, code, std::move(userInfo));
}

// Leaves the user information empty, so URLError(-1001) gets "The request timed out." from the
// table when its description is asked for.
std::shared_ptr<NSError> NSError::URLError(long code)
{
    return std::make_shared<NSError>(NSURLErrorDomain, code);
}

// Folds many errno values into a few Cocoa codes. The errno itself is not kept in the error, so
// anything more precise has to be in the description.
std::shared_ptr<NSError> NSError::fileError(int errnoValue, const std::string& description)
{
    long code;
    switch (errnoValue)
    {
    case ENOENT:
    // A path component that is not a directory also means that the target cannot exist.
    case ENOTDIR:
        code = NSFileNoSuchFileError;
        break;
    case EACCES:
    case EPERM:
        code = NSFileWriteNoPermissionError;
        break;
    case ENOSPC:
    // A used-up disk quota is reported like a full disk.
    case EDQUOT:
        code = NSFileWriteOutOfSpaceError;
        break;
    case EROFS:
        code = NSFileWriteVolumeReadOnlyError;
        break;
    case EEXIST:
    // A directory standing where a file should go counts as a name already taken.
    case EISDIR:
        code = NSFileWriteFileExistsError;
        break;
    case ENAMETOOLONG:
    case EINVAL:
        code = NSFileWriteInvalidFileNameError;
        break;
    // Takes every other value, 0 included, and gives code 512.
    default:
        code = NSFileWriteUnknownError;
        break;
    }
    return std::make_shared<NSError>(NSCocoaErrorDomain, code,
                                     NSDictionary{{NSLocalizedDescriptionKey, NSObject(description)}});
}

std::string NSError::localizedDescription() const
{
    const auto text = _userInfo.find(NSLocalizedDescriptionKey);
    // A description that is not a string is passed over, and the search goes on with the domain's
    // own text.
    if (text != _userInfo.end() && text->second.isString())
    {
        return text->second.string();
    }
    if (_domain == NSURLErrorDomain)
    {
        return NSURLErrorDescription(_code);
    }
    // A Cocoa error without a description ends here: code 4 gives "(NSCocoaErrorDomain error 4.)"
    // after the opening sentence.
    return "The operation couldn’t be completed. (" + _domain + " error " + std::to_string(_code) + ".)";
}

// The parameter is a plain long, so values outside the enum are accepted and the compiler does not
// point out an enumerator that lacks a case. One added to NSURLErrorCode needs a case here too, or
// it reads as "unknown error".
std::string NSURLErrorDescription(long code)
{
    switch (code)
    {
    case NSURLErrorCancelled:
        return "cancelled";
    case NSURLErrorBadURL:
        return "bad URL";
    case NSURLErrorTimedOut:
        return "The request timed out.";
    case NSURLErrorUnsupportedURL:
        return "unsupported URL";
    case NSURLErrorCannotFindHost:
        return "A server with the specified hostname could not be found.";
    case NSURLErrorCannotConnectToHost:
        return "Could not connect to the server.";
    case NSURLErrorNetworkConnectionLost:
        return "The network connection was lost.";
    case NSURLErrorDNSLookupFailed:
        return "The host name lookup failed.";
    case NSURLErrorHTTPTooManyRedirects:
        return "too many HTTP redirects";
    case NSURLErrorResourceUnavailable:
        return "The requested resource is unavailable.";
    case NSURLErrorNotConnectedToInternet:
        return "The Internet connection appears to be offline.";
    case NSURLErrorRedirectToNonExistentLocation:
        return "The redirect went to a location that does not exist.";
    case NSURLErrorBadServerResponse:
        return "bad server response";
    case NSURLErrorUserCancelledAuthentication:
        return "The user cancelled authentication.";
    case NSURLErrorUserAuthenticationRequired:
        return "Authentication is needed to access this resource.";
    case NSURLErrorZeroByteResource:
        return "zero byte resource";
    case NSURLErrorCannotDecodeRawData:
        return "cannot decode raw data";
    case NSURLErrorCannotDecodeContentData:
        return "cannot decode content data";
    case NSURLErrorCannotParseResponse:
        return "cannot parse response";
    case NSURLErrorFileDoesNotExist:
        return "The requested URL was not found on this server.";
    case NSURLErrorNoPermissionsToReadFile:
        return "The file cannot be read.";
    case NSURLErrorDataLengthExceedsMaximum:
        return "resource exceeds maximum size";
    case NSURLErrorSecureConnectionFailed:
        return "An SSL error has occurred and a secure connection to the server cannot be made.";
    case NSURLErrorServerCertificateHasBadDate:
        return "The certificate for this server has expired.";
    case NSURLErrorServerCertificateUntrusted:
        return "The certificate for this server is invalid.";
    case NSURLErrorServerCertificateHasUnknownRoot:
        return "The certificate for this server was signed by an unknown certifying authority.";
    case NSURLErrorServerCertificateNotYetValid:
        return "The certificate for this server is not yet valid.";
    case NSURLErrorClientCertificateRejected:
        return "The server did not accept the certificate.";
    case NSURLErrorClientCertificateRequired:
        return "The server requires a client certificate.";
    case NSURLErrorCannotCreateFile:
        return "cannot create file";
    case NSURLErrorCannotOpenFile:
        return "cannot open file";
    case NSURLErrorCannotCloseFile:
        return "cannot close file";
    case NSURLErrorCannotWriteToFile:
        return "cannot write to file";
    case NSURLErrorCannotRemoveFile:
        return "cannot remove file";
    case NSURLErrorCannotMoveFile:
        return "cannot move file";
    // NSURLErrorUnknown (-1) has no case of its own and gets its text here.
    default:
        return "unknown error";
    }
}
} // namespace oskit
