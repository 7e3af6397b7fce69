// kite::WorkerPool: three FIFO workers; completions go back through the director's scheduler.
#include "kite/core/files/WorkerPool.h"

#include "kite/director/Director.h"
#include "kite/core/Log.h"
#include "kite/core/Scheduler.h"

#include <new>
#include <system_error>

namespace kite
{
// Runs file tasks off the caller's thread and sends their completions back through the scheduler.
// WorkerPool::enqueue picks one of three workers by task type, and that worker queues the task
// with its completion for its own thread. The loop in run() takes one pair at a time, runs the
// task, then posts the completion. _lock guards both queues and _stop, while _wakeUp tells the
// loop that either has changed.
class WorkerPool::Worker
{
public:
    Worker()
    {
        try
        {
            // Started in the body, not the initializer list: _thread is declared first, so the
            // queues, lock and condition variable run() uses would not exist yet.
            _thread = std::thread([this]() { run(); });
        }
        catch (const std::system_error& error)
        {
            // Without a thread the work runs on the caller's thread; its results still arrive through
            // the scheduler, later, as they would from the worker.
            log("WorkerPool: thread constructor failed (%s); running tasks inline", error.what());
        }
    }

    ~Worker()
    {
        {
            // Setting _stop under the lock keeps the loop from missing the wake-up between testing
            // its predicate and going to sleep.
            std::lock_guard<std::mutex> guard(_lock);
            _stop = true;
            std::queue<std::function<void()>>().swap(_tasks);
            std::queue<Completion>().swap(_completions);
        }
        _wakeUp.notify_all();
        if (_thread.joinable())
        {
            // Waits for a running task, whose completion is still posted. A worker's own task must
            // not get here, as a thread cannot join itself.
            _thread.join();
        }
    }

    void enqueue(CompletionFunction completion, void* param, std::function<void()> task)
    {
        if (!_thread.joinable())
        {
            task();
            if (completion)
            {
                postToEngineThread([completion = std::move(completion), param]() { completion(param); });
            }
            return;
        }
        {
            std::lock_guard<std::mutex> guard(_lock);
            if (_stop)
            {
                return;
            }
            // Both pushes share one lock hold, so the fronts of the queues stay a pair; a task
            // without a completion pushes an empty one.
            _tasks.push(std::move(task));
            _completions.push(Completion{std::move(completion), param});
        }
        _wakeUp.notify_one();
    }

private:
    struct Completion
    {
        CompletionFunction function;
        void* param;
    };

    void run()
    {
        for (;;)
        {
            std::function<void()> task;
            Completion completion;
            {
                std::unique_lock<std::mutex> guard(_lock);
                _wakeUp.wait(guard, [this]() { return _stop || !_tasks.empty(); });
                if (_stop && _tasks.empty())
                {
                    return;
                }
                task = std::move(_tasks.front());
                _tasks.pop();
                completion = std::move(_completions.front());
                _completions.pop();
            }
            // Runs unlocked, so enqueue is not held up by a long task. An exception escaping the
            // task would end the process.
            task();
            if (completion.function)
            {
                postToEngineThread([completion = std::move(completion)]()
                                   { completion.function(completion.param); });
            }
        }
    }

    std::thread _thread;
    std::queue<std::function<void()>> _tasks;
    std::queue<Completion> _completions;
    std::mutex _lock;
    std::condition_variable _wakeUp;
    bool _stop = false;
};

void WorkerPool::postToEngineThread(std::function<void()> function)
{
    Director* director = Director::getInstanceIfExists();
    if (!director)
    {
        log("WorkerPool: no director to hand a result to; it is dropped");
        return;
    }
    director->getScheduler()->queueFunctionForEngineThread(std::move(function));
}

WorkerPool* WorkerPool::s_instance = nullptr;

WorkerPool* WorkerPool::getInstance()
{
    if (!s_instance)
    {
        s_instance = new (std::nothrow) WorkerPool();
    }
    return s_instance;
}

void WorkerPool::destroyInstance()
{
    delete s_instance;
    s_instance = nullptr;
}

WorkerPool::WorkerPool()
{
    for (auto& worker : _workers)
    {
        worker = std::make_unique<Worker>();
    }
}

WorkerPool::~WorkerPool()
{
    // Each reset joins its thread before the next worker is told to stop, so worker 0 keeps
    // running while 2 and 1 finish.
    for (int i = 2; i >= 0; --i)
    {
        _workers[i].reset();
    }
}

void WorkerPool::enqueue(TaskType type, CompletionFunction completion, void* param,
                         std::function<void()> task)
{
    int index = static_cast<int>(type);
    // A value cast to TaskType, such as 3, is refused before it can index past _workers[2]; its
    // completion is not called.
    if (index < 0 || index > 2 || !task)
    {
        log("WorkerPool::enqueue: invalid task type %d or empty task; dropped", index);
        return;
    }
    // Made here, on the engine thread, if it does not exist yet: a worker only looks it up.
    Director::getInstance();
    _workers[index]->enqueue(std::move(completion), param, std::move(task));
}
} // namespace kite
