// kite::FileUtilsApple, the platform file layer: the writable folder, existence tests on disk and in the
// application bundle, property lists for value maps and vectors, directory creation and removal.
#pragma once

#include "kite/core/files/FileUtils.h"

#include <memory>

namespace kite
{
class FileUtilsApple : public FileUtils
{
public:
    FileUtilsApple();
    ~FileUtilsApple() override;

    std::string getWritablePath() const override;
    ValueMap getValueMapFromFile(const std::string& filename) override;
    ValueMap getValueMapFromData(const char* filedata, int filesize) override;
    bool writeToFile(const ValueMap& dict, const std::string& fullPath) override;
    ValueVector getValueVectorFromFile(const std::string& filename) override;
    bool createDirectory(const std::string& path) override;
    bool removeDirectory(const std::string& path) override;

    // Relative directory names are bundle folders, as relative file names are (a status query of a
    // relative path would answer for whatever the working folder is); found ones come back as full
    // paths, so they can be listed.
    std::string fullPathForDirectory(const std::string& dir) const override;

    // Keep the asynchronous overloads of the base visible next to the overrides above.
    using FileUtils::createDirectory;
    using FileUtils::removeDirectory;

protected:
    bool isFileExistInternal(const std::string& filePath) const override;
    // Relative directories are folders of the application bundle.
    bool isDirectoryExistInternal(const std::string& dirPath) const override;
    std::string fullPathInDirectory(const std::string& directory, const std::string& filename) const override;
    void compactValueMap(ValueMap& dict) const override;
    void compactValueVector(ValueVector& vec) const override;

private:
    struct Private;
    std::unique_ptr<Private> _private;
};
} // namespace kite
