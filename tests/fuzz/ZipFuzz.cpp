// Fuzz target over zip archives (built and run by scripts/fuzz.sh zip; replayed by fuzz_replay): the
// input is a member name, a NUL byte and the archive's bytes (an input without a NUL byte is an archive
// asked for an empty name). The archive is written to a scratch file, since archives are read by path,
// and the member read with FileUtils::getFileDataFromZip; every byte of what it returns is read, so a
// wrong size shows under the sanitizers.
#include "kite/core/files/FileUtils.h"
#include "tests/fuzz/FuzzScratch.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace
{
std::string g_archivePath;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_archivePath = kite::test::fuzzScratchFolder("/tmp/kite-zip-fuzz-XXXXXX") + "/fuzzed.zip";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto* bytes = reinterpret_cast<const char*>(data);
    const auto* nul = static_cast<const char*>(std::memchr(bytes, '\0', size));
    const std::string member = nul != nullptr ? std::string(bytes, nul) : std::string();
    const char* archive = nul != nullptr ? nul + 1 : bytes;
    {
        std::ofstream out(g_archivePath, std::ios::binary | std::ios::trunc);
        out.write(archive, static_cast<std::streamsize>(bytes + size - archive));
    }
    ssize_t length = -1;
    unsigned char* content = kite::FileUtils::getInstance()->getFileDataFromZip(g_archivePath, member, &length);
    if (content == nullptr)
    {
        if (length != 0)
        {
            std::abort();
        }
        return 0;
    }
    volatile unsigned sink = 0;
    for (ssize_t i = 0; i < length; ++i)
    {
        sink = sink + content[i];
    }
    std::free(content);
    return 0;
}
