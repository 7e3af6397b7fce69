// kite::TextureCache: textures shared by key (a file's full path, or a caller's key for generated
// images), loaded on the main thread or decoded on one loader thread and uploaded by a per-frame
// callback on the main thread.
#pragma once

#include "kite/core/base/Ref.h"
#include "kite/renderer/textures/Image.h"
#include "kite/renderer/textures/PixelFormat.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace kite
{
class Texture2D;

class TextureCache : public Ref
{
public:
    // One asynchronous request, from submission until its answer.
    struct AsyncStruct
    {
        AsyncStruct(const std::string& fn, const std::function<void(Texture2D*)>& f, const std::string& key);

        std::string filename;
        std::function<void(Texture2D*)> callback;
        std::string callbackKey;
        Image image;
        Image imageAlpha;
        PixelFormat pixelFormat;
        bool loadSuccess = false;
        // An "@alpha" companion is attached only when it decoded.
        bool alphaLoadSuccess = false;
    };

    TextureCache();
    ~TextureCache() override;

    virtual std::string getDescription() const;

    // The texture cached under the file's full path, or a new one (decoded now, in the default
    // alpha pixel format), cached; null when the file cannot be found, decoded or uploaded.
    Texture2D* addImage(const std::string& path);
    // The texture cached under the key as it is, or a new one from the image stored under it.
    Texture2D* addImageWithKey(Image* image, const std::string& key);

    // Decodes on the loader thread; the callback runs on the main thread in a later frame, in
    // submission order, or at once (before returning) for a cached texture or a missing file.
    virtual void addImageAsyncWithPath(const std::string& path,
                                       const std::function<void(Texture2D*)>& callback);
    void addImageAsync(const std::string& path, const std::function<void(Texture2D*)>& callback,
                       const std::string& callbackKey);
    // Pending requests still load and cache; only their callbacks are dropped.
    virtual void unbindImageAsync(const std::string& callbackKey);
    virtual void unbindAllImageAsync();

    // Looked up under the key, then under its full path.
    Texture2D* getTextureForKey(const std::string& key) const;
    void removeTextureForKey(const std::string& key);
    void removeAllTextures();
    // The key of the first entry holding the texture, or empty text.
    std::string getTextureFilePath(Texture2D* texture) const;
    std::string getCachedTextureInfo() const;

    // Ends the loader thread and waits for it; the director calls this before releasing the cache.
    void waitForQuit();

protected:
    // The loader thread's procedure.
    void loadImage();
    // Decodes a request's image (and its "@alpha" companion) off the main thread.
    void decodeRequest(AsyncStruct* request);
    // The per-frame callback that turns decoded images into textures and answers their requests.
    void addImageAsyncCallBack(float dt);
    // Cap insets of a ".9.png" (judged by the path the caller gave) for the whole texture.
    void parseNinePatchImage(Image* image, Texture2D* texture, const std::string& path);
    // The companion's texture becomes the texture's alpha when it uploads.
    void attachAlphaTexture(Texture2D* texture, Image* alphaImage, PixelFormat pixelFormat);

    std::unique_ptr<std::thread> _loadingThread;
    std::deque<AsyncStruct*> _asyncStructQueue;
    std::deque<AsyncStruct*> _requestQueue;
    std::deque<AsyncStruct*> _responseQueue;
    std::mutex _requestMutex;
    std::mutex _responseMutex;
    std::condition_variable _sleepCondition;
    // Written under the request lock, read by the loader at the top of its loop.
    std::atomic<bool> _needQuit{false};
    int _asyncRefCount = 0;
    std::unordered_map<std::string, Texture2D*> _textures;
    // Called on the loader thread after each answer is queued. Tests wait on it; set it before the
    // first request.
    std::function<void()> _loaderResponseHook;
};
} // namespace kite
