// kite::KSBufferManager: one sound buffer of the effects engine per file, with the ids of released files
// given to the next new ones.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kite
{
class KSSoundEngine;

class KSBufferManager
{
public:
    // Does not keep the engine alive.
    explicit KSBufferManager(const std::shared_ptr<KSSoundEngine>& soundEngine);

    // The file's buffer id; with `create`, a file not yet loaded is loaded into a free id. -1 when the
    // file has no buffer (or could not be loaded).
    int bufferForFile(const std::string& filePath, bool create);
    // Unloads the file's buffer and keeps its id for the next new file.
    void releaseBufferForFile(const std::string& filePath);

private:
    std::map<std::string, int> loadedBuffers;
    std::vector<int> freedBuffers;
    std::weak_ptr<KSSoundEngine> soundEngine;
    int nextBufferId = 0;
};
} // namespace kite
