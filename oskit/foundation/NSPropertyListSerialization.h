// Property-list serialisation: reads XML and binary ("bplist00") property lists, writes XML ones.
#pragma once

#include "oskit/foundation/NSObject.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace oskit
{
enum class NSPropertyListFormat
{
    XML,
    Binary,
};

class NSPropertyListSerialization
{
public:
    // Parses any supported format (told apart by the "bplist00" magic). Never throws and never reads past
    // the buffer; on malformed or truncated input answers nothing and, when `error` is given, says why.
    static std::optional<NSObject> propertyListWithData(const void* bytes, size_t size,
                                                        NSPropertyListFormat* format = nullptr,
                                                        std::string* error = nullptr);

    // XML text of the object. Fails (nothing, with a reason) when the object holds the null object,
    // which no property list can express.
    static std::optional<std::string> dataWithPropertyList(const NSObject& object,
                                                           std::string* error = nullptr);

    // Reads and parses the file; nothing when it is missing, unreadable or not a property list.
    static std::optional<NSObject> propertyListWithContentsOfFile(const std::string& path,
                                                                  std::string* error = nullptr);

    // Serialises and writes the file atomically (temporary file, then rename). False on any failure,
    // leaving the previous file intact.
    static bool writePropertyListToFile(const NSObject& object, const std::string& path,
                                        std::string* error = nullptr);

    // Nesting deeper than this is refused by the readers and the writer alike. It keeps hostile input
    // from exhausting the stack, and it stays under the XML parser's own element-depth limit: a list
    // accepted from a binary file, or written from memory, must still read back once saved as XML.
    static constexpr int kMaxDepth = 96;
};
} // namespace oskit
