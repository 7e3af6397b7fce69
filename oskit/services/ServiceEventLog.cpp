// The in-memory and on-disk record of the service stand-ins.
#include "oskit/services/ServiceEventLog.h"

#include "oskit/foundation/NSFileManager.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace oskit
{
namespace
{
std::vector<ServiceEvent>& store()
{
    static std::vector<ServiceEvent> events;
    return events;
}

void appendLine(const ServiceEvent& event)
{
    const std::string folder = dataDirectory() + "/services";
    NSFileManager& manager = NSFileManager::defaultManager();
    if (!manager.fileExistsAtPath(folder) && !manager.createDirectoryAtPath(folder, true))
    {
        std::fprintf(stderr, "services: cannot make %s; %s.%s is kept in memory only\n", folder.c_str(),
                     event.service.c_str(), event.name.c_str());
        return;
    }
    const std::string line = ServiceEventLog::jsonLine(event) + "\n";
    const int fd = ::open(ServiceEventLog::filePath().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
    {
        std::fprintf(stderr, "services: cannot open the event file; %s.%s is kept in memory only\n",
                     event.service.c_str(), event.name.c_str());
        return;
    }
    // One write per line: with O_APPEND the line lands whole or not at all as far as a killed process
    // is concerned (the kernel finishes a write it has started).
    ssize_t written = 0;
    do
    {
        written = ::write(fd, line.data(), line.size());
    } while (written < 0 && errno == EINTR);
    if (written != static_cast<ssize_t>(line.size()))
    {
        std::fprintf(stderr, "services: the event file is short of %s.%s\n", event.service.c_str(),
                     event.name.c_str());
    }
    ::close(fd);
}
} // namespace

std::string ServiceEvent::field(const std::string& key) const
{
    for (const auto& [name, value] : fields)
    {
        if (name == key)
        {
            return value;
        }
    }
    return std::string();
}

void ServiceEventLog::record(const std::string& service, const std::string& name,
                             std::vector<std::pair<std::string, std::string>> fields)
{
    store().push_back(ServiceEvent{service, name, std::move(fields)});
    appendLine(store().back());
}

const std::vector<ServiceEvent>& ServiceEventLog::events()
{
    return store();
}

std::vector<ServiceEvent> ServiceEventLog::eventsOf(const std::string& service)
{
    std::vector<ServiceEvent> found;
    for (const ServiceEvent& event : store())
    {
        if (event.service == service)
        {
            found.push_back(event);
        }
    }
    return found;
}

void ServiceEventLog::clear()
{
    store().clear();
}

std::string ServiceEventLog::filePath()
{
    return dataDirectory() + "/services/events.jsonl";
}

std::string ServiceEventLog::jsonLine(const ServiceEvent& event)
{
    std::string line = "{\"service\":" + jsonString(event.service) + ",\"event\":" + jsonString(event.name);
    line += ",\"fields\":{";
    for (size_t i = 0; i < event.fields.size(); ++i)
    {
        if (i > 0)
        {
            line += ',';
        }
        line += jsonString(event.fields[i].first) + ':' + jsonString(event.fields[i].second);
    }
    line += "}}";
    return line;
}

std::string ServiceEventLog::jsonString(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text)
    {
        switch (c)
        {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20)
            {
                char escaped[8];
                std::snprintf(escaped, sizeof(escaped), "\\u%04x", static_cast<unsigned>(c));
                out += escaped;
            }
            else
            {
                out.push_back(c);
            }
        }
    }
    out.push_back('"');
    return out;
}
} // namespace oskit
