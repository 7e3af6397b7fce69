// Fetching a page's resources: registered handlers and files are read at once and answered through the
// main queue; http and https run as data tasks of one URL session per loader.
#include "oskit/webkit/WKResourceLoader.h"

#include "oskit/foundation/FileSystem.h"
#include "oskit/foundation/NSLog.h"
#include "oskit/foundation/NSOperationQueue.h"
#include "oskit/foundation/NSURLProtocol.h"
#include "oskit/foundation/NSURLResponse.h"
#include "oskit/foundation/NSURLSession.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace oskit
{
namespace
{
// The cast to unsigned char matters: tolower is undefined for negative values, which bytes above
// 127 become where char is signed.
std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Strips blanks, tabs and quotes of either kind from both ends, so a quoted "utf-8" comes out
// bare; those inside the text stay. Text made only of them gives an empty string, which also means
// the second search cannot fail.
std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\"'");
    if (first == std::string::npos)
    {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\"'");
    return text.substr(first, last - first + 1);
}

// The type and the charset parameter of a Content-Type value.
void splitContentType(const std::string& value, std::string& type, std::string& charset)
{
    // For `Text/HTML; Charset="UTF-8"` the type becomes text/html and the charset UTF-8, its case
    // kept. Without a semicolon, substr takes the whole value as the type.
    const auto semicolon = value.find(';');
    type = lowerCase(trimmed(value.substr(0, semicolon)));
    std::string rest = semicolon == std::string::npos ? std::string() : value.substr(semicolon + 1);
    // Searched in a lowered copy but cut from the original: lowering keeps the length, so the
    // position holds in both. The 8 is the length of "charset=". With no such parameter, `charset`
    // keeps what the caller had in it.
    const auto at = lowerCase(rest).find("charset=");
    if (at != std::string::npos)
    {
        std::string tail = rest.substr(at + 8);
        charset = trimmed(tail.substr(0, tail.find(';')));
    }
}

// The largest body one resource (a page, a style sheet, an image) may have, from any source.
constexpr std::size_t kMaxResourceSize = 32u * 1024 * 1024;
// The most a page and all its resources may take together.
constexpr std::size_t kMaxPageSize = 64u * 1024 * 1024;

// Builds every error the loader reports, so that each carries a description and the address that
// was asked for.
std::shared_ptr<NSError> failure(long code, const std::string& urlString)
{
    NSDictionary info;
    info[NSLocalizedDescriptionKey] = NSObject(NSURLErrorDescription(code));
    info[NSURLErrorFailingURLStringErrorKey] = NSObject(urlString);
    return NSError::errorWithDomain(NSURLErrorDomain, code, std::move(info));
}
} // namespace

// All that belongs to one run of loads, between two calls of cancelAll. The loader owns it, while
// queued answers and the session's delegate hold it weakly and check `cancelled` before touching
// anything else.
struct WKResourceLoader::State
{
    // An http or https load under way: the resource fills as the response and data arrive, and
    // goes to the completion at the end.
    struct Transfer
    {
        Completion completion;
        WKResource resource;
        // Cancelled for growing past a size limit.
        bool tooLarge = false;
    };

    // Goes from false to true once; the state is then replaced, never used again for new loads.
    bool cancelled = false;
    bool fileURLsRefused = false;
    // Answers queued by deliver that have not run yet.
    int pendingImmediate = 0;
    // The bytes of the bodies fetched since the last cancelAll (the page's and its resources').
    std::size_t pageBytes = 0;

    // Whether `more` bytes fit in a resource already holding `held`, and in the page; counted if so.
    bool admit(std::size_t held, std::size_t more)
    {
        // A size exactly at a limit still fits. A resource holding 30 MiB is refused 3 MiB more
        // (33 over 32); with 60 MiB counted for the page, even a new resource of 5 MiB is refused.
        // A refusal counts nothing, so the caller has only `held` to give back.
        if (held + more > kMaxResourceSize || pageBytes + more > kMaxPageSize)
        {
            NSLog("Web view: a resource grew past %s; it fails", held + more > kMaxResourceSize
                                                                     ? "the size limit of a resource"
                                                                     : "the size limit of a page");
            return false;
        }
        pageBytes += more;
        return true;
    }
    // Gives back what a failed resource held.
    void release(std::size_t held) { pageBytes -= std::min(pageBytes, held); }
    // Keyed by task identifier, which is unique only within a session; that suffices because a
    // state makes a single session.
    std::map<uint64_t, Transfer> transfers;
    std::shared_ptr<NSURLSession> session;

    // Answers on the main queue, unless the loader has gone or cancelled meanwhile; pending until then.
    static void deliver(const std::shared_ptr<State>& state, Completion completion, WKResource resource)
    {
        // Counted before queuing, so pending() includes the answer from the moment load returns.
        ++state->pendingImmediate;
        NSOperationQueue::mainQueue()->addOperationWithBlock(
            [weak = std::weak_ptr<State>(state), completion = std::move(completion),
             resource = std::move(resource)]() mutable
            {
                auto state = weak.lock();
                if (!state || state->cancelled)
                {
                    return;
                }
                // Lowered before the completion runs, so a completion that asks pending() does not
                // find itself counted.
                --state->pendingImmediate;
                completion(std::move(resource));
            });
    }
};

namespace
{
// Collects each task's response and body and hands them over as it completes.
class LoaderSessionDelegate : public NSURLSessionDelegate
{
public:
    explicit LoaderSessionDelegate(std::weak_ptr<WKResourceLoader::State> state) : _state(std::move(state)) {}

    void didReceiveResponse(NSURLSession&, NSURLSessionDataTask& task,
                            const std::shared_ptr<NSURLResponse>& response) override;
    void didReceiveData(NSURLSession&, NSURLSessionDataTask& task, const NSData& data) override;
    void didCompleteWithError(NSURLSession&, NSURLSessionTask& task,
                              const std::shared_ptr<NSError>& error) override;

private:
    // Weak because the state owns the session that is given this delegate; a strong reference back
    // could keep them all alive.
    std::weak_ptr<WKResourceLoader::State> _state;
};
} // namespace

void LoaderSessionDelegate::didReceiveResponse(NSURLSession&, NSURLSessionDataTask& task,
                                               const std::shared_ptr<NSURLResponse>& response)
{
    auto state = _state.lock();
    if (!state || state->cancelled)
    {
        return;
    }
    auto found = state->transfers.find(task.taskIdentifier());
    if (found == state->transfers.end() || !response)
    {
        return;
    }
    WKResource& resource = found->second.resource;
    resource.MIMEType = lowerCase(response->MIMEType());
    // An HTTP status such as 404 is not an error here: it is passed on in statusCode along with
    // the body. The header's type, when there is one, replaces the response's own, and the charset
    // is taken from the header alone.
    if (auto* http = dynamic_cast<NSHTTPURLResponse*>(response.get()))
    {
        resource.statusCode = http->statusCode();
        std::string type;
        splitContentType(http->valueForHTTPHeaderField("Content-Type"), type, resource.textEncodingName);
        if (!type.empty())
        {
            resource.MIMEType = type;
        }
    }
}

void LoaderSessionDelegate::didReceiveData(NSURLSession&, NSURLSessionDataTask& task, const NSData& data)
{
    auto state = _state.lock();
    if (!state || state->cancelled)
    {
        return;
    }
    auto found = state->transfers.find(task.taskIdentifier());
    // Data still arriving after the cancel is dropped, or it would start filling the emptied body
    // again.
    if (found == state->transfers.end() || found->second.tooLarge)
    {
        return;
    }
    NSData& body = found->second.resource.body;
    if (!state->admit(body.size(), data.size()))
    {
        // The transfer ends here rather than at the end of a body that may never end.
        found->second.tooLarge = true;
        // Gives back the chunks admitted earlier; the refused one was never counted. The release
        // must come before the swap, which sets the size to zero and frees the memory at once.
        state->release(body.size());
        NSData().swap(body);
        task.cancel();
        return;
    }
    body.insert(body.end(), data.begin(), data.end());
}

void LoaderSessionDelegate::didCompleteWithError(NSURLSession&, NSURLSessionTask& task,
                                                 const std::shared_ptr<NSError>& error)
{
    auto state = _state.lock();
    if (!state || state->cancelled)
    {
        return;
    }
    auto found = state->transfers.find(task.taskIdentifier());
    if (found == state->transfers.end())
    {
        return;
    }
    // Moved out and erased before the completion is called, since the completion may start new
    // loads or cancel them all, changing the map. The local `state` keeps the old state alive
    // through such a cancel.
    WKResourceLoader::State::Transfer transfer = std::move(found->second);
    state->transfers.erase(found);
    // Tested before `error`, because cancelling the task makes it complete with a cancellation
    // error that would hide the real reason. Its bytes were already given back when it was
    // cancelled.
    if (transfer.tooLarge)
    {
        transfer.resource.error = failure(NSURLErrorDataLengthExceedsMaximum, transfer.resource.URLString);
    }
    else if (error)
    {
        transfer.resource.error = failure(error->code(), transfer.resource.URLString);
        state->release(transfer.resource.body.size());
        transfer.resource.body.clear();
    }
    transfer.completion(std::move(transfer.resource));
}

WKResourceLoader::WKResourceLoader() : _state(std::make_shared<State>()) {}

WKResourceLoader::~WKResourceLoader()
{
    cancelAll();
}

int WKResourceLoader::pending() const
{
    // Both kinds of load count: answers waiting in the main queue and transfers not yet completed.
    return _state->pendingImmediate + static_cast<int>(_state->transfers.size());
}

void WKResourceLoader::cancelAll()
{
    // A new state lets later loads run while answers for the old one are dropped on arrival.
    _state->cancelled = true;
    // The flag is already set here, so callbacks caused by the cancelling return early and no
    // completion runs for a cancelled load.
    if (_state->session)
    {
        _state->session->invalidateAndCancel();
    }
    // The fresh state also starts the page's byte count at zero and allows file URLs again.
    _state = std::make_shared<State>();
}

void WKResourceLoader::refuseFileURLs()
{
    // Kept in the current state, so it lasts until the next cancelAll; a refusal has to be made
    // after that call, not before.
    _state->fileURLsRefused = true;
}

std::string WKResourceLoader::MIMETypeForPath(const std::string& path)
{
    static const std::map<std::string, std::string> types = {
        {"html", "text/html"}, {"htm", "text/html"},  {"txt", "text/plain"},  {"css", "text/css"},
        {"png", "image/png"},  {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"}, {"gif", "image/gif"},
    };
    const auto dot = path.find_last_of('.');
    const auto slash = path.find_last_of('/');
    // A dot before the last slash belongs to a directory: "/a.b/readme" has no extension and gives
    // an empty type, while "/a.b/photo.JPG" gives image/jpeg. Unknown extensions give an empty
    // type too.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    {
        return {};
    }
    auto found = types.find(lowerCase(path.substr(dot + 1)));
    return found == types.end() ? std::string() : found->second;
}

void WKResourceLoader::load(const NSURLRequest& request, Completion completion)
{
    WKResource resource;
    resource.URLString = request.URL() ? request.URL()->absoluteString() : std::string();
    // Even failures known at once go through deliver, so callers get them as they get any other
    // answer.
    if (!request.URL())
    {
        resource.error = failure(NSURLErrorBadURL, resource.URLString);
        State::deliver(_state, std::move(completion), std::move(resource));
        return;
    }
    const NSURL& url = *request.URL();
    // Handlers are asked first, whatever the scheme, and run to their end inside this call; only
    // the answer is queued.
    if (auto handler = NSURLProtocol::handlerForRequest(request))
    {
        NSURLProtocolReply reply = (*handler)(request);
        if (reply.error)
        {
            resource.error = failure(reply.error->code(), resource.URLString);
        }
        else
        {
            resource.statusCode = reply.statusCode;
            splitContentType(reply.MIMEType, resource.MIMEType, resource.textEncodingName);
            // An encoding the reply names itself wins over the charset in its MIME type.
            if (!reply.textEncodingName.empty())
            {
                resource.textEncodingName = reply.textEncodingName;
            }
            if (_state->admit(0, reply.body.size()))
            {
                resource.body = std::move(reply.body);
            }
            else
            {
                resource.error = failure(NSURLErrorDataLengthExceedsMaximum, resource.URLString);
            }
        }
        State::deliver(_state, std::move(completion), std::move(resource));
        return;
    }
    if (url.isFileURL() && _state->fileURLsRefused)
    {
        NSLog("Web view: a page from the network may not read files; a file URL is refused");
        resource.error = failure(NSURLErrorNoPermissionsToReadFile, resource.URLString);
        State::deliver(_state, std::move(completion), std::move(resource));
        return;
    }
    if (url.isFileURL())
    {
        // Only regular files, and not huge ones: a page linking a device or a fifo would never end.
        switch (fs::readFile(url.path(), kMaxResourceSize, resource.body))
        {
        case fs::ReadResult::Read:
            // The read was already bounded by the size of one resource, so what can still refuse
            // the file is the page's total.
            if (!_state->admit(0, resource.body.size()))
            {
                NSData().swap(resource.body);
                resource.error = failure(NSURLErrorDataLengthExceedsMaximum, resource.URLString);
                break;
            }
            resource.MIMEType = MIMETypeForPath(url.path());
            break;
        case fs::ReadResult::NotFound:
            resource.error = failure(NSURLErrorFileDoesNotExist, resource.URLString);
            break;
        case fs::ReadResult::TooLarge:
            NSLog("Web view: a file is larger than %zu bytes", kMaxResourceSize);
            resource.error = failure(NSURLErrorDataLengthExceedsMaximum, resource.URLString);
            break;
        case fs::ReadResult::Failed:
            resource.error = failure(NSURLErrorCannotOpenFile, resource.URLString);
            break;
        }
        State::deliver(_state, std::move(completion), std::move(resource));
        return;
    }
    if (!url.isHTTPURL())
    {
        NSLog("Web view: %s is not a scheme it loads", url.scheme().c_str());
        resource.error = failure(NSURLErrorUnsupportedURL, resource.URLString);
        State::deliver(_state, std::move(completion), std::move(resource));
        return;
    }
    // Made at the first http or https load, so pages served from files and handlers need none. An
    // invalidated session takes no new tasks, which is why each state makes its own.
    if (!_state->session)
    {
        _state->session =
            NSURLSession::sessionWithConfiguration(NSURLSessionConfiguration::defaultSessionConfiguration(),
                                                   std::make_shared<LoaderSessionDelegate>(_state), nullptr);
    }
    auto task = _state->session->dataTaskWithRequest(request);
    if (!task)
    {
        resource.error = failure(NSURLErrorUnknown, resource.URLString);
        State::deliver(_state, std::move(completion), std::move(resource));
        return;
    }
    // Recorded before resume, so that the delegate's callbacks find the transfer; they ignore
    // tasks that are not in the map.
    _state->transfers[task->taskIdentifier()] = State::Transfer{std::move(completion), std::move(resource)};
    task->resume();
}
} // namespace oskit
