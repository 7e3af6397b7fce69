// The scratch bundle and data folder shared by the file tests.
#include "tests/support/FileSandboxTest.h"

#include "kite/core/files/FileUtils.h"
#include "oskit/foundation/FileSystem.h"
#include "oskit/foundation/NSBundle.h"
#include "oskit/foundation/NSFileManager.h"

#include <filesystem>

namespace kite::test
{
void FileSandboxTest::SetUp()
{
    oskit::NSBundle::setMainBundlePath(dir / "bundle");
    oskit::setDataDirectory(dir / "data");
    std::filesystem::create_directories(dir / "bundle");
}

void FileSandboxTest::TearDown()
{
    oskit::fs::clearFailures();
    FileUtils::destroyInstance();
    oskit::NSBundle::setMainBundlePath("");
    oskit::setDataDirectory("");
}
} // namespace kite::test
