// Work handed to the main thread: the main operation queue and the main dispatch queue both run their
// blocks on the main run loop, in the order they were added.
#pragma once

#include <functional>

namespace oskit
{
class NSRunLoop;

class NSOperationQueue
{
public:
    static NSOperationQueue* mainQueue();
    // The main queue on the main thread; null on other threads (they run no operation queue here).
    static NSOperationQueue* currentQueue();

    // Any thread.
    void addOperationWithBlock(std::function<void()> block);

private:
    explicit NSOperationQueue(NSRunLoop* loop) : _loop(loop) {}
    NSRunLoop* _loop;
};

struct dispatch_queue_s;
using dispatch_queue_t = dispatch_queue_s*;

dispatch_queue_t dispatch_get_main_queue();
// Any thread; the block runs at the main run loop's next turn.
void dispatch_async(dispatch_queue_t queue, std::function<void()> block);
} // namespace oskit
