// The seam-aware system file calls, the atomic write (temporary file, fsync, rename, folder fsync) and
// path arithmetic.
#include "oskit/foundation/FileSystem.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace oskit
{
namespace fs
{
namespace
{
// Puts a fault-injection check in front of the file calls that change the disk and builds a
// crash-safe file replacement on them. A write sweeps stale temporary files from the folder,
// creates and registers its own, writes, flushes and closes it, renames it over the target and
// flushes the folder. Three pieces of state are shared across threads: the table of pending
// faults, the set of temporary files in use and the stage hook. Bounded reading and path
// arithmetic stand apart from these and use none of that state.
constexpr int kOpCount = 7;

struct Faults
{
    std::mutex lock;
    // Indexed by the Op value, so kOpCount has to cover the whole enum: SyncFolder, the last, is
    // 6.
    int pending[kOpCount] = {};
    int error[kOpCount] = {};
};

Faults& faults()
{
    static Faults instance;
    return instance;
}

// Cheap check first: tests are the only users of the seam, so the common path takes no lock.
std::atomic<int> anyPending{0};

// Consumes one pending failure of the operation, if there is one, and leaves its errno for the
// caller, which then returns its own failure value without making the system call.
bool injectedFailure(Op op)
{
    if (anyPending.load(std::memory_order_acquire) == 0)
    {
        return false;
    }
    Faults& f = faults();
    std::lock_guard<std::mutex> guard(f.lock);
    int index = static_cast<int>(op);
    // The total can be above zero because of another operation, so this one's own count decides.
    if (f.pending[index] <= 0)
    {
        return false;
    }
    --f.pending[index];
    // Changed under the same lock as the table, which keeps the total equal to the sum of the
    // pending counts.
    anyPending.fetch_sub(1, std::memory_order_acq_rel);
    errno = f.error[index];
    return true;
}
} // namespace

void failNext(Op op, int count, int error)
{
    Faults& f = faults();
    std::lock_guard<std::mutex> guard(f.lock);
    int index = static_cast<int>(op);
    int added = count > 0 ? count : 0;
    f.pending[index] += added;
    // One error is kept per operation, so the latest call also sets it for failures already
    // queued: two writes queued with EIO and then one with ENOSPC make three that report ENOSPC.
    f.error[index] = error;
    anyPending.fetch_add(added, std::memory_order_acq_rel);
}

void clearFailures()
{
    Faults& f = faults();
    std::lock_guard<std::mutex> guard(f.lock);
    for (int i = 0; i < kOpCount; ++i)
    {
        f.pending[i] = 0;
    }
    anyPending.store(0, std::memory_order_release);
}

int openForWrite(const std::string& path, bool exclusive)
{
    if (injectedFailure(Op::Open))
    {
        return -1;
    }
    // O_EXCL makes the open fail with EEXIST when the name is taken; openTemporaryFile() relies on
    // that to move on to another name.
    int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (exclusive ? O_EXCL : 0);
    int fd;
    do
    {
        fd = ::open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool writeAll(int fd, const void* bytes, size_t size)
{
    // Checked once per call, not once per write(2), so an injected failure stops the call before a
    // byte is written.
    if (injectedFailure(Op::Write))
    {
        return false;
    }
    const char* p = static_cast<const char*>(bytes);
    while (size > 0)
    {
        ssize_t n = ::write(fd, p, size);
        if (n < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            return false;
        }
        if (n == 0)
        {
            // A write of no bytes sets no errno and would repeat forever, so it is turned into an
            // error.
            errno = EIO;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool sync(int fd)
{
    if (injectedFailure(Op::Sync))
    {
        return false;
    }
    return ::fsync(fd) == 0;
}

int rename(const std::string& from, const std::string& to)
{
    if (injectedFailure(Op::Rename))
    {
        return -1;
    }
    return ::rename(from.c_str(), to.c_str());
}

int mkdir(const std::string& path, unsigned mode)
{
    if (injectedFailure(Op::CreateDirectory))
    {
        return -1;
    }
    return ::mkdir(path.c_str(), static_cast<mode_t>(mode));
}

int remove(const std::string& path)
{
    if (injectedFailure(Op::Remove))
    {
        return -1;
    }
    return ::remove(path.c_str());
}

ReadResult readFile(const std::string& path, std::size_t maxBytes, std::vector<std::uint8_t>& into)
{
    into.clear();
    // Non-blocking, so that a fifo put where a file was checked cannot hold the caller.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
    {
        return errno == ENOENT || errno == ENOTDIR ? ReadResult::NotFound : ReadResult::Failed;
    }
    struct stat info
    {
    };
    // Asked of the open descriptor rather than the path, so the file judged is the very one that
    // is read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    {
        ::close(fd);
        return ReadResult::NotFound;
    }
    constexpr std::size_t kChunk = 64 * 1024;
    ReadResult result = ReadResult::Read;
    for (;;)
    {
        // Whole chunks, whatever is left below the limit: some files of /proc take no other sizes. A
        // file of exactly the limit is told from a larger one by the read that follows.
        const std::size_t at = into.size();
        into.resize(at + kChunk);
        const ssize_t got = ::read(fd, into.data() + at, into.size() - at);
        if (got < 0 && errno == EINTR)
        {
            into.resize(at);
            continue;
        }
        if (got < 0)
        {
            result = ReadResult::Failed;
            break;
        }
        into.resize(at + static_cast<std::size_t>(got));
        if (got == 0)
        {
            break;
        }
        // With a limit of 65536, a file of that size passes here and the next read returns 0; one
        // byte more makes the size 65537 and ends as TooLarge.
        if (into.size() > maxBytes)
        {
            result = ReadResult::TooLarge;
            break;
        }
    }
    // Kept because close() may overwrite the errno of a failed read.
    const int error = errno;
    ::close(fd);
    if (result != ReadResult::Read)
    {
        into.clear();
        into.shrink_to_fit();
        errno = error;
    }
    return result;
}

std::string absolutePath(const std::string& path)
{
    if (path.empty() || path[0] == '/')
    {
        return path;
    }
    std::string folder(4096, '\0');
    // ERANGE means the buffer is too small, so it doubles until the folder fits; after another
    // error the path is returned still relative.
    while (::getcwd(folder.data(), folder.size()) == nullptr)
    {
        if (errno != ERANGE)
        {
            return path;
        }
        folder.resize(folder.size() * 2);
    }
    folder.resize(std::strlen(folder.c_str()));
    return folder + (folder.back() == '/' ? "" : "/") + path;
}

// Works on the text alone and never looks at the disk, so symbolic links are not considered.
// "a/b/.." gives 1, while "a/../../b" counts 1, 0, -1 and is refused at once, although a later
// part would bring it back up.
int relativeDepth(const std::string& relative)
{
    int depth = 0;
    size_t start = 0;
    while (start <= relative.size())
    {
        size_t end = relative.find('/', start);
        if (end == std::string::npos)
        {
            end = relative.size();
        }
        const std::string part = relative.substr(start, end - start);
        if (part == "..")
        {
            if (--depth < 0)
            {
                return -1;
            }
        }
        else if (!part.empty() && part != ".")
        {
            ++depth;
        }
        start = end + 1;
    }
    return depth;
}

namespace
{
std::atomic<void (*)(WriteStage)> stageHook{nullptr};

void reach(WriteStage stage)
{
    // Loaded once, so the pointer tested is the pointer called even if the hook is replaced
    // meanwhile.
    if (auto hook = stageHook.load(std::memory_order_acquire))
    {
        hook(stage);
    }
}

// The temporary files of this process's writes in progress, by identity, so that clearing a folder of
// leftovers never takes one from under a write on another thread.
struct WritesInProgress
{
    std::mutex lock;
    std::set<std::pair<dev_t, ino_t>> files;
};

WritesInProgress& writesInProgress()
{
    static WritesInProgress instance;
    return instance;
}

// openTemporaryFile() builds names with this and temporaryFileWriter() recognises them by it; a
// change to the name format has to be made in both.
constexpr char kTemporaryMarker[] = ".partial-write-";

// "name" gives ".", "/name" gives "/" and "/a/b" gives "/a".
std::string folderOf(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
    {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A temporary file is named "<file>.partial-write-<pid>-<n>"; answers the writer's pid for such a name.
bool temporaryFileWriter(const char* name, pid_t& pid)
{
    const char* marker = nullptr;
    // The last marker counts, since the target's own name may contain one:
    // "a.partial-write-1-2.partial-write-77-3" belongs to process 77.
    for (const char* p = std::strstr(name, kTemporaryMarker); p; p = std::strstr(p + 1, kTemporaryMarker))
    {
        marker = p;
    }
    if (!marker || marker == name)
    {
        return false;
    }
    const char* digits = marker + sizeof(kTemporaryMarker) - 1;
    const char* end = digits + std::strlen(digits);
    long long writer = 0;
    auto parsed = std::from_chars(digits, end, writer);
    // Reading *parsed.ptr is in bounds even at the end, where it is the terminating null.
    // from_chars accepts a minus sign, hence the test for a positive number.
    if (parsed.ec != std::errc() || parsed.ptr == digits || *parsed.ptr != '-' || writer <= 0)
    {
        return false;
    }
    unsigned long long sequence = 0;
    auto rest = std::from_chars(parsed.ptr + 1, end, sequence);
    // The sequence number must run to the end of the name, so "x.partial-write-12-3.bak" is not
    // taken for a temporary file.
    if (rest.ec != std::errc() || rest.ptr == parsed.ptr + 1 || rest.ptr != end)
    {
        return false;
    }
    pid = static_cast<pid_t>(writer);
    // A number too large for pid_t doesn't survive the conversion unchanged, and the name is then
    // refused.
    return static_cast<long long>(pid) == writer;
}

// Removes the temporary files of writes that will never finish: their process is gone, or it is this
// process (a pid reused after a restart) and no write here has them open.
void removeLeftTemporaryFiles(const std::string& folder)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
    {
        return;
    }
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(dir))
    {
        pid_t writer = 0;
        if (!temporaryFileWriter(entry->d_name, writer))
        {
            continue;
        }
        std::string temp = (folder == "/" ? "" : folder) + "/" + entry->d_name;
        if (writer != self)
        {
            // Signal 0 delivers nothing and only tests for the process. Just ESRCH proves it gone;
            // EPERM means it exists under another user, so its file stays.
            if (::kill(writer, 0) != 0 && errno == ESRCH)
            {
                ::unlink(temp.c_str());
            }
            continue;
        }
        WritesInProgress& inProgress = writesInProgress();
        // Held over both the lookup and the removal. openTemporaryFile() creates and registers a
        // file under this lock, so a new file can't be seen here before it is in the set.
        std::lock_guard<std::mutex> guard(inProgress.lock);
        struct stat info
        {
        };
        // lstat() doesn't follow links, so a symbolic link with a matching name is left alone.
        if (::lstat(temp.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            inProgress.files.count({info.st_dev, info.st_ino}) == 0)
        {
            ::unlink(temp.c_str());
        }
    }
    ::closedir(dir);
}

// Creates the temporary file beside `path` (the rename then never crosses file systems) and records it
// as in progress; -1 with errno on failure.
int openTemporaryFile(const std::string& path, std::string& temp, std::pair<dev_t, ino_t>& identity)
{
    // Shared by the threads of the process, so concurrent writes to one path get different names;
    // the pid keeps processes apart.
    static std::atomic<unsigned> counter{0};
    WritesInProgress& inProgress = writesInProgress();
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        temp =
            path + kTemporaryMarker + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
        std::lock_guard<std::mutex> guard(inProgress.lock);
        int fd = openForWrite(temp, true);
        if (fd < 0)
        {
            // A leftover from an earlier process with the same pid can hold the name; the next
            // attempt takes the next number, and after 16 the write fails with EEXIST.
            if (errno == EEXIST)
            {
                continue;
            }
            return -1;
        }
        struct stat info
        {
        };
        if (::fstat(fd, &info) == 0)
        {
            identity = {info.st_dev, info.st_ino};
            inProgress.files.insert(identity);
        }
        return fd;
    }
    errno = EEXIST;
    return -1;
}

void forgetTemporaryFile(const std::pair<dev_t, ino_t>& identity)
{
    WritesInProgress& inProgress = writesInProgress();
    std::lock_guard<std::mutex> guard(inProgress.lock);
    // The file system may give the inode number to a new file once this one is deleted, so an
    // entry must not outlive its write.
    inProgress.files.erase(identity);
}

// A rename is durable only once the folder that holds the name is flushed too.
bool syncFolder(const std::string& folder)
{
    if (injectedFailure(Op::SyncFolder))
    {
        return false;
    }
    int fd;
    do
    {
        // Directories can't be opened for writing, but a read-only descriptor is enough for
        // fsync(); O_DIRECTORY rejects anything else.
        fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
    {
        return false;
    }
    bool ok = ::fsync(fd) == 0;
    int savedErrno = errno;
    ::close(fd);
    errno = savedErrno;
    return ok;
}
} // namespace

void setWriteStageHook(void (*hook)(WriteStage))
{
    stageHook.store(hook, std::memory_order_release);
}

bool writeFileAtomically(const std::string& path, const void* bytes, size_t size)
{
    if (path.empty())
    {
        errno = ENOENT;
        return false;
    }
    reach(WriteStage::Begin);
    const std::string folder = folderOf(path);
    removeLeftTemporaryFiles(folder);

    std::string temp;
    std::pair<dev_t, ino_t> identity{};
    int fd = openTemporaryFile(path, temp, identity);
    if (fd < 0)
    {
        return false;
    }
    reach(WriteStage::TemporaryOpened);
    bool ok = true;
    // An empty write skips this and still goes through flush and rename, leaving an empty file in
    // place.
    if (size > 0)
    {
        // Split in two only for a crash test that wants to stop between the halves.
        const size_t first = stageHook.load(std::memory_order_acquire) ? size / 2 : size;
        // With a hook set, 5 bytes go out as 2 and then 3, in two writeAll() calls that each
        // consume an injected write failure.
        ok = writeAll(fd, bytes, first);
        if (ok && first < size)
        {
            reach(WriteStage::HalfWritten);
            ok = writeAll(fd, static_cast<const char*>(bytes) + first, size - first);
        }
    }
    if (ok)
    {
        reach(WriteStage::Written);
        // Must come before the rename: otherwise a power loss could leave the new name on a file
        // whose bytes never reached the disk.
        ok = sync(fd);
    }
    int savedErrno = errno;
    // A failed close() counts as a failed write, but an earlier error keeps precedence, so the
    // caller sees the first cause.
    if (::close(fd) != 0 && ok)
    {
        ok = false;
        savedErrno = errno;
    }
    if (ok)
    {
        reach(WriteStage::Flushed);
        // Resolves to the wrapper in this namespace, not the C function, so tests can make this
        // step fail.
        if (rename(temp, path) != 0)
        {
            ok = false;
            savedErrno = errno;
        }
    }
    if (!ok)
    {
        ::unlink(temp.c_str());
        forgetTemporaryFile(identity);
        // Restored last, since the clean-up above may change errno.
        errno = savedErrno;
        return false;
    }
    // Forgotten only after the rename: an earlier removal from the set would let a sweep on
    // another thread delete the file while it still has its temporary name.
    forgetTemporaryFile(identity);
    reach(WriteStage::Renamed);
    if (!syncFolder(folder))
    {
        return false;
    }
    reach(WriteStage::Done);
    return true;
}
} // namespace fs
} // namespace oskit
