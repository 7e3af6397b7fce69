// kite::KSBufferManager: file paths to effect buffer ids.
#include "kite/audio/KSBufferManager.h"

#include "kite/audio/KSSoundEngine.h"

namespace kite
{
KSBufferManager::KSBufferManager(const std::shared_ptr<KSSoundEngine>& engine) : soundEngine(engine) {}

// Known files are answered first, even without `create` or an engine. New files take the last
// freed id, else the next number: with A at 0 and B at 1, releasing A gives C id 0, and D then
// gets 2.
int KSBufferManager::bufferForFile(const std::string& filePath, bool create)
{
    auto found = loadedBuffers.find(filePath);
    if (found != loadedBuffers.end())
    {
        return found->second;
    }
    auto engine = soundEngine.lock();
    if (!create || !engine)
    {
        return -1;
    }
    int soundId = nextBufferId;
    if (!freedBuffers.empty())
    {
        soundId = freedBuffers.back();
        freedBuffers.pop_back();
    }
    else
    {
        ++nextBufferId;
    }
    if (!engine->loadBuffer(soundId, filePath))
    {
        // The id goes back to the free list so that a failed load does not use it up.
        freedBuffers.push_back(soundId);
        return -1;
    }
    loadedBuffers[filePath] = soundId;
    return soundId;
}

void KSBufferManager::releaseBufferForFile(const std::string& filePath)
{
    auto found = loadedBuffers.find(filePath);
    if (found == loadedBuffers.end())
    {
        return;
    }
    const int soundId = found->second;
    // With the engine gone there is nothing to unload, but the entry is still removed and its id
    // freed.
    if (auto engine = soundEngine.lock())
    {
        engine->unloadBuffer(soundId);
    }
    loadedBuffers.erase(found);
    freedBuffers.push_back(soundId);
}
} // namespace kite
