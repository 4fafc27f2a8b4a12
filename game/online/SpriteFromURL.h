#pragma once
// A sprite showing a picture downloaded from a URL (a player's profile picture). It
// shows a placeholder frame until the download has arrived, keeps the bytes in a cache
// file "<writable>/<file name>.png" and uses a cache file younger than one day instead
// of downloading. The same sprite can be pointed at another picture (reused cells).
//
// File names come from outside (user ids, invitation tokens): letters, digits, '-' and
// '_' are kept, every other byte is written as %XX, so a name never leaves the writable
// directory; a name that would grow past 200 bytes is cut and ends in its SHA-1. A download is written under
// a temporary name and renamed into place only once it has decoded as an image.
#include "engine/base/Geometry.h"
#include "engine/base/RefCounted.h"
#include "engine/scene/Sprite.h"

#include <string>

namespace engine {
class HttpClient;
class HttpRequest;
class HttpResponse;
} // namespace engine

class SpriteFromURL : public engine::Sprite {
public:
    // Null when neither a fresh cache file nor the placeholder frame can be shown.
    static SpriteFromURL* spriteFromURL(const char* url, const char* fileName, const char* placeholderFrame,
                                        engine::Size targetSize, bool useCache);
    // Points the sprite at another picture; the last argument is not used.
    void modifyImage(const char* url, const char* fileName, const char* placeholderFrame, bool);
    // Downloads `url` into the current cache path; `tag` goes to the request.
    void generateImageFromURL(const char* url, const char* tag);
    void onImageDownloaded(engine::HttpClient* client, engine::HttpResponse* response);

    const std::string& getCachePath() const { return cachePath; }
    engine::Size getTargetSize() const { return targetSize; }
    bool isUsingCache() const { return useCache; }
    engine::HttpRequest* getRequest() const { return request.get(); }
    const char* typeName() const override { return "SpriteFromURL"; }

    // "<writable>/<escaped file name>.png".
    static std::string cachePathFor(const char* fileName);
    // The file name as it appears on disk (see above).
    static std::string escapeFileName(const char* fileName);

protected:
    SpriteFromURL() = default;
    ~SpriteFromURL() override;

private:
    bool showFile(const std::string& path);

    std::string cachePath;
    engine::Size targetSize;
    bool useCache = false;
    engine::RefPtr<engine::HttpRequest> request;
};

// The full cache path of `fileName` if that file is fresh (modified less than 86400 s
// ago), otherwise "".
std::string existsFile(const char* fileName);
