// kite::network::Downloader: downloads URLs into memory (data tasks) or into files (file tasks), with
// progress, success and error callbacks, through a platform back end.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kite::network
{
struct DownloaderHints
{
    uint32_t countOfMaxProcessingTasks = 6;
    // 0: the platform's default. The time a transfer may go without receiving anything.
    uint32_t timeoutInSeconds = 45;
    // Appended to a file task's destination to name its resume data; empty keeps no resume data.
    std::string tempFileNameSuffix = ".tmp";
};

// The back end's side of one task.
class IDownloadTask
{
public:
    virtual ~IDownloadTask() = default;
};

class DownloadTask
{
public:
    // The codes handed to onError (the second, internal code is the platform's own).
    static constexpr int kNoError = 0;
    // The finished file could not be put at its destination, or the destination names no usable file.
    static constexpr int kFileOperationFailed = -2;
    // The transfer failed: a platform error, or an HTTP status of 400 or more.
    static constexpr int kTransferFailed = -3;

    // Whatever the caller uses to tell its tasks apart.
    std::string identifier;
    std::string sourceUrl;
    // Empty for a data task. A path that begins with "/" is used as it stands; any other path is taken
    // inside the documents folder (and may not climb out of it).
    std::string destinationPath;

    // Kept with the task for as long as its transfer runs.
    std::unique_ptr<IDownloadTask> backendTask;
};

class IDownloaderImpl
{
public:
    // Moves buffered bytes into the buffer (never more than its length) and answers how many it moved.
    using TransferDataToBuffer = std::function<int64_t(void* buffer, int64_t length)>;
    using ProgressHandler =
        std::function<void(const DownloadTask& task, int64_t bytesReceived, int64_t totalBytesReceived,
                           int64_t totalBytesExpected, const TransferDataToBuffer& transferDataToBuffer)>;
    using FinishHandler =
        std::function<void(const DownloadTask& task, int errorCode, int errorCodeInternal,
                           const std::string& errorMessage, std::vector<unsigned char>& data)>;

    virtual ~IDownloaderImpl() = default;
    virtual std::unique_ptr<IDownloadTask> createCoTask(const std::shared_ptr<const DownloadTask>& task) = 0;

    ProgressHandler progressHandler;
    FinishHandler finishHandler;
};

class Downloader
{
public:
    Downloader();
    explicit Downloader(const DownloaderHints& hints);
    // Interrupted file tasks leave resume data; no callback comes after this.
    ~Downloader();
    Downloader(const Downloader&) = delete;
    Downloader& operator=(const Downloader&) = delete;

    // Starts fetching the URL into memory; the bytes arrive through onDataDone.
    std::shared_ptr<const DownloadTask> createDownloadDataTask(const std::string& sourceUrl,
                                                               const std::string& identifier = "");
    // Starts fetching the URL into the file; onFileDone says when it is there.
    std::shared_ptr<const DownloadTask> createDownloadFileTask(const std::string& sourceUrl,
                                                               const std::string& destinationPath,
                                                               const std::string& identifier = "");

    std::function<void(const DownloadTask& task, std::vector<unsigned char>& data)> onDataDone;
    std::function<void(const DownloadTask& task)> onFileDone;
    std::function<void(const DownloadTask& task, int64_t bytesReceived, int64_t totalBytesReceived,
                       int64_t totalBytesExpected)>
        onProgress;
    std::function<void(const DownloadTask& task, int errorCode, int errorCodeInternal,
                       const std::string& errorMessage)>
        onError;

private:
    std::unique_ptr<IDownloaderImpl> _impl;
};
} // namespace kite::network
