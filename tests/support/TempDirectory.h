// A scratch folder for one test, removed with everything in it when the test ends, plus small file helpers.
#pragma once

#include <string>

namespace kite::test
{
class TempDirectory
{
public:
    TempDirectory();
    ~TempDirectory();
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    // The folder's absolute path, without a trailing "/".
    const std::string& path() const { return _path; }
    // path() + "/" + relative.
    std::string operator/(const std::string& relative) const { return _path + "/" + relative; }

private:
    std::string _path;
};

// Writes the bytes, creating missing parent folders; fails the test on error.
void writeFile(const std::string& path, const std::string& bytes);
// The whole file, or empty text when it cannot be read.
std::string readFile(const std::string& path);
bool exists(const std::string& path);
} // namespace kite::test
