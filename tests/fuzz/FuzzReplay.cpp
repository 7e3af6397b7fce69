// fuzz_replay: every fuzz target built with the project's own compiler into the ordinary test run, each
// run over its seeds (but those kept for the clang campaign) and its folder of regression inputs,
// tests/fuzz/regressions/TARGET/: inputs that once found a fault, so that none comes back. Usage:
// fuzz_replay [TARGET...] (all when none is named). An input that breaks a target ends the process with
// the sanitizers' report, after a line naming the input; the last line counts the inputs that ran.
#include "FuzzReplayTargets.h"
#include "tests/fuzz/FuzzSeedSets.h"

#include "oskit/foundation/NSFileManager.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

// As the campaign's memory limit does, a single allocation past 512 MB (a size taken from a claim
// rather than from the bytes there are) ends the run with a report. ASAN_OPTIONS adds to this.
extern "C" const char* __asan_default_options()
{
    return "max_allocation_size_mb=512";
}

namespace
{
namespace fs = std::filesystem;

std::vector<kite::test::FuzzSeed> regressionInputs(const std::string& target)
{
    std::vector<fs::path> paths;
    std::error_code ignored;
    for (const auto& entry :
         fs::directory_iterator(fs::path(KITE_FUZZ_SOURCE_DIR) / "tests/fuzz/regressions" / target, ignored))
    {
        if (entry.is_regular_file())
        {
            paths.push_back(entry.path());
        }
    }
    std::sort(paths.begin(), paths.end());
    std::vector<kite::test::FuzzSeed> inputs;
    for (const fs::path& path : paths)
    {
        std::ifstream in(path, std::ios::binary);
        inputs.push_back({"regressions/" + target + "/" + path.filename().string(),
                          kite::test::Bytes(std::istreambuf_iterator<char>(in), {})});
    }
    return inputs;
}
} // namespace

int main(int argc, char** argv)
{
    std::vector<const kite::test::ReplayTarget*> chosen;
    for (int i = 1; i < argc; ++i)
    {
        const auto* found = std::find_if(std::begin(kite::test::kReplayTargets), std::end(kite::test::kReplayTargets),
                                         [&](const kite::test::ReplayTarget& t) { return argv[i] == std::string(t.name); });
        if (found == std::end(kite::test::kReplayTargets))
        {
            std::fprintf(stderr, "no fuzz target %s\n", argv[i]);
            return 2;
        }
        chosen.push_back(found);
    }
    if (chosen.empty())
    {
        for (const kite::test::ReplayTarget& target : kite::test::kReplayTargets)
        {
            chosen.push_back(&target);
        }
    }

    // Whatever the targets write goes to a scratch folder of this run, as the campaign's does.
    char pattern[] = "/tmp/kite-fuzz-replay-XXXXXX";
    const char* scratch = ::mkdtemp(pattern);
    if (scratch == nullptr)
    {
        std::perror("mkdtemp");
        return 1;
    }
    ::setenv("KITE_DATA_DIR", scratch, 1);
    oskit::setDataDirectory(scratch);
    // Last of all at exit, after what the targets keep has been saved or let go.
    static std::string scratchFolder = scratch;
    std::atexit(
        []
        {
            std::error_code ignored;
            fs::remove_all(scratchFolder, ignored);
        });

    int passed = 0;
    int failed = 0;
    for (const kite::test::ReplayTarget* target : chosen)
    {
        auto seeds = kite::test::fuzzSeeds(target->name, KITE_FUZZ_SOURCE_DIR);
        if (!seeds)
        {
            std::printf("%s: no seeds\n", target->name);
            ++failed;
            continue;
        }
        std::vector<kite::test::FuzzSeed> inputs;
        for (kite::test::FuzzSeed& seed : *seeds)
        {
            if (!seed.campaignOnly)
            {
                seed.name = "seed " + seed.name;
                inputs.push_back(std::move(seed));
            }
        }
        for (kite::test::FuzzSeed& input : regressionInputs(target->name))
        {
            inputs.push_back(std::move(input));
        }
        if (target->initialize != nullptr)
        {
            int fakeArgc = 1;
            char** fakeArgv = argv;
            target->initialize(&fakeArgc, &fakeArgv);
        }
        for (const kite::test::FuzzSeed& input : inputs)
        {
            if (input.bytes.empty() && input.name.rfind("seed ", 0) == 0)
            {
                std::printf("%s: %s could not be made\n", target->name, input.name.c_str());
                ++failed;
                continue;
            }
            // Named first, so that a report that ends the process says which input it was.
            std::fprintf(stderr, "%s: %s\n", target->name, input.name.c_str());
            // A copy of exactly its size, so a read past the end is caught.
            const std::vector<uint8_t> bytes(input.bytes.begin(), input.bytes.end());
            target->testOneInput(bytes.data(), bytes.size());
            ++passed;
        }
    }
    std::printf("replay: %d passed, %d failed\n", passed, failed);
    std::fflush(stdout);
    return failed == 0 ? 0 : 1;
}
