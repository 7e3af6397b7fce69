// What the game's next launch reads from a data folder: a child process (the settings reader) prints
// one "key=value" line for each key it is given ("int:KEY", "bool:KEY" or "string:KEY").
#pragma once

#include "tests/support/GameProcess.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/wait.h>
#include <vector>

namespace kite::test
{
inline std::vector<std::string> nextLaunchReads(const std::string& dataFolder,
                                                const std::vector<std::string>& keys)
{
    GameProcess reader;
    std::vector<std::string> arguments{dataFolder};
    arguments.insert(arguments.end(), keys.begin(), keys.end());
    std::string error;
    EXPECT_TRUE(reader.start(KITE_SETTINGS_READER_CHILD, arguments, &error)) << error;
    const int status = reader.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return reader.output();
}
} // namespace kite::test
