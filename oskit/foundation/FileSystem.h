// The system file calls that the file layer mutates the disk with, behind one seam so tests can make them
// fail (CI runs as root, where permission errors never happen by themselves), the atomic file write, and
// the path arithmetic around them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace oskit
{
namespace fs
{
// The calls a test can make fail. Each failure sets errno (EACCES unless told otherwise).
enum class Op
{
    Open,            // creating or truncating a file for writing
    Write,           // writing bytes to an open file
    Sync,            // flushing a written file to the disk
    Rename,          // rename(2)
    CreateDirectory, // mkdir(2)
    Remove,          // remove(3), unlink(2), rmdir(2)
    SyncFolder,      // flushing a folder's entries (a rename in it) to the disk
};

// Test seam: the next `count` calls of `op` fail with `error`. Thread safe.
void failNext(Op op, int count = 1, int error = 13 /* EACCES */);
// Test seam: forget every pending failure.
void clearFailures();

// The seam-aware system calls; same results and errno as the calls they stand for.
int openForWrite(const std::string& path, bool exclusive); // O_WRONLY|O_CREAT|O_TRUNC (|O_EXCL), mode 0666
bool writeAll(int fd, const void* bytes, size_t size);     // loops over short writes
bool sync(int fd);
int rename(const std::string& from, const std::string& to);
int mkdir(const std::string& path, unsigned mode);
int remove(const std::string& path);

// How a bounded read of a file ended.
enum class ReadResult
{
    Read,     // the whole file is in the buffer
    NotFound, // missing, or not a regular file (a folder, a device, a fifo...)
    TooLarge, // more than the limit could be read: the buffer is left empty
    Failed,   // opening or reading failed (errno set): the buffer is left empty
};

// Reads a regular file in a loop of reads until its end, never more than `maxBytes`: the size a file
// reports is not trusted (files of /proc report 0 and may read endlessly, or not at all). Never blocks on a
// fifo and never throws.
ReadResult readFile(const std::string& path, std::size_t maxBytes, std::vector<std::uint8_t>& into);

// The path made absolute against the current working folder (unchanged when empty or already absolute).
// The folders that stand for the device's sandbox are always absolute there, and the engine tells a
// full path from a name to search for by its leading "/".
std::string absolutePath(const std::string& path);

// How many folders deep a relative path ends below its root once "." and ".." are applied (0: the root
// itself), or -1 when it climbs out of the root on the way.
int relativeDepth(const std::string& relative);

// Writes the bytes to a temporary file beside `path`, flushes it, renames it over `path` and flushes the
// folder: a crash leaves either the old file or the new one, never a torn mix. False (errno set) on any
// failure; the temporary file is removed then and the old file is untouched, except when only the
// folder's flush failed: the new file is in place then but may not survive a power loss. Temporary
// files that a killed write left in the folder are removed first.
bool writeFileAtomically(const std::string& path, const void* bytes, size_t size);

// The points an atomic write passes, in order.
enum class WriteStage
{
    Begin,           // nothing done yet
    TemporaryOpened, // the temporary file exists, empty
    HalfWritten,     // half the bytes are in it
    Written,         // all of them, not yet flushed
    Flushed,         // flushed and closed, not yet renamed
    Renamed,         // in place, the folder not yet flushed
    Done,
};
// Test seam: called at every stage of every atomic write of the process (null: none). Lets a crash test
// stop a writer at a known point.
void setWriteStageHook(void (*hook)(WriteStage));
} // namespace fs
} // namespace oskit
