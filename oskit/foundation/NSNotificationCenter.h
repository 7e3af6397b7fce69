// The notification centre: observers register blocks for a name and a sender, posts call them in order.
#pragma once

#include "oskit/foundation/NSObject.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace oskit
{
struct NSNotification
{
    std::string name;
    const void* object = nullptr;
    NSDictionary userInfo;
};

class NSNotificationCenter
{
public:
    using Block = std::function<void(const NSNotification&)>;

    static NSNotificationCenter& defaultCenter();

    // An empty name matches every name, a null object every sender.
    void addObserver(const void* observer, const std::string& name, const void* object, Block block);
    void removeObserver(const void* observer);
    // Removes the observer's registrations that match the name (all when empty) and the sender (all when
    // null). A registration removed during a post is not called for it.
    void removeObserver(const void* observer, const std::string& name, const void* object);

    // Calls the matching blocks on the posting thread.
    void postNotification(const NSNotification& notification);
    void postNotificationName(const std::string& name, const void* object, NSDictionary userInfo = {});

private:
    struct Registration
    {
        const void* observer;
        std::string name;
        const void* object;
        Block block;
        bool removed = false;
    };

    std::mutex _mutex;
    std::vector<std::shared_ptr<Registration>> _registrations;
};
} // namespace oskit
