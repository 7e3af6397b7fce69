// kite::experimental::AudioWorkerPool: a fixed set of threads over one FIFO of tasks.
#include "kite/audio/AudioWorkerPool.h"

#include "kite/core/Log.h"

#include <system_error>

namespace kite::experimental
{
AudioWorkerPool::AudioWorkerPool(int threadCount)
{
    for (int i = 0; i < threadCount; ++i)
    {
        try
        {
            _workers.emplace_back(&AudioWorkerPool::threadFunc, this);
        }
        catch (const std::system_error& error)
        {
            // Fewer workers decode more slowly; with none at all, tasks run on the caller.
            log("AudioEngine: a decode worker could not start (%s)", error.what());
            break;
        }
    }
}

AudioWorkerPool::~AudioWorkerPool()
{
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> lock(_queueMutex);
        _stop = true;
        dropped.swap(_taskQueue);
    }
    _taskCondition.notify_all();
    // Dropped before the join: a dropped decode tells its cache at once that it will never run.
    dropped.clear();
    for (std::thread& worker : _workers)
    {
        worker.join();
    }
}

void AudioWorkerPool::addTask(std::function<void()> task)
{
    if (_workers.empty())
    {
        task();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(_queueMutex);
        _taskQueue.push_back(std::move(task));
    }
    _taskCondition.notify_one();
}

void AudioWorkerPool::threadFunc()
{
    for (;;)
    {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(_queueMutex);
            _taskCondition.wait(lock, [this] { return _stop || !_taskQueue.empty(); });
            if (_stop)
            {
                return;
            }
            task = std::move(_taskQueue.front());
            _taskQueue.pop_front();
        }
        task();
    }
}
} // namespace kite::experimental
