// kite::TextureCache: the synchronous and asynchronous loads, the loader thread and the report.
#include "kite/renderer/textures/TextureCache.h"

#include "kite/director/Director.h"
#include "kite/core/Scheduler.h"
#include "kite/core/base/Utils.h"
#include "kite/core/files/FileUtils.h"
#include "kite/renderer/textures/NinePatchImageParser.h"
#include "kite/renderer/textures/Texture2D.h"

#include <cstdio>
#include <new>
#include <system_error>

namespace kite
{
namespace
{
// An ETC1 file's alpha lives in the file of the same path followed by this suffix.
const std::string s_etc1AlphaFileSuffix = "@alpha";

// The entry under the key as given, else under the full path the key resolves to.
template <typename Map> auto findKeyOrPath(Map& textures, const std::string& key)
{
    // Trying the key exactly as given comes first, so a generated image's key is found without any
    // file lookup, and only a miss pays for resolving a path. Map is a template parameter so that
    // const and non-const callers each get the iterator type they need.
    auto it = textures.find(key);
    return it != textures.end() ? it : textures.find(FileUtils::getInstance()->fullPathForFilename(key));
}
} // namespace

// The default alpha pixel format is captured at submission, so changing the default while the
// request waits does not alter how its texture is uploaded.
TextureCache::AsyncStruct::AsyncStruct(const std::string& fn, const std::function<void(Texture2D*)>& f,
                                       const std::string& key)
    : filename(fn), callback(f), callbackKey(key), pixelFormat(Texture2D::getDefaultAlphaPixelFormat())
{
}

TextureCache::TextureCache()
{
    _textures.max_load_factor(1.0f);
}

TextureCache::~TextureCache()
{
    // The director quits the thread first; a cache destroyed otherwise must not leave it running.
    waitForQuit();
    // A non-zero count means the per-frame callback is still scheduled with this object as its
    // target, because addImageAsyncCallBack unschedules itself only at zero. Left in place, it
    // would be called on a destroyed cache.
    if (_asyncRefCount > 0)
    {
        if (Director* director = Director::getInstanceIfExists())
        {
            director->getScheduler()->unscheduleSelector(
                KITE_SCHEDULE_SELECTOR(TextureCache::addImageAsyncCallBack), this);
        }
    }
    for (auto& entry : _textures)
    {
        // Only the cache's own reference is dropped, so a texture retained elsewhere outlives the
        // cache.
        entry.second->release();
    }
    // Requests still pending are not answered.
    for (AsyncStruct* request : _asyncStructQueue)
    {
        // _asyncStructQueue holds each unanswered request, while the request and response queues
        // only repeat the same pointers. Deleting through this queue alone therefore frees each
        // one once, and the loader has already been joined.
        delete request;
    }
}

std::string TextureCache::getDescription() const
{
    return formatString("<TextureCache | Number of textures = %d>", static_cast<int>(_textures.size()));
}

// Reads the decoded image as well as the texture, so callers must run it before they release or
// delete the image.
void TextureCache::parseNinePatchImage(Image* image, Texture2D* texture, const std::string& path)
{
    if (NinePatchImageParser::isNinePatchImage(path))
    {
        const NinePatchImageParser parser(
            image, Rect(0, 0, static_cast<float>(image->getWidth()), static_cast<float>(image->getHeight())),
            false);
        texture->addSpriteFrameCapInset(nullptr, parser.parseCapInset());
    }
}

void TextureCache::attachAlphaTexture(Texture2D* texture, Image* alphaImage, PixelFormat pixelFormat)
{
    auto* alphaTexture = new (std::nothrow) Texture2D();
    if (!alphaTexture)
    {
        return;
    }
    if (alphaTexture->initWithImage(alphaImage, pixelFormat))
    {
        texture->setAlphaTexture(alphaTexture);
    }
    // The creation reference is given up whether or not the upload worked. On failure the main
    // texture simply stays without an alpha texture.
    alphaTexture->release();
}

// Keys by resolved full path, so different spellings that resolve to one file share one texture.
// The returned pointer is borrowed from the cache: a caller that needs it beyond its removal from
// the cache must retain it.
Texture2D* TextureCache::addImage(const std::string& path)
{
    const std::string fullpath = FileUtils::getInstance()->fullPathForFilename(path);
    if (fullpath.empty())
    {
        return nullptr;
    }
    auto it = _textures.find(fullpath);
    if (it != _textures.end())
    {
        return it->second;
    }

    auto* image = new (std::nothrow) Image();
    if (!image)
    {
        return nullptr;
    }
    // No texture is created unless the file decoded, so a null here stands for either a failed
    // decode or a failed allocation, and both leave through the same branch below.
    auto* texture = image->initWithImageFile(fullpath) ? new (std::nothrow) Texture2D() : nullptr;
    if (!texture || !texture->initWithImage(image))
    {
        if (texture)
        {
            texture->release();
        }
        image->release();
        return nullptr;
    }
    // The reference the texture was made with is the cache's.
    _textures.emplace(fullpath, texture);

    if (image->getFileType() == Image::Format::ETC)
    {
        // For the path "ui/a.pkm" the companion is "ui/a.pkm@alpha". A missing or undecodable
        // companion is not an error: the colour texture is already cached and is returned without
        // alpha.
        const std::string alphaPath = path + s_etc1AlphaFileSuffix;
        if (FileUtils::getInstance()->isFileExist(alphaPath))
        {
            auto* alphaImage = new (std::nothrow) Image();
            if (alphaImage && alphaImage->initWithImageFile(alphaPath))
            {
                attachAlphaTexture(texture, alphaImage, Texture2D::getDefaultAlphaPixelFormat());
            }
            if (alphaImage)
            {
                alphaImage->release();
            }
        }
    }
    // Has to come before the release on the next line, since the parser works on the decoded
    // image.
    parseNinePatchImage(image, texture, path);
    image->release();
    return texture;
}

// The key is used as plain text and never resolved to a path. An existing entry wins: the image
// passed in is then ignored, and may even be null. The image's reference stays with the caller in
// every case.
Texture2D* TextureCache::addImageWithKey(Image* image, const std::string& key)
{
    auto it = _textures.find(key);
    if (it != _textures.end())
    {
        return it->second;
    }
    if (!image)
    {
        return nullptr;
    }
    auto* texture = new (std::nothrow) Texture2D();
    if (!texture)
    {
        return nullptr;
    }
    if (!texture->initWithImage(image))
    {
        texture->release();
        return nullptr;
    }
    _textures.emplace(key, texture);
    return texture;
}

// The path doubles as the callback key, so unbindImageAsync must be given the same spelling that
// was passed here, not the resolved full path.
void TextureCache::addImageAsyncWithPath(const std::string& path,
                                         const std::function<void(Texture2D*)>& callback)
{
    addImageAsync(path, callback, path);
}

void TextureCache::addImageAsync(const std::string& path, const std::function<void(Texture2D*)>& callback,
                                 const std::string& callbackKey)
{
    const std::string fullpath = FileUtils::getInstance()->fullPathForFilename(path);
    if (!fullpath.empty())
    {
        // A hit is answered on the spot and leaves no request behind, so a later unbind has
        // nothing to cancel. A texture whose load is still pending is not in the map yet, and
        // asking for it again queues a second request.
        auto it = _textures.find(fullpath);
        if (it != _textures.end())
        {
            if (callback)
            {
                callback(it->second);
            }
            return;
        }
    }
    if (fullpath.empty() || !FileUtils::getInstance()->isFileExist(fullpath))
    {
        if (callback)
        {
            callback(nullptr);
        }
        return;
    }

    bool threadRunning = _loadingThread != nullptr;
    if (!threadRunning)
    {
        // Must be cleared before the thread starts, because loadImage tests the flag first and
        // would return at once if it were still set.
        _needQuit = false;
        try
        {
            _loadingThread = std::make_unique<std::thread>(&TextureCache::loadImage, this);
            threadRunning = true;
        }
        catch (const std::system_error&)
        {
            // No thread to be had: this request is decoded here and still answered in a later frame.
        }
    }
    // Only the step from zero to one schedules the callback. Further requests share it until
    // addImageAsyncCallBack has answered them all.
    if (_asyncRefCount == 0)
    {
        Director::getInstance()->getScheduler()->scheduleSelectorForever(
            KITE_SCHEDULE_SELECTOR(TextureCache::addImageAsyncCallBack), this, 0, false);
    }
    ++_asyncRefCount;

    // The same pointer travels through the request and response queues, but _asyncStructQueue is
    // the record of what is unanswered. It is touched only on the main thread and therefore has no
    // lock.
    auto* request = new AsyncStruct(fullpath, callback, callbackKey);
    _asyncStructQueue.push_back(request);
    if (!threadRunning)
    {
        // Decoding here blocks the caller, yet the result still goes through the response queue,
        // so the callback runs from the scheduler just as it does for a threaded load.
        decodeRequest(request);
        std::lock_guard<std::mutex> lock(_responseMutex);
        _responseQueue.push_back(request);
        return;
    }
    {
        // Pushing and notifying under the lock means the loader either sees the new entry when it
        // checks the queue or is already waiting and gets the wake-up.
        std::lock_guard<std::mutex> lock(_requestMutex);
        _requestQueue.push_back(request);
        _sleepCondition.notify_one();
    }
}

void TextureCache::decodeRequest(AsyncStruct* request)
{
    // Only the path-free image entry and the file layer's locked reads run here: no textures, no
    // cache map, no reference counts.
    request->loadSuccess = request->image.initWithImageFileThreadSafe(request->filename);
    if (request->loadSuccess && request->image.getFileType() == Image::Format::ETC)
    {
        const std::string alphaFile = request->filename + s_etc1AlphaFileSuffix;
        if (FileUtils::getInstance()->isFileExist(alphaFile))
        {
            request->alphaLoadSuccess = request->imageAlpha.initWithImageFileThreadSafe(alphaFile);
        }
    }
}

// Takes one request at a time, in order, and sleeps while there is none. The quit flag is tested
// before the queue, so requests still waiting at shutdown are left undecoded.
void TextureCache::loadImage()
{
    while (!_needQuit)
    {
        AsyncStruct* request = nullptr;
        {
            std::unique_lock<std::mutex> lock(_requestMutex);
            if (_requestQueue.empty())
            {
                // The flag is tested again under the lock because waitForQuit may set it after the
                // loop's test but before the lock is taken. Its notification would then find
                // nobody waiting, and the thread would sleep on while waitForQuit blocks in join.
                if (_needQuit)
                {
                    break;
                }
                _sleepCondition.wait(lock);
                // Going round again rechecks both flag and queue, which also covers a wake-up that
                // came without a notification.
                continue;
            }
            request = _requestQueue.front();
            _requestQueue.pop_front();
        }

        // Runs with neither lock held, so the main thread can submit requests and collect answers
        // during a long decode.
        decodeRequest(request);
        {
            std::lock_guard<std::mutex> lock(_responseMutex);
            _responseQueue.push_back(request);
        }
        if (_loaderResponseHook)
        {
            _loaderResponseHook();
        }
    }
}

// Answers everything that is ready in one call, so several textures may be uploaded in the same
// frame.
void TextureCache::addImageAsyncCallBack(float /*dt*/)
{
    for (;;)
    {
        AsyncStruct* request = nullptr;
        {
            // The lock covers only the removal from the queue. A callback may submit a new
            // request, and the path without a thread locks _responseMutex itself, which would
            // deadlock if it were still held here.
            std::lock_guard<std::mutex> lock(_responseMutex);
            if (_responseQueue.empty())
            {
                break;
            }
            request = _responseQueue.front();
            _responseQueue.pop_front();
        }
        // One loader answers in submission order, so the fronts match.
        _asyncStructQueue.pop_front();

        Texture2D* texture = nullptr;
        auto it = _textures.find(request->filename);
        // The file may have been cached since submission, by an earlier request for it or by
        // addImage. That texture is reused and the image decoded for this request is discarded.
        if (it != _textures.end())
        {
            texture = it->second;
        }
        else if (request->loadSuccess)
        {
            texture = new (std::nothrow) Texture2D();
            if (texture && texture->initWithImage(&request->image, request->pixelFormat))
            {
                parseNinePatchImage(&request->image, texture, request->filename);
                _textures.emplace(request->filename, texture);
                // The map keeps the creation reference; this one carries the texture through a
                // callback that removes it from the cache.
                texture->retain();
                texture->autorelease();
                if (request->alphaLoadSuccess && request->imageAlpha.getFileType() == Image::Format::ETC)
                {
                    attachAlphaTexture(texture, &request->imageAlpha, request->pixelFormat);
                }
            }
            else if (texture)
            {
                // A failed upload is answered with null and cached nowhere.
                texture->release();
                texture = nullptr;
            }
        }

        if (request->callback)
        {
            // The request has already left _asyncStructQueue, so an unbind made inside the
            // callback cannot clear the function while it is running.
            request->callback(texture);
        }
        delete request;
        // Counted down only after the callback, so a request submitted from within it finds a
        // count above zero and does not schedule the callback a second time.
        --_asyncRefCount;
    }

    if (_asyncRefCount == 0)
    {
        Director::getInstance()->getScheduler()->unscheduleSelector(
            KITE_SCHEDULE_SELECTOR(TextureCache::addImageAsyncCallBack), this);
    }
}

// Clears the callback of every unanswered request with this key, including those decoded but not
// yet delivered. No lock is needed because the loader never touches the callback fields.
void TextureCache::unbindImageAsync(const std::string& callbackKey)
{
    for (AsyncStruct* request : _asyncStructQueue)
    {
        if (request->callbackKey == callbackKey)
        {
            request->callback = nullptr;
        }
    }
}

void TextureCache::unbindAllImageAsync()
{
    for (AsyncStruct* request : _asyncStructQueue)
    {
        request->callback = nullptr;
    }
}

Texture2D* TextureCache::getTextureForKey(const std::string& key) const
{
    auto it = findKeyOrPath(_textures, key);
    return it == _textures.end() ? nullptr : it->second;
}

void TextureCache::removeTextureForKey(const std::string& key)
{
    auto it = findKeyOrPath(_textures, key);
    if (it != _textures.end())
    {
        Texture2D* texture = it->second;
        // The entry goes before the reference does, so the map never holds a pointer to a texture
        // that has been freed.
        _textures.erase(it);
        texture->release();
    }
}

void TextureCache::removeAllTextures()
{
    std::unordered_map<std::string, Texture2D*> textures;
    // Swapping first leaves the cache empty before the first release, so anything that runs during
    // the releases cannot disturb this loop's iteration.
    textures.swap(_textures);
    for (auto& entry : textures)
    {
        entry.second->release();
    }
}

std::string TextureCache::getTextureFilePath(Texture2D* texture) const
{
    for (const auto& entry : _textures)
    {
        if (entry.second == texture)
        {
            return entry.first;
        }
    }
    return std::string();
}

std::string TextureCache::getCachedTextureInfo() const
{
    std::string info;
    uint32_t totalBytes = 0;
    char line[4096];
    for (const auto& entry : _textures)
    {
        const Texture2D* texture = entry.second;
        const unsigned int bpp = texture->getBitsPerPixelForFormat();
        const auto wide = static_cast<unsigned long>(texture->getPixelsWide());
        const auto high = static_cast<unsigned long>(texture->getPixelsHigh());
        // A 1024 x 1024 texture at 32 bits per pixel gives 4,194,304 bytes, printed as 4096 KB.
        // Whole division shows a 4 x 4 one, 64 bytes, as 0 KB, but the total adds up bytes, so
        // small textures still count there.
        const unsigned long bytes = bpp * wide * high / 8;
        totalBytes += static_cast<uint32_t>(bytes);
        std::snprintf(line, sizeof(line), "\"%s\" rc=%lu id=%lu %lu x %lu @ %ld bpp => %lu KB\n",
                      entry.first.c_str(), static_cast<unsigned long>(texture->getReferenceCount()),
                      static_cast<unsigned long>(texture->getName()), wide, high, static_cast<long>(bpp),
                      bytes / 1024);
        info += line;
    }
    std::snprintf(line, sizeof(line), "TextureCache dumpDebugInfo: %ld textures, for %lu KB (%.2f MB)\n",
                  static_cast<long>(_textures.size()), static_cast<unsigned long>(totalBytes / 1024),
                  totalBytes / (1024.0f * 1024.0f));
    info += line;
    return info;
}

// Blocks until the loader has finished the decode it is in. A second call, such as the
// destructor's after the director's, finds the thread no longer joinable and returns.
void TextureCache::waitForQuit()
{
    {
        std::lock_guard<std::mutex> lock(_requestMutex);
        _needQuit = true;
        _sleepCondition.notify_one();
    }
    if (_loadingThread && _loadingThread->joinable())
    {
        _loadingThread->join();
    }
}
} // namespace kite
