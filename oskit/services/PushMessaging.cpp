// Push messaging: the delegate, recorded.
#include "oskit/services/PushMessaging.h"

#include "oskit/services/ServiceEventLog.h"

namespace oskit
{
namespace
{
// Not owned and never deleted here: whoever sets a delegate must set null before destroying it,
// because delegate() returns this raw pointer unchecked.
PushMessagingDelegate* s_delegate = nullptr;
}

void PushMessaging::setDelegate(PushMessagingDelegate* delegate)
{
    s_delegate = delegate;
    ServiceEventLog::record("push", "setDelegate", {{"set", delegate != nullptr ? "true" : "false"}});
}

PushMessagingDelegate* PushMessaging::delegate()
{
    return s_delegate;
}
} // namespace oskit
