// Downloads over the loopback server: a large file task streams to disk at close to libcurl's own speed
// without holding the file in memory; small data tasks cost little each.
#include "kite/network/Downloader.h"
#include "oskit/foundation/HostClock.h"
#include "oskit/foundation/NSFileManager.h"
#include "oskit/foundation/NSRunLoop.h"
#include "tests/support/LoopbackServer.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr int64_t kLargeFile = 256LL * 1024 * 1024;
constexpr int kSmallTasks = 1000;
constexpr int64_t kSmallBody = 1024;

// The server member is fully built before the constructor body adds its routes. On the way out the
// body of the destructor deletes the directory first, and the server goes after it.
struct Scratch
{
    Scratch()
    {
        // A writable array, because mkdtemp replaces the X's in place with the name it chose.
        char pattern[] = "/tmp/kite-netbench-XXXXXX";
        root = ::mkdtemp(pattern);
        oskit::setDataDirectory(root + "/data");
        server.route("/large", kite::test::ServerReply{.size = kLargeFile, .writeSize = 256 * 1024});
        server.route("/small", kite::test::ServerReply{.size = kSmallBody});
    }
    ~Scratch()
    {
        oskit::setDataDirectory("");
        std::filesystem::remove_all(root);
    }
    std::string root;
    kite::test::LoopbackServer server{[]
                                      {
                                          kite::test::LoopbackServer::Options options;
                                          options.lifetime = 3600;
                                          return options;
                                      }()};
};

// Returns only once done() is true, so a caller's condition must also be met when a transfer
// fails; both benchmarks therefore update it in onError too.
void runMainLoopUntil(const std::function<bool()>& done)
{
    while (!done())
    {
        // Each run is given a limit 0.05 ahead, so done() is asked again even if nothing happens.
        oskit::NSRunLoop::mainRunLoop()->runMode(oskit::NSDefaultRunLoopMode, oskit::HostClock::now() + 0.05);
    }
}

// Resident set now, and its peak since the last reset, in bytes.
int64_t statusField(const char* name)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
    {
        // The names passed in end with the colon, so a longer field with the same beginning does
        // not match.
        if (line.compare(0, std::strlen(name), name) == 0)
        {
            // Skips the name and one separator; stoll passes over the remaining blanks and stops
            // at the unit. The kernel reports kB, so 2048 becomes 2097152 bytes.
            return std::stoll(line.substr(std::strlen(name) + 1)) * 1024;
        }
    }
    // A field that is not found reads as 0.
    return 0;
}

void resetPeak()
{
    // Writing 5 here makes Linux set VmHWM back to the current resident set.
    std::ofstream("/proc/self/clear_refs") << "5";
}

size_t writeToFile(char* data, size_t size, size_t count, void* file)
{
    // libcurl expects the number of bytes taken and aborts the transfer on any other figure, so a
    // short write ends it.
    return std::fwrite(data, size, count, static_cast<FILE*>(file)) * size;
}

// The same transfer with libcurl alone: one easy handle writing straight into a file.
double bareCurlSeconds(const std::string& url, const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    CURL* handle = curl_easy_init();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &writeToFile);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, file);
    const auto start = Clock::now();
    curl_easy_perform(handle);
    // Closed before the clock is read, so flushing the last buffered bytes counts as part of the
    // transfer.
    std::fclose(file);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    curl_easy_cleanup(handle);
    std::filesystem::remove(path);
    return seconds;
}

void BM_LargeFileTask(benchmark::State& state)
{
    Scratch scratch;
    kite::test::LoopbackServer::pattern(0, 1); // the server's pattern is made before anything is measured
    const std::string destination = scratch.root + "/large.bin";
    double downloaderTotal = 0;
    double curlTotal = 0;
    int64_t peakGrowth = 0;
    for (auto _ : state)
    {
        // Run next to the download in each iteration so both meet similar conditions; with manual
        // time it stays out of the reported figure.
        curlTotal += bareCurlSeconds(scratch.server.url("/large"), scratch.root + "/bare.bin");

        kite::network::Downloader downloader;
        bool done = false;
        int code = 1;
        downloader.onFileDone = [&](const kite::network::DownloadTask&)
        {
            done = true;
            code = 0;
        };
        downloader.onError = [&](const kite::network::DownloadTask&, int error, int, const std::string&)
        {
            done = true;
            code = error;
        };
        // Read before the reset, so the later peak minus this value is what the download added.
        const int64_t before = statusField("VmRSS:");
        resetPeak();
        const auto start = Clock::now();
        downloader.createDownloadFileTask(scratch.server.url("/large"), destination);
        runMainLoopUntil([&] { return done; });
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // Keeps the worst iteration, not the mean.
        peakGrowth = std::max(peakGrowth, statusField("VmHWM:") - before);
        // Success needs both the callback and the full length on disk, so a truncated file is an
        // error.
        if (code != 0 || std::filesystem::file_size(destination) != static_cast<uintmax_t>(kLargeFile))
        {
            state.SkipWithError("the download failed");
            break;
        }
        state.SetIterationTime(seconds);
        downloaderTotal += seconds;
        std::filesystem::remove(destination);
    }
    state.counters["bare_curl_ms"] = curlTotal / static_cast<double>(state.iterations()) * 1000.0;
    // 1.0 means as fast as libcurl alone; above that the Downloader is slower.
    state.counters["vs_bare_curl"] = downloaderTotal / curlTotal;
    state.counters["peak_growth_MiB"] = static_cast<double>(peakGrowth) / (1024.0 * 1024.0);
    state.SetBytesProcessed(state.iterations() * kLargeFile);
}
BENCHMARK(BM_LargeFileTask)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SmallDataTasks(benchmark::State& state)
{
    Scratch scratch;
    double total = 0;
    for (auto _ : state)
    {
        const auto start = Clock::now();
        kite::network::Downloader downloader;
        int finished = 0;
        int failed = 0;
        downloader.onDataDone = [&](const kite::network::DownloadTask&, std::vector<unsigned char>& data)
        {
            ++finished;
            // A body of the wrong length still counts as finished, so the wait ends and the
            // failure is reported afterwards.
            failed += data.size() == static_cast<size_t>(kSmallBody) ? 0 : 1;
        };
        downloader.onError = [&](const kite::network::DownloadTask&, int, int, const std::string&)
        {
            ++finished;
            ++failed;
        };
        // All tasks are created before the run loop is turned, so the time covers a full queue,
        // not one request after another.
        for (int i = 0; i < kSmallTasks; ++i)
        {
            downloader.createDownloadDataTask(scratch.server.url("/small"));
        }
        // The equality relies on each task reporting exactly once, through either callback.
        runMainLoopUntil([&] { return finished == kSmallTasks; });
        total += std::chrono::duration<double>(Clock::now() - start).count();
        if (failed != 0)
        {
            state.SkipWithError("a small task failed");
            break;
        }
    }
    // Mean over all tasks of all iterations: 0.5 s in total over 5 iterations is 0.5 / 5000, or
    // 100 us. Destroying the Downloader falls outside total but inside the benchmark's own time.
    state.counters["per_task_us"] = total / (static_cast<double>(state.iterations()) * kSmallTasks) * 1e6;
}
BENCHMARK(BM_SmallDataTasks)->Unit(benchmark::kMillisecond)->Iterations(5);
} // namespace
