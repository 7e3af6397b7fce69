// Scratch folders and file helpers for tests.
#include "tests/support/TempDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kite::test
{
TempDirectory::TempDirectory()
{
    // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
    // string.
    std::string pattern = (std::filesystem::temp_directory_path() / "kite-test-XXXXXX").string();
    char* made = ::mkdtemp(pattern.data());
    EXPECT_NE(made, nullptr) << "cannot create a scratch folder";
    // An empty path marks a folder that was not made, and the destructor tests for it before
    // removing anything.
    _path = made ? std::string(made) : std::string();
}

TempDirectory::~TempDirectory()
{
    // The error_code overload of remove_all reports through this variable instead of throwing out
    // of the destructor.
    std::error_code ignored;
    if (!_path.empty())
    {
        std::filesystem::remove_all(_path, ignored);
    }
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::filesystem::path p(path);
    std::error_code error;
    // A failure here is not checked on its own; it shows when the stream below cannot open.
    std::filesystem::create_directories(p.parent_path(), error);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    ASSERT_TRUE(out.good()) << "cannot write " << path;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

bool exists(const std::string& path)
{
    std::error_code error;
    return std::filesystem::exists(path, error);
}
} // namespace kite::test
