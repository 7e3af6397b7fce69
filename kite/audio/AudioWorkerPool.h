// kite::experimental::AudioWorkerPool: the audio engine's decode workers, running tasks in the order added.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kite::experimental
{
class AudioWorkerPool
{
public:
    explicit AudioWorkerPool(int threadCount);
    // Drops the tasks still queued, then waits for the running ones to end.
    ~AudioWorkerPool();
    AudioWorkerPool(const AudioWorkerPool&) = delete;
    AudioWorkerPool& operator=(const AudioWorkerPool&) = delete;

    // Any thread.
    void enqueue(std::function<void()> task);

private:
    void workerLoop();

    std::vector<std::thread> _workers;
    std::deque<std::function<void()>> _tasks;
    std::mutex _tasksMutex;
    std::condition_variable _tasksChanged;
    bool _stop = false;
};
} // namespace kite::experimental
