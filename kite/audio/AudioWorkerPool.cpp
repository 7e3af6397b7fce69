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
            _workers.emplace_back(&AudioWorkerPool::workerLoop, this);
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
        std::lock_guard<std::mutex> lock(_tasksMutex);
        _stop = true;
        dropped.swap(_tasks);
    }
    _tasksChanged.notify_all();
    // Dropped before the join: a dropped decode tells its cache at once that it will never run.
    dropped.clear();
    for (std::thread& worker : _workers)
    {
        worker.join();
    }
}

void AudioWorkerPool::enqueue(std::function<void()> task)
{
    if (_workers.empty())
    {
        task();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(_tasksMutex);
        _tasks.push_back(std::move(task));
    }
    _tasksChanged.notify_one();
}

void AudioWorkerPool::workerLoop()
{
    for (;;)
    {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(_tasksMutex);
            _tasksChanged.wait(lock, [this] { return _stop || !_tasks.empty(); });
            if (_stop)
            {
                return;
            }
            task = std::move(_tasks.front());
            _tasks.pop_front();
        }
        task();
    }
}
} // namespace kite::experimental
