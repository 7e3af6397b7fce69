// The record of every call into the outside-service stand-ins and of every callback they make: kept in
// memory for tests and appended as one JSON line per event to <data folder>/services/events.jsonl.
// Each line goes out in one append-mode write; the start of a line left by a process killed in the middle
// of one is cut by the next record, so the file holds whole lines, one event each.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace oskit
{
struct ServiceEvent
{
    // The service ("ads", "analytics", "attribution", "bridge"...) and the call or callback.
    std::string service;
    std::string name;
    // Named values, in the order given; always text.
    std::vector<std::pair<std::string, std::string>> fields;

    // The value of a field, empty when absent.
    std::string field(const std::string& key) const;
};

class ServiceEventLog
{
public:
    static void record(const std::string& service, const std::string& name,
                       std::vector<std::pair<std::string, std::string>> fields = {});
    // The events of this process, oldest first.
    static const std::vector<ServiceEvent>& events();
    // The events of one service, oldest first.
    static std::vector<ServiceEvent> eventsOf(const std::string& service);
    // Forgets the events of this process (the file keeps its lines).
    static void clear();
    // The file the lines go to, in the current data folder.
    static std::string filePath();
    // The JSON text of one event's line, without the line break.
    static std::string jsonLine(const ServiceEvent& event);
    // A JSON string literal of the text; each byte that starts no valid UTF-8 sequence becomes U+FFFD.
    static std::string jsonString(const std::string& text);
};
} // namespace oskit
