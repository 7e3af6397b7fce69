// The notification centre: observers register for a name (and optionally a sender) and are called, on
// the posting thread, for every matching notification.
#pragma once

#include "oskit/foundation/NSObject.h"

#include <cstdint>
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
    const void* object = nullptr; // the sender, compared by identity
    NSDictionary userInfo;
};

class NSNotificationCenter
{
public:
    using Block = std::function<void(const NSNotification& notification)>;

    static NSNotificationCenter& defaultCenter();

    // Calls `block` for every notification named `name` (an empty name matches every name) from
    // `object` (null matches every sender). `observer` identifies the registration for removal.
    void addObserver(const void* observer, const std::string& name, const void* object, Block block);
    // Removes every registration of `observer`, or those matching name and sender (empty name and null
    // sender match all). A removed observer is not called again, even by a post already under way.
    void removeObserver(const void* observer);
    void removeObserver(const void* observer, const std::string& name, const void* object);

    // Calls the matching observers synchronously, in registration order.
    void postNotification(const NSNotification& notification);
    void postNotificationName(const std::string& name, const void* object = nullptr,
                              NSDictionary userInfo = {});

    NSNotificationCenter() = default;
    NSNotificationCenter(const NSNotificationCenter&) = delete;
    NSNotificationCenter& operator=(const NSNotificationCenter&) = delete;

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
