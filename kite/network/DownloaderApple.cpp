// kite::network::DownloaderApple and its session delegate: at most the hinted number of transfers at once,
// finished files put beside their destination then renamed over it, resume data at one resolved path.
#include "kite/network/DownloaderApple.h"

#include "kite/core/Log.h"
#include "kite/core/base/Utils.h"
#include "oskit/foundation/FileSystem.h"
#include "oskit/foundation/NSFileManager.h"
#include "oskit/foundation/NSLog.h"
#include "oskit/foundation/NSOperationQueue.h"
#include "oskit/foundation/NSURLSession.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace kite::network
{
namespace
{
using oskit::NSData;
using oskit::NSError;

// Resume data is tiny; anything larger is not ours.
constexpr size_t kMaxResumeFileSize = oskit::NSURLSession::kMaxResumeDataSize;

// Runs downloads on one URL session, keeping a dictionary entry for each unfinished task and a
// queue of those waiting for a slot. A file task has its destination resolved first, then
// continues from stored resume data or starts anew; a data task gathers its chunks in memory. The
// session's callbacks look up the entry, pass progress on, put finished files in place and, on
// completion, drop the entry and start waiting tasks. Those callbacks come on the main queue and
// the tables have no lock, so tasks must be created there too. Destruction cancels what is left
// and stores resume data for file tasks.
std::shared_ptr<NSError> destinationError(long code, const std::string& description)
{
    return NSError::errorWithDomain(oskit::NSCocoaErrorDomain, code,
                                    {{oskit::NSLocalizedDescriptionKey, oskit::NSObject(description)}});
}

// False when nothing exists at the path, so a destination that is not there yet passes the folder
// checks.
bool isDirectory(const std::string& path)
{
    bool directory = false;
    return oskit::NSFileManager::defaultManager().fileExistsAtPath(path, &directory) && directory;
}

// Where a file task's destination lands: "/..." as it stands, anything else inside Documents. Null error
// when it names a usable file.
std::shared_ptr<NSError> resolveDestination(const std::string& destinationPath, std::string& resolved)
{
    // Without this test such a text, which does not begin with "/", would be taken as a relative
    // path below Documents.
    if (destinationPath.compare(0, 7, "file://") == 0)
    {
        return destinationError(oskit::NSFileWriteInvalidFileNameError,
                                "The destination is a URL, not a file path.");
    }
    if (!destinationPath.empty() && destinationPath[0] == '/')
    {
        resolved = destinationPath;
    }
    else
    {
        // It must name something below Documents, never Documents itself or a place outside.
        if (oskit::fs::relativeDepth(destinationPath) <= 0)
        {
            return destinationError(oskit::NSFileWriteInvalidFileNameError,
                                    "The destination is not a file inside the documents folder.");
        }
        const auto documents = oskit::NSSearchPathForDirectoriesInDomains(
            oskit::NSSearchPathDirectory::NSDocumentDirectory, oskit::NSUserDomainMask, true);
        // For example, "maps/a.bin" becomes the documents folder followed by "/maps/a.bin".
        resolved = (documents.empty() ? std::string() : documents.front()) + "/" + destinationPath;
    }
    // The path begins with "/" or had one added, so it is not empty and back() is valid. A
    // trailing slash names a folder even when none exists yet.
    if (resolved.back() == '/' || isDirectory(resolved))
    {
        return destinationError(oskit::NSFileWriteFileExistsError, "The destination is a folder.");
    }
    return nullptr;
}

// "/a/b.bin" gives "/a"; "/b.bin" and a name without any slash both give "/".
std::string parentOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::shared_ptr<NSError> fileError(const std::string& what)
{
    // Taken before the message is built, since that work may change errno. Callers must come here
    // straight after the call that failed; their text completes the sentence in the message.
    const int error = errno;
    return NSError::fileError(error,
                              "The downloaded file could not be " + what + ": " + std::strerror(error) + ".");
}

// Copies the file byte for byte into a new file (through the file layer, so its faults can be injected).
bool copyFile(const std::string& from, const std::string& to)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
    {
        return false;
    }
    const int out = oskit::fs::openForWrite(to, true);
    if (out < 0)
    {
        // close may overwrite errno, and the caller builds its message from the reason the open
        // failed.
        const int error = errno;
        ::close(in);
        errno = error;
        return false;
    }
    // One MiB, on the heap because it would be large for a thread's stack.
    std::vector<char> buffer(1 << 20);
    bool ok = true;
    while (ok)
    {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        // A signal interrupted the read before any byte came; nothing is lost by asking again.
        if (got < 0 && errno == EINTR)
        {
            continue;
        }
        if (got <= 0)
        {
            // Zero is the end of the file and means success; a negative result is a read error.
            ok = got == 0;
            break;
        }
        ok = oskit::fs::writeAll(out, buffer.data(), static_cast<size_t>(got));
    }
    // The data is synced before the caller renames the copy into place, so the final name does not
    // come to stand for contents still unwritten.
    ok = ok && oskit::fs::sync(out);
    // Kept across the closes and the unlink below, so that a failed read, write or sync can still
    // be described by the caller.
    const int error = errno;
    ::close(in);
    // close stands first in the condition so that it runs even after a failure; its own failure
    // also makes the copy count as failed.
    ok = ::close(out) == 0 && ok;
    if (!ok)
    {
        ::unlink(to.c_str());
        errno = error;
    }
    return ok;
}

// A name for the file beside the destination, of a short fixed length whatever the destination's (whose
// own name may already be as long as a name can be); the process and a counter keep it unique.
std::string besideName()
{
    static std::atomic<unsigned> counter{0};
    // Process 1234 with the counter at 0 gives ".download-000004d200000000", 26 characters.
    return formatString(".download-%08x%08x", static_cast<unsigned>(::getpid()), counter.fetch_add(1));
}

// Puts the downloaded file at the destination without ever leaving it half-written or gone: the file
// goes beside it first (moved when it can be, copied across file systems), then renames over it.
std::shared_ptr<NSError> putInPlace(const std::string& downloaded, const std::string& destination)
{
    std::string error;
    const std::string folder = parentOf(destination);
    // The result is not tested here: if the folder is still missing, the rename below fails and
    // its error is the one reported.
    oskit::NSFileManager::defaultManager().createDirectoryAtPath(folder, true, &error);
    const std::string beside = folder + (folder == "/" ? "" : "/") + besideName();
    // A rename needs both names on one file system. EXDEV says they are on different ones, the
    // single failure that copying can get round.
    if (oskit::fs::rename(downloaded, beside) != 0)
    {
        if (errno != EXDEV)
        {
            return fileError("moved next to its destination");
        }
        if (!copyFile(downloaded, beside))
        {
            return fileError("copied next to its destination");
        }
    }
    // Both names are now in the same folder, so this step replaces an existing destination at
    // once: a reader finds either the old file or the complete new one.
    if (oskit::fs::rename(beside, destination) != 0)
    {
        // The error is built before the unlink, which could change errno. The unlink then keeps a
        // failed attempt from leaving its file beside the destination.
        std::shared_ptr<NSError> failed = fileError("put at its destination");
        ::unlink(beside.c_str());
        return failed;
    }
    return nullptr;
}

// Empty data means there is nothing to resume and makes createFileTask start from the beginning.
// That covers an empty path, a missing file, one that is not a regular file and one of the wrong
// size.
NSData readResumeFile(const std::string& path)
{
    struct stat info
    {
    };
    // The size is checked before it is used to allocate the buffer, so an oversized file costs no
    // memory.
    if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0 ||
        static_cast<size_t>(info.st_size) > kMaxResumeFileSize)
    {
        return NSData();
    }
    NSData data(static_cast<size_t>(info.st_size));
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        return NSData();
    }
    size_t done = 0;
    while (done < data.size())
    {
        const ssize_t got = ::read(fd, data.data() + done, data.size() - done);
        if (got < 0 && errno == EINTR)
        {
            continue;
        }
        if (got <= 0)
        {
            // The file ended early or could not be read further; what came so far is kept.
            break;
        }
        done += static_cast<size_t>(got);
    }
    ::close(fd);
    // Cuts off the part that was not filled: 3000 bytes read of an expected 4000 leave 3000.
    data.resize(done);
    return data;
}

// The URL as it may be shown: scheme, host, port and path (never the user, password or query).
std::string shownURL(const oskit::NSURLRequest& request, const std::string& fallback)
{
    if (request.URL())
    {
        return request.URL()->loggableString();
    }
    // Used when the request has no URL. A text that cannot be parsed is replaced as a whole, since
    // it could not be told which part of it must stay hidden.
    std::optional<oskit::NSURL> parsed = oskit::NSURL::URLWithString(fallback);
    return parsed ? parsed->loggableString() : std::string("(not a URL)");
}

// Answers 0 when there is no response or it is not an HTTP one, so the tests for 400 or more let
// such tasks through.
long statusOf(const oskit::NSURLSessionTask& task)
{
    auto http = std::dynamic_pointer_cast<oskit::NSHTTPURLResponse>(task.response());
    return http ? http->statusCode() : 0;
}
} // namespace

// The received data of one data task, in arrival order, and the file task's resolved paths.
class DownloadTaskWrapper
{
public:
    explicit DownloadTaskWrapper(std::shared_ptr<const DownloadTask> task) : _task(std::move(task))
    {
        _dataArray.reserve(8);
    }

    const DownloadTask& get() const { return *_task; }
    const std::shared_ptr<const DownloadTask>& shared() const { return _task; }

    // Both counters grow here, but only _bytesReceived falls again when bytes are taken out. After
    // chunks of 100 and 50 bytes both are 150; taking the first chunk leaves 50 and 150.
    void addData(const NSData& data)
    {
        _dataArray.push_back(data);
        _bytesReceived += static_cast<int64_t>(data.size());
        _totalBytesReceived += static_cast<int64_t>(data.size());
    }

    // Whole chunks only, in order, as many as fit.
    int64_t transferDataToBuffer(void* buffer, int64_t length)
    {
        int64_t copied = 0;
        size_t used = 0;
        auto* out = static_cast<unsigned char*>(buffer);
        for (; used < _dataArray.size(); ++used)
        {
            const NSData& chunk = _dataArray[used];
            // Stops at the first chunk that does not fit, even if a later one would. With chunks
            // of 100, 50 and 200 and a length of 160, the first two are copied and 150 is
            // returned. A first chunk larger than the length gives 0.
            if (copied + static_cast<int64_t>(chunk.size()) > length)
            {
                break;
            }
            // An empty chunk may have a null data pointer, which memcpy must not be given even for
            // zero bytes. It still counts as used and is erased.
            if (!chunk.empty())
            {
                std::memcpy(out + copied, chunk.data(), chunk.size());
            }
            copied += static_cast<int64_t>(chunk.size());
        }
        _dataArray.erase(_dataArray.begin(), _dataArray.begin() + static_cast<std::ptrdiff_t>(used));
        _bytesReceived -= copied;
        return copied;
    }

    // The bytes still waiting in the chunks, not the size of the latest one.
    int64_t bytesReceived() const { return _bytesReceived; }
    int64_t totalBytesReceived() const { return _totalBytesReceived; }

    // The resolved path, as opposed to the caller's text in the task; empty for a data task.
    std::string destination;
    // Empty for a data task, and for a file task when the hints give no suffix; both mean that no
    // resume data is read or written.
    std::string resumePath;

private:
    std::shared_ptr<const DownloadTask> _task;
    std::vector<NSData> _dataArray;
    int64_t _bytesReceived = 0;
    int64_t _totalBytesReceived = 0;
};

// The session's delegate and the owner of the task tables. It must be held by a shared_ptr before
// init is called, because init, finish and progress use shared_from_this, which is also why init
// is not part of the constructor.
class DownloaderAppleImpl : public oskit::NSURLSessionDelegate,
                            public std::enable_shared_from_this<DownloaderAppleImpl>
{
public:
    bool init(DownloaderApple* outer, const DownloaderHints& hints)
    {
        _outer = outer;
        _hints = hints;
        // A task resumed from resume data waits as long as a new one would.
        oskit::NSURLSessionConfiguration configuration =
            oskit::NSURLSessionConfiguration::defaultSessionConfiguration();
        // With 0 the configuration keeps the platform's own timeout; requestFor makes the same
        // distinction for each request.
        if (_hints.timeoutInSeconds > 0)
        {
            configuration.timeoutIntervalForRequest = static_cast<double>(_hints.timeoutInSeconds);
        }
        _downloadSession = oskit::NSURLSession::sessionWithConfiguration(
            configuration, shared_from_this(), oskit::NSOperationQueue::mainQueue());
        return _downloadSession != nullptr;
    }

    const DownloaderHints& getHints() const { return _hints; }

    std::shared_ptr<oskit::NSURLSessionDataTask>
    createDataTask(const std::shared_ptr<const DownloadTask>& task)
    {
        auto sessionTask = _downloadSession->dataTaskWithRequest(requestFor(*task));
        if (!sessionTask)
        {
            return nullptr;
        }
        admit(sessionTask, DownloadTaskWrapper(task));
        return sessionTask;
    }

    std::shared_ptr<oskit::NSURLSessionDownloadTask>
    createFileTask(const std::shared_ptr<const DownloadTask>& task)
    {
        DownloadTaskWrapper wrapper(task);
        if (std::shared_ptr<NSError> error = resolveDestination(task->destinationPath, wrapper.destination))
        {
            // The caller gets its task back without a transfer behind it, and the error follows on
            // a later turn of the main queue.
            refuse(task, *error);
            return nullptr;
        }
        if (!_hints.tempFileNameSuffix.empty())
        {
            // A destination ending in "a.zip" with the suffix ".tmp" has its resume data in
            // "a.zip.tmp" in the same folder.
            wrapper.resumePath = wrapper.destination + _hints.tempFileNameSuffix;
        }
        std::shared_ptr<oskit::NSURLSessionDownloadTask> sessionTask;
        const NSData resumeData = readResumeFile(wrapper.resumePath);
        if (!resumeData.empty())
        {
            // Resume data is taken only when it is the session's own and for this very URL.
            auto resumed = _downloadSession->downloadTaskWithResumeData(resumeData);
            // The resume file is found by destination alone, so it may stem from another URL with
            // the same destination. Going on with it would put the wrong contents there. The
            // comparison is exact: a URL spelled differently starts anew.
            if (resumed && resumed->originalRequest().URL() &&
                resumed->originalRequest().URL()->absoluteString() == task->sourceUrl)
            {
                sessionTask = resumed;
            }
            else if (resumed)
            {
                // This task was never entered in the dictionary, so its completion finds no entry
                // and reports nothing.
                resumed->cancel();
            }
        }
        if (!sessionTask)
        {
            sessionTask = _downloadSession->downloadTaskWithRequest(requestFor(*task));
        }
        if (!sessionTask)
        {
            return nullptr;
        }
        admit(sessionTask, std::move(wrapper));
        return sessionTask;
    }

    // Ends the work without any further callback. The order matters: resume data is requested
    // while the entries still exist, then _outer is cleared to silence the callbacks, and the
    // session goes last because it delivers that data.
    void doDestroy()
    {
        for (auto& [key, entry] : _taskDict)
        {
            // A data task has nothing to resume, and without a resume path the partial file would only
            // be left behind.
            if (entry.wrapper.get().destinationPath.empty() || entry.wrapper.resumePath.empty())
            {
                entry.task->cancel();
                continue;
            }
            // The cast holds because an entry with a destinationPath comes from createFileTask,
            // which enters download tasks only.
            auto download = std::static_pointer_cast<oskit::NSURLSessionDownloadTask>(entry.task);
            // The block takes its own copy of the path, since the entry is gone by the time the
            // data arrives.
            const std::string resumePath = entry.wrapper.resumePath;
            download->cancelByProducingResumeData(
                [resumePath](const NSData& data)
                {
                    // Empty data means the transfer left nothing to continue from, so no file is
                    // written.
                    if (data.empty() || resumePath.empty())
                    {
                        return;
                    }
                    const std::string folder = parentOf(resumePath);
                    bool directory = false;
                    auto& files = oskit::NSFileManager::defaultManager();
                    // The destination's folder is otherwise created only when a finished file is
                    // put in place, so it may not exist yet. If something other than a folder has
                    // its name, the resume data is given up.
                    if (files.fileExistsAtPath(folder, &directory)
                            ? !directory
                            : !files.createDirectoryAtPath(folder, true))
                    {
                        return;
                    }
                    if (!oskit::fs::writeFileAtomically(resumePath, data.data(), data.size()))
                    {
                        kite::log("Downloader: the resume data could not be written (%s)",
                                  std::strerror(errno));
                    }
                });
        }
        _outer = nullptr;
        // Waiting tasks have dictionary entries too, so the loop above has already cancelled them.
        _taskQueue.clear();
        _taskDict.clear();
        _running = 0;
        _downloadSession->invalidateAndCancel();
        // The worker finishes the cancellations above before it stops, and the session's end hands over
        // their resume data: it is written before this returns, with no turn of the main loop.
        _downloadSession.reset();
    }

    void didReceiveData(oskit::NSURLSession&, oskit::NSURLSessionDataTask& task, const NSData& data) override
    {
        if (_outer == nullptr)
        {
            return;
        }
        Entry* entry = find(task);
        if (entry == nullptr)
        {
            return;
        }
        DownloadTaskWrapper& wrapper = entry->wrapper;
        wrapper.addData(data);
        // The transfer function refers to the dictionary entry, so a handler may use it during the
        // call but must not keep it.
        progress(wrapper.shared(), wrapper.bytesReceived(), wrapper.totalBytesReceived(),
                 task.countOfBytesExpectedToReceive(),
                 [&wrapper](void* buffer, int64_t length)
                 { return wrapper.transferDataToBuffer(buffer, length); });
    }

    void didWriteData(oskit::NSURLSession&, oskit::NSURLSessionDownloadTask& task, int64_t bytesWritten,
                      int64_t totalBytesWritten, int64_t totalBytesExpectedToWrite) override
    {
        // Without a known total, file tasks report no progress at all; data tasks do report and
        // pass the expected count on as it is.
        if (_outer == nullptr || totalBytesExpectedToWrite == oskit::NSURLSessionTransferSizeUnknown)
        {
            return;
        }
        if (Entry* entry = find(task))
        {
            // The transfer function is empty because the bytes go to a file. A handler must test
            // it first, as calling an empty std::function throws.
            progress(entry->wrapper.shared(), bytesWritten, totalBytesWritten, totalBytesExpectedToWrite,
                     IDownloaderImpl::TransferDataToBuffer());
        }
    }

    void didResumeAtOffset(oskit::NSURLSession&, oskit::NSURLSessionDownloadTask& task, int64_t fileOffset,
                           int64_t) override
    {
        oskit::NSLog("Downloader: resuming %s at byte %lld",
                     shownURL(task.originalRequest(), std::string()).c_str(),
                     static_cast<long long>(fileOffset));
    }

    // The session keeps the downloaded file only until this method returns, so it is put in place
    // here and not on completion. The entry stays in the dictionary; didCompleteWithError comes
    // later, removes it and frees the slot.
    void didFinishDownloadingToURL(oskit::NSURLSession&, oskit::NSURLSessionDownloadTask& task,
                                   const std::optional<oskit::NSURL>& location) override
    {
        if (_outer == nullptr)
        {
            return;
        }
        Entry* entry = find(task);
        // With such a status the file holds the server's error answer, which must not replace the
        // destination.
        if (entry == nullptr || statusOf(task) >= 400)
        {
            return; // the completion reports the status
        }
        const DownloadTaskWrapper& wrapper = entry->wrapper;
        std::shared_ptr<NSError> error;
        // Checked again because a folder may have appeared at the path since the task was created.
        if (isDirectory(wrapper.destination))
        {
            error = destinationError(oskit::NSFileWriteFileExistsError, "The destination is a folder.");
        }
        else if (!location)
        {
            error = NSError::fileError(ENOENT, "The downloaded file is missing.");
        }
        else
        {
            error = putInPlace(location->path(), wrapper.destination);
        }
        std::vector<unsigned char> none;
        if (error)
        {
            // The completion that follows adds no second report, since report stays silent for a
            // file task without a transfer error.
            finish(wrapper.shared(), DownloadTask::kFileOperationFailed, static_cast<int>(error->code()),
                   error->localizedDescription(), none);
            return;
        }
        // The download is complete, so old resume data would only mislead the next task for this
        // destination. After a failed move it is left alone.
        if (!wrapper.resumePath.empty())
        {
            ::unlink(wrapper.resumePath.c_str());
        }
        finish(wrapper.shared(), DownloadTask::kNoError, 0, std::string(), none);
    }

    void didCompleteWithError(oskit::NSURLSession&, oskit::NSURLSessionTask& task,
                              const std::shared_ptr<NSError>& error) override
    {
        auto found = _taskDict.find(&task);
        if (found == _taskDict.end())
        {
            return;
        }
        // Out of the dictionary before any callback, which may start new tasks.
        Entry entry = std::move(found->second);
        _taskDict.erase(found);
        // The count is unsigned: going below 0 would wrap to 4294967295, and no further task would
        // ever get a slot.
        if (_running > 0)
        {
            --_running;
        }
        if (_outer != nullptr)
        {
            report(task, entry.wrapper, error);
        }
        // Comes after the report, so a task started in the callback takes the free slot ahead of
        // the queue. With a maximum of 1 and B waiting, a C created when A finishes runs before B.
        startWaiting();
    }

private:
    struct Entry
    {
        // Keeps the session task alive while its address serves as the dictionary key, so no other
        // task can get the same address.
        std::shared_ptr<oskit::NSURLSessionTask> task;
        DownloadTaskWrapper wrapper;
    };

    oskit::NSURLRequest requestFor(const DownloadTask& task) const
    {
        std::optional<oskit::NSURL> url = oskit::NSURL::URLWithString(task.sourceUrl);
        if (_hints.timeoutInSeconds > 0)
        {
            return oskit::NSURLRequest::requestWithURL(url,
                                                       oskit::NSURLRequestCachePolicy::UseProtocolCachePolicy,
                                                       static_cast<double>(_hints.timeoutInSeconds));
        }
        return oskit::NSURLRequest::requestWithURL(url);
    }

    // Null for a task that was never entered or has completed. The pointer holds until the entry
    // is erased; adding entries to the map does not move the existing ones.
    Entry* find(oskit::NSURLSessionTask& task)
    {
        auto found = _taskDict.find(&task);
        return found == _taskDict.end() ? nullptr : &found->second;
    }

    // Runs the task now when fewer than the maximum are running, else queues it.
    void admit(const std::shared_ptr<oskit::NSURLSessionTask>& task, DownloadTaskWrapper wrapper)
    {
        // Entered before resume, so that the callbacks find the entry. Waiting tasks are entered
        // as well, which lets doDestroy reach them.
        _taskDict.emplace(task.get(), Entry{task, std::move(wrapper)});
        // A hint of 0 counts as 1, or no task would ever start. With the default of 6, a seventh
        // task waits.
        if (_running < std::max<uint32_t>(1, _hints.countOfMaxProcessingTasks))
        {
            ++_running;
            task->resume();
        }
        else
        {
            _taskQueue.push_back(task);
        }
    }

    void startWaiting()
    {
        // A loop, not a single step, so that every free slot is filled while tasks are waiting.
        while (!_taskQueue.empty() && _running < std::max<uint32_t>(1, _hints.countOfMaxProcessingTasks))
        {
            std::shared_ptr<oskit::NSURLSessionTask> next = _taskQueue.front();
            _taskQueue.pop_front();
            ++_running;
            next->resume();
        }
    }

    // The handlers may destroy the downloader, and with it the tables here: the task, the handler and this
    // object stay alive through the call.
    void finish(std::shared_ptr<const DownloadTask> task, int code, int internal, const std::string& message,
                std::vector<unsigned char>& data)
    {
        std::shared_ptr<DownloaderAppleImpl> self = shared_from_this();
        // _outer is used without a test, so callers must check it first, as report's caller,
        // refuse and didFinishDownloadingToURL do.
        IDownloaderImpl::FinishHandler handler = _outer->finishHandler;
        if (handler)
        {
            handler(*task, code, internal, message, data);
        }
    }

    void progress(std::shared_ptr<const DownloadTask> task, int64_t received, int64_t total, int64_t expected,
                  const IDownloaderImpl::TransferDataToBuffer& transfer)
    {
        std::shared_ptr<DownloaderAppleImpl> self = shared_from_this();
        IDownloaderImpl::ProgressHandler handler = _outer->progressHandler;
        if (handler)
        {
            handler(*task, received, total, expected, transfer);
        }
    }

    void report(oskit::NSURLSessionTask& task, DownloadTaskWrapper& wrapper,
                const std::shared_ptr<NSError>& error)
    {
        std::vector<unsigned char> data;
        // A transfer error is reported ahead of the status, since a response may have arrived
        // before the connection failed.
        if (error)
        {
            finish(wrapper.shared(), DownloadTask::kTransferFailed, static_cast<int>(error->code()),
                   error->localizedDescription(), data);
            return;
        }
        const long status = statusOf(task);
        if (status >= 400)
        {
            const std::string message =
                formatString("Downloader: Failed to download %s with status code (%ld)",
                             shownURL(task.originalRequest(), wrapper.get().sourceUrl).c_str(), status);
            // There is no platform error in this case, so the internal code is 0 and the status
            // appears in the message alone.
            finish(wrapper.shared(), DownloadTask::kTransferFailed, 0, message, data);
            return;
        }
        if (wrapper.get().destinationPath.empty())
        {
            // The total is the right size because Downloader's progress handler takes no bytes
            // out, so the chunks are all still here. An empty download gives an empty vector and
            // still reports success.
            data.assign(static_cast<size_t>(wrapper.totalBytesReceived()), 0);
            wrapper.transferDataToBuffer(data.data(), static_cast<int64_t>(data.size()));
            finish(wrapper.shared(), DownloadTask::kNoError, 0, std::string(), data);
        }
        // A file task's success was reported when its file was put in place.
    }

    // A file task whose destination is unusable fails as a finished move would, on a later turn, without
    // sending anything.
    void refuse(const std::shared_ptr<const DownloadTask>& task, const NSError& error)
    {
        // A weak pointer, so that the waiting block does not keep this object alive; once the
        // downloader is gone the block does nothing.
        std::weak_ptr<DownloaderAppleImpl> weak = weak_from_this();
        const int code = static_cast<int>(error.code());
        const std::string message = error.localizedDescription();
        // Queued instead of called directly, so that the caller has its task in hand before
        // onError speaks of it.
        oskit::NSOperationQueue::mainQueue()->addOperationWithBlock(
            [weak, task, code, message]
            {
                std::shared_ptr<DownloaderAppleImpl> self = weak.lock();
                if (self && self->_outer != nullptr)
                {
                    std::vector<unsigned char> none;
                    self->finish(task, DownloadTask::kFileOperationFailed, code, message, none);
                }
            });
    }

    // A plain pointer back to the owner. Null after doDestroy, which the session's callbacks take
    // as the sign to report nothing.
    DownloaderApple* _outer = nullptr;
    DownloaderHints _hints;
    // Tasks waiting for a free slot, oldest first.
    std::deque<std::shared_ptr<oskit::NSURLSessionTask>> _taskQueue;
    // Tasks resumed and not yet completed. admit and startWaiting raise it before resume, and
    // didCompleteWithError lowers it.
    uint32_t _running = 0;
    std::shared_ptr<oskit::NSURLSession> _downloadSession;
    std::map<oskit::NSURLSessionTask*, Entry> _taskDict;
};

DownloadTaskApple::~DownloadTaskApple() = default;

DownloaderApple::DownloaderApple(const DownloaderHints& hints)
    : _impl(std::make_shared<DownloaderAppleImpl>())
{
    // Called once the shared_ptr exists, because init hands the session a shared pointer to the
    // object.
    _impl->init(this, hints);
}

DownloaderApple::~DownloaderApple()
{
    // Letting go of the pointer would not be enough: the session or a running callback may hold
    // the object longer, so it must first stop using this owner.
    _impl->doDestroy();
    _impl.reset();
}

// The task's destinationPath alone decides the kind. The returned object is never null, but the
// session task inside it is when the destination was refused or the session made none.
std::unique_ptr<IDownloadTask> DownloaderApple::createCoTask(const std::shared_ptr<const DownloadTask>& task)
{
    auto coTask = std::make_unique<DownloadTaskApple>();
    if (task->destinationPath.empty())
    {
        coTask->dataTask = _impl->createDataTask(task);
    }
    else
    {
        coTask->downloadTask = _impl->createFileTask(task);
    }
    return coTask;
}
} // namespace kite::network
