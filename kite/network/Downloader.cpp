// kite::network::Downloader: the front end over the platform back end.
#include "kite/network/Downloader.h"

#include "kite/network/DownloaderApple.h"

namespace kite::network
{
// Turns the back end's two handlers into the four public callbacks and starts tasks. A create call
// fills in a DownloadTask and hands it to the back end, which reports through progressHandler and
// finishHandler. Errors go to onError; otherwise an empty destinationPath sends the result to
// onDataDone and any other path to onFileDone. The callbacks are read at each event, so they may
// be set after construction.
Downloader::Downloader() : Downloader(DownloaderHints()) {}

Downloader::Downloader(const DownloaderHints& hints) : _impl(std::make_unique<DownloaderApple>(hints))
{
    // The handlers capture this, so the back end must not call them once the Downloader is gone.
    _impl->progressHandler = [this](const DownloadTask& task, int64_t bytesReceived,
                                    int64_t totalBytesReceived, int64_t totalBytesExpected,
                                    const IDownloaderImpl::TransferDataToBuffer&)
    {
        if (onProgress)
        {
            onProgress(task, bytesReceived, totalBytesReceived, totalBytesExpected);
        }
    };
    _impl->finishHandler = [this](const DownloadTask& task, int errorCode, int errorCodeInternal,
                                  const std::string& errorMessage, std::vector<unsigned char>& data)
    {
        if (errorCode != DownloadTask::kNoError)
        {
            if (onError)
            {
                onError(task, errorCode, errorCodeInternal, errorMessage);
            }
            return;
        }
        if (!task.destinationPath.empty())
        {
            if (onFileDone)
            {
                onFileDone(task);
            }
        }
        else if (onDataDone)
        {
            onDataDone(task, data);
        }
    };
}

Downloader::~Downloader()
{
    // The back end goes first, so no callback can reach half-destroyed callbacks.
    _impl.reset();
}

std::shared_ptr<const DownloadTask> Downloader::createDownloadDataTask(const std::string& sourceUrl,
                                                                       const std::string& identifier)
{
    auto task = std::make_shared<DownloadTask>();
    task->sourceUrl = sourceUrl;
    task->identifier = identifier;
    // The back end reads the URL and path during this call, so they are filled in first.
    task->backendTask = _impl->createCoTask(task);
    return task;
}

// An empty destinationPath makes this a data task, answered through onDataDone.
std::shared_ptr<const DownloadTask> Downloader::createDownloadFileTask(const std::string& sourceUrl,
                                                                       const std::string& destinationPath,
                                                                       const std::string& identifier)
{
    auto task = std::make_shared<DownloadTask>();
    task->sourceUrl = sourceUrl;
    task->destinationPath = destinationPath;
    task->identifier = identifier;
    task->backendTask = _impl->createCoTask(task);
    return task;
}
} // namespace kite::network
