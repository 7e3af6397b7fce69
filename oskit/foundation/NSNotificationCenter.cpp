// Notification delivery: a snapshot of the matching registrations, each checked again before its call.
#include "oskit/foundation/NSNotificationCenter.h"

#include <algorithm>

namespace oskit
{
// Keeps a list of registrations and calls the blocks whose name and object match a posted
// notification. Delivery is synchronous, on the posting thread and in order of registration. The
// mutex guards the list and the removed flags but is not held while a block runs, so a block may
// itself add, remove or post. Observers and objects are compared by address only.
NSNotificationCenter& NSNotificationCenter::defaultCenter()
{
    // Allocated and never deleted, so it stays usable while static objects are destroyed at exit.
    static NSNotificationCenter* const center = new NSNotificationCenter();
    return *center;
}

void NSNotificationCenter::addObserver(const void* observer, const std::string& name, const void* object,
                                       Block block)
{
    if (!block)
    {
        return;
    }
    auto registration =
        std::make_shared<Registration>(Registration{observer, name, object, std::move(block)});
    std::lock_guard<std::mutex> lock(_mutex);
    // Duplicates are not looked for: registering the same block twice gets it called twice per
    // post.
    _registrations.push_back(std::move(registration));
}

void NSNotificationCenter::removeObserver(const void* observer)
{
    removeObserver(observer, std::string(), nullptr);
}

void NSNotificationCenter::removeObserver(const void* observer, const std::string& name, const void* object)
{
    std::lock_guard<std::mutex> lock(_mutex);
    auto matches = [&](const std::shared_ptr<Registration>& r)
    {
        // An empty name or a null object matches any registration of the observer; the
        // one-argument overload passes both to remove them all.
        if (r->observer != observer || (!name.empty() && r->name != name) ||
            (object != nullptr && r->object != object))
        {
            return false;
        }
        // A post under way may still hold this registration in its snapshot, and the flag tells it
        // to skip the block.
        r->removed = true;
        return true;
    };
    _registrations.erase(std::remove_if(_registrations.begin(), _registrations.end(), matches),
                         _registrations.end());
}

void NSNotificationCenter::postNotification(const NSNotification& notification)
{
    std::vector<std::shared_ptr<Registration>> targets;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        for (const auto& r : _registrations)
        {
            if ((r->name.empty() || r->name == notification.name) &&
                (r->object == nullptr || r->object == notification.object))
            {
                targets.push_back(r);
            }
        }
    }
    // Registrations added by a block during this loop are not in the snapshot and first hear the
    // next post.
    for (const auto& r : targets)
    {
        bool removed;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            removed = r->removed;
        }
        if (!removed)
        {
            r->block(notification);
        }
    }
}

void NSNotificationCenter::postNotificationName(const std::string& name, const void* object,
                                                NSDictionary userInfo)
{
    postNotification(NSNotification{name, object, std::move(userInfo)});
}
} // namespace oskit
