// The push-messaging service stand-in: it keeps its messaging delegate and records that it was set.
// No message ever arrives here.
#pragma once

namespace oskit
{
class PushMessagingDelegate
{
public:
    virtual ~PushMessagingDelegate() = default;
};

class PushMessaging
{
public:
    static void setDelegate(PushMessagingDelegate* delegate);
    static PushMessagingDelegate* delegate();
};
} // namespace oskit
