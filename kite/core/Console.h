// The debug console: a command table served to terminal clients and a queue of log lines for
// them. Its listener is never started in this program.
#pragma once

#include "kite/core/base/Ref.h"

#include <atomic>
#include <list>
#include <mutex>
#include <string>

namespace kite
{
class Console : public Ref
{
public:
    Console();
    ~Console() override;

    virtual char getCommandSeparator() const { return _commandSeparator; }
    virtual void setCommandSeparator(char separator) { _commandSeparator = separator; }

    // Queues a copy of the line for the clients while forwarding is on; any thread may call it.
    void log(const char* buf);

    bool isForwardingLog() const { return _sendDebugStrings; }
    void setForwardingLog(bool forward) { _sendDebugStrings = forward; }
    // Takes the queued lines out (what the listener sends to its clients).
    std::list<std::string> takePendingLogLines();

private:
    char _commandSeparator = '|';
    std::atomic<bool> _sendDebugStrings{false};
    std::mutex _debugStringsMutex;
    std::list<std::string> _debugStrings;
};
} // namespace kite
