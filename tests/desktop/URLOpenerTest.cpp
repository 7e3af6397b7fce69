// Opening a URL with the desktop's handler: what the handler prints goes nowhere, and a handler that
// fails leaves one line in the program's log, without the URL's query.
#include "oskit/backend/DesktopBackend.h"
#include "tests/support/TempDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace kite
{
namespace
{
TEST(URLOpenerTest, TheHandlersOutputGoesNowhereAndAFailureIsOneLine)
{
    struct Case
    {
        int exitStatus;
        int lines;
    };
    const Case cases[] = {{0, 0}, {3, 1}};
    test::TempDirectory folder;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.exitStatus);
        // A handler as chatty as xdg-open without a browser: seventeen lines on each stream.
        const std::string opener = folder / ("opener-" + std::to_string(c.exitStatus));
        {
            std::ofstream script(opener);
            script << "#!/bin/sh\nfor i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17; do\n"
                   << "  echo \"out $i $1\"\n  echo \"err $i $1\" >&2\ndone\nexit " << c.exitStatus << "\n";
        }
        ASSERT_EQ(chmod(opener.c_str(), 0755), 0);
        oskit::DesktopBackend backend;
        backend.setURLOpener(opener);
        ::testing::internal::CaptureStderr();
        const bool opened = backend.openExternalURL("https://example.org/page?token=secret");
        backend.waitForURLOpeners();
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(opened);
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), c.lines) << log;
        EXPECT_EQ(log.find("secret"), std::string::npos) << log;
        if (c.lines > 0)
        {
            EXPECT_NE(log.find("could not open https://example.org/page (exit status 3)"), std::string::npos)
                << log;
        }
    }
}
} // namespace
} // namespace kite
