// Operation queues: the main queue and the main dispatch queue run their blocks on the main run loop, in
// the order they were added; a queue the program makes runs its operations one after another on a thread
// of its own.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace oskit
{
class NSRunLoop;

// A unit of work for a queue: main() runs once, on the queue's thread.
class NSOperation
{
public:
    virtual ~NSOperation() = default;
    virtual void main() = 0;
    // True once main() has returned.
    bool isFinished() const;

private:
    friend class NSOperationQueue;
    mutable std::mutex _mutex;
    bool _finished = false;
};

class NSOperationQueue
{
public:
    static NSOperationQueue* mainQueue();
    // The main queue on the main thread; null on other threads (they run no operation queue here).
    static NSOperationQueue* currentQueue();

    // A queue of the program's own, served by one thread of its own.
    NSOperationQueue();
    // Waits for the operations already added, then ends the queue's thread. (On the device the queue
    // would outlive its last reference until its operations are done; here its owner waits for them, so
    // an operation must not end the queue that runs it.)
    ~NSOperationQueue();
    NSOperationQueue(const NSOperationQueue&) = delete;
    NSOperationQueue& operator=(const NSOperationQueue&) = delete;

    // Any thread. The queue keeps the operation until it has run.
    void addOperation(std::shared_ptr<NSOperation> operation);
    void addOperationWithBlock(std::function<void()> block);
    // Blocks until every operation added so far has run. Not from the queue's own thread; on the main
    // queue it does nothing (its blocks run when the main run loop turns).
    void waitUntilAllOperationsAreFinished();
    // Operations added and not yet finished.
    int operationCount() const;

private:
    explicit NSOperationQueue(NSRunLoop* loop) : _loop(loop) {}
    void serve();

    NSRunLoop* _loop = nullptr;
    // A queue of the program's own.
    mutable std::mutex _mutex;
    std::condition_variable _changed;
    std::deque<std::function<void()>> _pending;
    int _unfinished = 0;
    bool _stopping = false;
    std::thread _thread;
};

struct dispatch_queue_s;
using dispatch_queue_t = dispatch_queue_s*;

dispatch_queue_t dispatch_get_main_queue();
// Any thread; the block runs at the main run loop's next turn.
void dispatch_async(dispatch_queue_t queue, std::function<void()> block);
} // namespace oskit
