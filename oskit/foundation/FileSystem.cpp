// The seam-aware system file calls and the atomic write (temporary file, fsync, rename).
#include "oskit/foundation/FileSystem.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace oskit
{
namespace fs
{
namespace
{
constexpr int kOpCount = 6;

struct Faults
{
    std::mutex lock;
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

bool injectedFailure(Op op)
{
    if (anyPending.load(std::memory_order_acquire) == 0)
    {
        return false;
    }
    Faults& f = faults();
    std::lock_guard<std::mutex> guard(f.lock);
    int index = static_cast<int>(op);
    if (f.pending[index] <= 0)
    {
        return false;
    }
    --f.pending[index];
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

std::string absolutePath(const std::string& path)
{
    if (path.empty() || path[0] == '/')
    {
        return path;
    }
    std::string folder(4096, '\0');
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

bool writeFileAtomically(const std::string& path, const void* bytes, size_t size)
{
    if (path.empty())
    {
        errno = ENOENT;
        return false;
    }
    // The temporary file sits in the same directory so the rename never crosses file systems.
    static std::atomic<unsigned> counter{0};
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt)
    {
        temp = path + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter.fetch_add(1));
        fd = openForWrite(temp, true);
        if (fd < 0 && errno != EEXIST)
        {
            return false;
        }
    }
    if (fd < 0)
    {
        return false;
    }
    bool ok = (size == 0 || writeAll(fd, bytes, size)) && sync(fd);
    int savedErrno = errno;
    if (::close(fd) != 0 && ok)
    {
        ok = false;
        savedErrno = errno;
    }
    if (ok && rename(temp, path) != 0)
    {
        ok = false;
        savedErrno = errno;
    }
    if (!ok)
    {
        ::unlink(temp.c_str());
        errno = savedErrno;
    }
    return ok;
}
} // namespace fs
} // namespace oskit
