// The in-memory and on-disk record of the service stand-ins.
#include "oskit/services/ServiceEventLog.h"

#include "oskit/foundation/NSFileManager.h"
#include "oskit/foundation/ValidUtf8.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace oskit
{
namespace
{
// Local to the function, so the vector exists even when an event is recorded during another file's
// static initialisation.
std::vector<ServiceEvent>& store()
{
    static std::vector<ServiceEvent> events;
    return events;
}

// Cuts whatever follows the file's last line break: the start of a line whose writer was killed.
void cutTornLine(int fd)
{
    struct stat info;
    char last = 0;
    // An empty file or one ending in a line break needs no cut, and a file that cannot be examined
    // is left alone.
    if (::fstat(fd, &info) != 0 || info.st_size == 0 || ::pread(fd, &last, 1, info.st_size - 1) != 1 ||
        last == '\n')
    {
        return;
    }
    off_t keep = 0; // up to the last line break, none: nothing
    char block[4096];
    // Searches backwards in blocks of 4096 bytes. With 10000 bytes and the last line break at
    // offset 4999, the block from 5904 holds none; the next starts at 1808, finds it at index 3191
    // and sets keep to 1808 + 3192 = 5000.
    for (off_t end = info.st_size; end > 0 && keep == 0;)
    {
        const off_t start = std::max<off_t>(0, end - static_cast<off_t>(sizeof(block)));
        // A failed or short read gives up before the cut, since cutting on incomplete data could
        // remove whole lines.
        if (::pread(fd, block, static_cast<size_t>(end - start), start) != end - start)
        {
            return;
        }
        for (off_t i = end - start; i > 0 && keep == 0; --i)
        {
            // The kept length includes the line break, so it is at least 1 when one is found, and
            // 0 can mean "not found yet".
            keep = block[i - 1] == '\n' ? start + i : 0;
        }
        end = start;
    }
    if (::ftruncate(fd, keep) != 0)
    {
        std::fprintf(stderr, "services: cannot cut the torn line of the event file\n");
    }
}

// The event is already in memory when this runs, so a failure here is logged and does not reach
// the caller of record().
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
    // Read access is needed by cutTornLine(), and append mode puts the write at the end of the
    // file as it is after the cut.
    const int fd = ::open(ServiceEventLog::filePath().c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
    {
        std::fprintf(stderr, "services: cannot open the event file; %s.%s is kept in memory only\n",
                     event.service.c_str(), event.name.c_str());
        return;
    }
    cutTornLine(fd);
    // One write per line. A process killed during the write can still leave the start of its line (the
    // kernel stops between pages for a fatal signal); the next record cuts it before adding its own.
    ssize_t written = 0;
    // Only an interrupted call that wrote nothing is repeated. A partial write is reported below
    // and not continued.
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
    // When a name occurs twice, the first value wins.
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
    // The fields are moved into the store, so the file line is made from the stored event and not
    // from the parameters.
    store().push_back(ServiceEvent{service, name, std::move(fields)});
    appendLine(store().back());
}

// This is the live vector: a later record() may move its elements and clear() removes them, so
// references to single events must not be kept across those calls.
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
    // Gives for example {"service":"push","event":"setDelegate","fields":{"set":"true"}}. Fields
    // keep their order, and repeated names are written repeatedly.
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
    // Bytes that are not UTF-8 (a damaged setting, a peer's message) would make the line one that strict
    // JSON readers refuse.
    for (const char c : validUtf8(text))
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
            // The cast matters where char is signed: the bytes of a multi-byte UTF-8 character
            // would be negative there and be taken for control characters.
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
