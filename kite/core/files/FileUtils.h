// kite::FileUtils, the engine's one file-access object: search paths, resolution order, the filename
// lookup dictionary and path caches, the synchronous readers and writers, and their asynchronous forms.
#pragma once

#include "kite/core/base/Data.h"
#include "kite/core/base/Value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kite
{
// Destination of a whole-file read: something that can be sized and then filled.
class ResizableBuffer
{
public:
    virtual ~ResizableBuffer() = default;
    virtual void resize(size_t size) = 0;
    virtual void* buffer() const = 0;
};

template <typename T> class ResizableBufferAdapter;

template <> class ResizableBufferAdapter<std::string> : public ResizableBuffer
{
public:
    explicit ResizableBufferAdapter(std::string* text) : _text(text) {}
    void resize(size_t size) override { _text->resize(size); }
    void* buffer() const override { return _text->empty() ? nullptr : &(*_text)[0]; }

private:
    std::string* _text;
};

template <> class ResizableBufferAdapter<Data> : public ResizableBuffer
{
public:
    explicit ResizableBufferAdapter(Data* data) : _data(data) {}
    // Leaves the Data unchanged when the block cannot be enlarged; the reader checks the size it got.
    void resize(size_t size) override;
    void* buffer() const override { return _data->getBytes(); }

private:
    Data* _data;
};

class FileUtils
{
public:
    enum class ReadStatus
    {
        Ok = 0,
        NoFile = 1,
        CannotOpen = 2,
        ReadError = 3,
        NotRegularFile = 7,
    };

    // The process-wide object (the platform's file layer), created and initialised on first use.
    static FileUtils* getInstance();
    // Deletes the object; the next getInstance makes a fresh one. Stop the worker pool first
    // (WorkerPool::destroyInstance): its file operations call this object.
    static void destroyInstance();

    virtual ~FileUtils();

    virtual void purgeSearchCache();

    // Whole-file reads. A relative name is resolved through the search paths; a missing, unreadable or
    // empty file reads as empty.
    virtual std::string getStringFromFile(const std::string& filename);
    virtual void getStringFromFile(const std::string& filename, std::function<void(std::string)> callback);
    virtual Data getDataFromFile(const std::string& filename);
    virtual void getDataFromFile(const std::string& filename, std::function<void(Data)> callback);
    virtual ReadStatus readContents(const std::string& filename, ResizableBuffer& buffer);
    template <typename T> ReadStatus getContents(const std::string& filename, T* destination)
    {
        ResizableBufferAdapter<T> adapter(destination);
        return readContents(filename, adapter);
    }
    // A block from malloc (the caller frees it) or null with *size 0. The mode is not used.
    virtual unsigned char* getFileData(const std::string& filename, const char* mode, ssize_t* size);
    // One member of a zip archive, read whole and checked against its recorded size and checksum; a
    // block from malloc or null with *size 0. The archive path is not resolved.
    virtual unsigned char* getFileDataFromZip(const std::string& zipFilePath, const std::string& filename,
                                              ssize_t* size);

    // Resolution.
    virtual std::string fullPathForFilename(const std::string& filename) const;
    virtual void loadFilenameLookupFile(const std::string& filename);
    virtual void setFilenameLookup(const ValueMap& filenameLookupDict);
    virtual std::string fullPathFromRelativeFile(const std::string& filename,
                                                 const std::string& relativeFile);
    virtual void setResolutionOrder(const std::vector<std::string>& searchResolutionsOrder);
    virtual void addResolutionOrder(const std::string& order, bool front = false);
    virtual std::vector<std::string> getResolutionOrder() const;
    virtual void setSearchPaths(const std::vector<std::string>& searchPaths);
    virtual std::vector<std::string> getSearchPaths() const;
    virtual std::vector<std::string> getOriginalSearchPaths() const;
    virtual std::string getWritablePath() const = 0;
    virtual void setWritablePath(const std::string& writablePath);
    virtual void setPopupNotify(bool notify);
    virtual bool isPopupNotify() const;

    // Value maps and vectors (property lists on this platform).
    virtual ValueMap getValueMapFromFile(const std::string& filename);
    virtual ValueMap getValueMapFromData(const char* filedata, int filesize);
    virtual bool writeToFile(const ValueMap& dict, const std::string& fullPath);

    // Writes replace the file atomically (temporary file, then rename) and report whether every byte
    // reached the disk. Paths are used as given.
    virtual bool writeStringToFile(const std::string& dataStr, const std::string& fullPath);
    virtual void writeStringToFile(std::string dataStr, const std::string& fullPath,
                                   std::function<void(bool)> callback);
    virtual bool writeDataToFile(const Data& data, const std::string& fullPath);
    virtual void writeDataToFile(Data data, const std::string& fullPath, std::function<void(bool)> callback);
    // Entries of kind none are left out of the file; the caller's map is not changed.
    virtual bool writeValueMapToFile(const ValueMap& dict, const std::string& fullPath);
    virtual void writeValueMapToFile(ValueMap dict, const std::string& fullPath,
                                     std::function<void(bool)> callback);
    virtual bool writeValueVectorToFile(const ValueVector& vecData, const std::string& fullPath);
    virtual void writeValueVectorToFile(ValueVector vecData, const std::string& fullPath,
                                        std::function<void(bool)> callback);

    virtual std::string getSuitableFOpen(const std::string& filenameUtf8) const;
    virtual ValueVector getValueVectorFromFile(const std::string& filename);

    virtual bool isFileExist(const std::string& filename) const;
    virtual void isFileExist(const std::string& filename, std::function<void(bool)> callback);
    // From the last "." of the whole path, lower-cased; empty without a dot.
    virtual std::string getFileExtension(const std::string& filePath) const;
    virtual bool isAbsolutePath(const std::string& path) const;
    virtual bool isDirectoryExist(const std::string& dirPath) const;
    virtual void isDirectoryExist(const std::string& fullPath, std::function<void(bool)> callback);
    virtual bool createDirectory(const std::string& dirPath);
    virtual void createDirectory(const std::string& dirPath, std::function<void(bool)> callback);
    virtual bool removeDirectory(const std::string& dirPath);
    virtual void removeDirectory(const std::string& dirPath, std::function<void(bool)> callback);
    virtual bool removeFile(const std::string& filepath);
    virtual void removeFile(const std::string& filepath, std::function<void(bool)> callback);
    // Directory and names are joined as given, without a "/" in between.
    virtual bool renameFile(const std::string& path, const std::string& oldname, const std::string& name);
    virtual void renameFile(const std::string& path, const std::string& oldname, const std::string& name,
                            std::function<void(bool)> callback);
    virtual bool renameFile(const std::string& oldfullpath, const std::string& newfullpath);
    virtual void renameFile(const std::string& oldfullpath, const std::string& newfullpath,
                            std::function<void(bool)> callback);
    // Bytes; 0 for a relative name that does not resolve, -1 when the status query fails.
    virtual int64_t getFileSize(const std::string& filepath);
    virtual void getFileSize(const std::string& filepath, std::function<void(int64_t)> callback);
    virtual std::vector<std::string> listFiles(const std::string& dirPath) const;
    virtual void listFilesAsync(const std::string& dirPath,
                                std::function<void(std::vector<std::string>)> callback);
    virtual void listFilesRecursively(const std::string& dirPath, std::vector<std::string>* files) const;
    virtual void listFilesRecursivelyAsync(const std::string& dirPath,
                                           std::function<void(std::vector<std::string>)> callback);

    // The lookup dictionary's replacement for the name, or the name itself.
    virtual std::string lookupFilename(const std::string& filename) const;
    virtual std::string fullPathForDirectory(const std::string& dir) const;

    // A copy of the requested-name to full-path cache (the debug console prints it).
    std::unordered_map<std::string, std::string> getFullPathCache() const;

    // Runs action(args...) on the file worker thread and hands its result to the callback on the
    // engine thread, during a later scheduler tick.
    template <typename T, typename R, typename... Args>
    static void performOperationOffthread(T&& action, R&& callback, Args&&... args)
    {
        auto task = [action = std::forward<T>(action), callback = std::forward<R>(callback),
                     ... args = std::forward<Args>(args)]() mutable
        {
            using Result = std::decay_t<decltype(action(args...))>;
            auto shared =
                std::make_shared<std::pair<Result, std::decay_t<R>>>(action(args...), std::move(callback));
            postToEngineThread([shared]() { shared->second(std::move(shared->first)); });
        };
        runOnFileWorker(std::move(task));
    }

protected:
    FileUtils();

    virtual bool init();
    virtual bool isFileExistInternal(const std::string& filePath) const = 0;
    virtual bool isDirectoryExistInternal(const std::string& dirPath) const;
    virtual std::string getPathForFilename(const std::string& filename,
                                           const std::string& resolutionDirectory,
                                           const std::string& searchPath) const;
    virtual std::string fullPathInDirectory(const std::string& directory, const std::string& filename) const;
    virtual void compactValueMap(ValueMap& dict) const;
    virtual void compactValueVector(ValueVector& vec) const;

    // Queues work on the file worker (WorkerPool, type Io) and posts back through the scheduler.
    static void runOnFileWorker(std::function<void()> task);
    static void postToEngineThread(std::function<void()> function);

    mutable std::recursive_mutex _mutex;
    ValueMap _filenameLookupDict;
    std::vector<std::string> _searchResolutionsOrderArray;
    std::vector<std::string> _searchPathArray;
    std::vector<std::string> _originalSearchPaths;
    std::string _defaultResRootPath;
    mutable std::unordered_map<std::string, std::string> _fullPathCache;
    mutable std::unordered_map<std::string, std::string> _fullPathCacheDir;
    std::string _writablePath;

    static FileUtils* s_sharedFileUtils;
};
} // namespace kite
