// The main queues are thin wrappers over the main run loop's posted blocks; the program's own queues
// serve their operations on one thread each.
#include "oskit/foundation/NSOperationQueue.h"

#include "oskit/foundation/NSRunLoop.h"

namespace oskit
{
// A dispatch queue is only a handle on a run loop. dispatch_async() and the main operation queue
// both post to the main loop through performBlock().
struct dispatch_queue_s
{
    NSRunLoop* loop;
};

bool NSOperation::isFinished() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _finished;
}

NSOperationQueue* NSOperationQueue::mainQueue()
{
    // Created on first use and not deleted at exit, so the pointer stays valid while static
    // objects are destroyed.
    static NSOperationQueue* const queue = new NSOperationQueue(NSRunLoop::mainRunLoop());
    return queue;
}

NSOperationQueue* NSOperationQueue::currentQueue()
{
    return NSThread::isMainThread() ? mainQueue() : nullptr;
}

// _thread is the last member declared, so the mutex, condition variable and deque already exist
// when serve() starts on the new thread.
NSOperationQueue::NSOperationQueue() : _thread([this] { serve(); }) {}

NSOperationQueue::~NSOperationQueue()
{
    // The main queue has no thread to stop.
    if (!_thread.joinable())
    {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _stopping = true;
    }
    _changed.notify_all();
    _thread.join();
}

void NSOperationQueue::serve()
{
    std::unique_lock<std::mutex> lock(_mutex);
    for (;;)
    {
        _changed.wait(lock, [this] { return _stopping || !_pending.empty(); });
        if (_pending.empty())
        {
            return; // stopping, and everything added has run
        }
        std::function<void()> next = std::move(_pending.front());
        _pending.pop_front();
        // The operation runs unlocked so that it can add more work to this queue. _unfinished
        // drops only afterwards, so waiters also wait for the operation in progress.
        lock.unlock();
        next();
        lock.lock();
        --_unfinished;
        _changed.notify_all();
    }
}

void NSOperationQueue::addOperation(std::shared_ptr<NSOperation> operation)
{
    if (!operation)
    {
        return;
    }
    addOperationWithBlock(
        [operation]
        {
            operation->main();
            std::lock_guard<std::mutex> lock(operation->_mutex);
            // Set before serve() lowers _unfinished, so isFinished() is already true when a waiter
            // is released.
            operation->_finished = true;
        });
}

void NSOperationQueue::addOperationWithBlock(std::function<void()> block)
{
    if (_loop != nullptr)
    {
        _loop->performBlock(std::move(block));
        return;
    }
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _pending.push_back(std::move(block));
        ++_unfinished;
    }
    // serve() and waiters share this condition variable; notify_one could wake a waiter and leave
    // serve() asleep.
    _changed.notify_all();
}

void NSOperationQueue::waitUntilAllOperationsAreFinished()
{
    // An operation that waited here for its own queue would be waiting for itself.
    if (_loop != nullptr || std::this_thread::get_id() == _thread.get_id())
    {
        return;
    }
    std::unique_lock<std::mutex> lock(_mutex);
    _changed.wait(lock, [this] { return _unfinished == 0; });
}

int NSOperationQueue::operationCount() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _unfinished;
}

dispatch_queue_t dispatch_get_main_queue()
{
    static dispatch_queue_s queue{NSRunLoop::mainRunLoop()};
    return &queue;
}

void dispatch_async(dispatch_queue_t queue, std::function<void()> block)
{
    if (queue != nullptr)
    {
        queue->loop->performBlock(std::move(block));
    }
}
} // namespace oskit
