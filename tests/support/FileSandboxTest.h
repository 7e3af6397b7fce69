// A fixture for tests that touch files: the app bundle and the data folder live in a fresh scratch
// folder, and the file layer starts and ends each test with no state left from another.
#pragma once

#include "tests/support/TempDirectory.h"

#include <gtest/gtest.h>

#include <string>

namespace kite::test
{
class FileSandboxTest : public ::testing::Test
{
protected:
    // The bundle is dir/bundle (created empty), the data folder dir/data.
    void SetUp() override;
    // Clears injected file faults, drops the file layer and points the bundle and data folder away.
    void TearDown() override;

    std::string bundle(const std::string& relative) const { return dir / ("bundle/" + relative); }

    TempDirectory dir;
};
} // namespace kite::test
