// kite::WorkerPool: the process-wide pool of the asynchronous file operations, one worker thread per
// task type; each worker runs its tasks in order and posts their completions to the engine thread.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <queue>
#include <thread>

namespace kite
{
class WorkerPool
{
public:
    enum class TaskType
    {
        Io = 0,
        Network = 1,
        Other = 2,
    };
    using CompletionFunction = std::function<void(void*)>;

    // The pool; the first call starts the three worker threads.
    static WorkerPool* getInstance();
    // Stops the workers (2, then 1, then 0): queued work is dropped without a callback, running work
    // finishes first. The next getInstance starts new threads. Call it before FileUtils::destroyInstance.
    static void destroyInstance();

    // Runs `task` on the worker of `type`, then posts completion(param) to the engine thread (nothing,
    // when there is no completion: a task that posts its own result needs no second trip). Work
    // queued on a stopping worker is dropped.
    void enqueue(TaskType type, CompletionFunction completion, void* param, std::function<void()> task);

    // Hands a function from a worker to the engine thread (the director's scheduler runs it at the end
    // of its next update). Workers never create the director: enqueue, on the engine thread, does.
    static void postToEngineThread(std::function<void()> function);

    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

private:
    class Worker;

    WorkerPool();
    ~WorkerPool();

    std::unique_ptr<Worker> _workers[3];
    static WorkerPool* s_instance;
};
} // namespace kite
