// kite::network::DownloaderApple: the downloader's back end over the platform's URL session. Every session
// callback, and so every downloader callback, runs on the main thread.
#pragma once

#include "kite/network/Downloader.h"

#include <memory>

namespace oskit
{
class NSURLSessionDataTask;
class NSURLSessionDownloadTask;
} // namespace oskit

namespace kite::network
{
class DownloaderAppleImpl;

class DownloadTaskApple : public IDownloadTask
{
public:
    ~DownloadTaskApple() override;

    // One of the two is set; neither when the task was refused before it could start.
    std::shared_ptr<oskit::NSURLSessionDataTask> dataTask;
    std::shared_ptr<oskit::NSURLSessionDownloadTask> downloadTask;
};

class DownloaderApple : public IDownloaderImpl
{
public:
    explicit DownloaderApple(const DownloaderHints& hints);
    // Cancels the transfers (file tasks leave resume data) and lets the session go.
    ~DownloaderApple() override;

    std::unique_ptr<IDownloadTask> createCoTask(const std::shared_ptr<const DownloadTask>& task) override;

private:
    std::shared_ptr<DownloaderAppleImpl> _impl;
};
} // namespace kite::network
