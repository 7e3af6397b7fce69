// The main queues are thin wrappers over the main run loop's posted blocks.
#include "oskit/foundation/NSOperationQueue.h"

#include "oskit/foundation/NSRunLoop.h"

namespace oskit
{
struct dispatch_queue_s
{
    NSRunLoop* loop;
};

NSOperationQueue* NSOperationQueue::mainQueue()
{
    static NSOperationQueue* const queue = new NSOperationQueue(NSRunLoop::mainRunLoop());
    return queue;
}

NSOperationQueue* NSOperationQueue::currentQueue()
{
    return NSThread::isMainThread() ? mainQueue() : nullptr;
}

void NSOperationQueue::addOperationWithBlock(std::function<void()> block)
{
    _loop->performBlock(std::move(block));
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
