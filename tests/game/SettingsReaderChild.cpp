// A fresh process that reads the game's settings back from a data folder, as the next launch would, and
// prints them on standard output, one "key=value" line each:
//   settings_reader_child DATA int:KEY|bool:KEY|string:KEY ...
// An absent key prints "key=absent".
#include "kite/core/files/UserDefault.h"
#include "oskit/foundation/NSFileManager.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: settings_reader_child DATA int:KEY|bool:KEY|string:KEY ...\n");
        return 2;
    }
    oskit::setDataDirectory(argv[1]);
    kite::UserDefault* settings = kite::UserDefault::getInstance();
    for (int i = 2; i < argc; ++i)
    {
        const std::string request = argv[i];
        const size_t colon = request.find(':');
        if (colon == std::string::npos)
        {
            std::fprintf(stderr, "settings_reader_child: %s names no type\n", argv[i]);
            return 2;
        }
        const std::string type = request.substr(0, colon);
        const std::string key = request.substr(colon + 1);
        std::string value;
        // Two reads with different fallbacks tell an absent key from a stored one.
        if (type == "int")
        {
            const int first = settings->getIntegerForKey(key.c_str(), -1);
            value = first == -1 && settings->getIntegerForKey(key.c_str(), -2) == -2 ? "absent"
                                                                                     : std::to_string(first);
        }
        else if (type == "bool")
        {
            const bool first = settings->getBoolForKey(key.c_str(), false);
            value =
                !first && settings->getBoolForKey(key.c_str(), true) ? "absent" : (first ? "true" : "false");
        }
        else if (type == "string")
        {
            const std::string first = settings->getStringForKey(key.c_str(), "\x01");
            value = first == "\x01" ? "absent" : first;
        }
        else
        {
            std::fprintf(stderr, "settings_reader_child: unknown type %s\n", type.c_str());
            return 2;
        }
        std::printf("%s=%s\n", key.c_str(), value.c_str());
    }
    std::fflush(stdout);
    return 0;
}
