#include "game/online/SpriteFromURL.h"

#include "engine/app/Director.h"
#include "engine/base/WeakPtr.h"
#include "engine/platform/Files.h"
#include "engine/platform/Http.h"
#include "engine/render/Texture.h"
#include "engine/scene/SpriteFrame.h"
#include "protocol/SHA1.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

namespace {

constexpr double kFreshSeconds = 86400.0;
// File systems refuse names over 255 bytes; longer escaped names keep a prefix and a
// digest of the whole name, so they stay apart.
constexpr std::size_t kLongestFileName = 200;
// A profile picture is tens of kilobytes; the decoder also refuses more pixels than
// TextureCache::kMaxDecodedPixels whatever the byte count.
constexpr std::size_t kMaxPictureBytes = 4 * 1024 * 1024;

float fitScale(engine::Size target, engine::Size content) {
    if (content.width <= 0 || content.height <= 0) return 1.0f;
    return std::min(target.width / content.width, target.height / content.height);
}

engine::Texture* decodeFile(const std::string& path) {
    auto bytes = engine::Files::instance().readFile(path);
    if (!bytes) return nullptr;
    return engine::TextureCache::decode(*bytes, path);
}

} // namespace

std::string SpriteFromURL::escapeFileName(const char* fileName) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char* p = fileName ? fileName : ""; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          c == '-' || c == '_';
        if (keep) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    if (out.size() > kLongestFileName) {
        const std::string digest = SHA1()(std::string(fileName));
        out = out.substr(0, kLongestFileName - digest.size() - 1) + "-" + digest;
    }
    return out;
}

std::string SpriteFromURL::cachePathFor(const char* fileName) {
    return engine::Files::instance().getWritablePath() + escapeFileName(fileName) + ".png";
}

std::string existsFile(const char* fileName) {
    const std::string path = SpriteFromURL::cachePathFor(fileName);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return "";
    struct stat info {};
    const bool statted = fstat(fileno(f), &info) == 0;
    std::fclose(f);
    if (!statted) return "";
    if (std::difftime(std::time(nullptr), info.st_mtime) < kFreshSeconds) return path;
    return "";
}

SpriteFromURL* SpriteFromURL::spriteFromURL(const char* url, const char* fileName,
                                            const char* placeholderFrame, engine::Size targetSize,
                                            bool useCache) {
    auto* sprite = new (std::nothrow) SpriteFromURL();
    if (!sprite) return nullptr;
    sprite->request = engine::adoptRef(new (std::nothrow) engine::HttpRequest());
    sprite->targetSize = targetSize;
    sprite->useCache = useCache;

    const std::string cached = existsFile(fileName);
    if (useCache && !cached.empty()) {
        engine::Texture* texture = decodeFile(cached);
        if (!texture ||
            !sprite->initWithTexture(texture, engine::Rect(engine::Point(), texture->getContentSize()))) {
            sprite->release();
            return nullptr;
        }
        sprite->setScale(fitScale(targetSize, sprite->getContentSize()));
        sprite->autorelease();
        return sprite;
    }

    if (!sprite->initWithSpriteFrameName(placeholderFrame ? placeholderFrame : "")) {
        sprite->release();
        return nullptr;
    }
    sprite->cachePath = cachePathFor(fileName);
    sprite->generateImageFromURL(url, fileName);
    sprite->autorelease();
    float contentScale = engine::Director::instance()->getContentScaleFactor();
    if (contentScale <= 0) contentScale = 1;
    sprite->setScale(fitScale(targetSize, sprite->getContentSize()) / contentScale);
    return sprite;
}

bool SpriteFromURL::showFile(const std::string& path) {
    engine::Texture* texture = decodeFile(path);
    if (!texture) return false;
    setTexture(texture);
    setTextureRect(engine::Rect(engine::Point(), texture->getContentSize()));
    return true;
}

void SpriteFromURL::modifyImage(const char* url, const char* fileName, const char* placeholderFrame, bool) {
    // Pointed elsewhere: a download still on its way is for the previous picture and
    // must not replace the one shown from here on (a reused table row).
    if (request) request->setResponseCallback(nullptr);
    const std::string cached = existsFile(fileName);
    if (!cached.empty() && showFile(cached)) return;

    if (engine::SpriteFrame* frame = engine::SpriteFrameCache::instance().getSpriteFrameByName(
            placeholderFrame ? placeholderFrame : "")) {
        setTexture(frame->getTexture());
        setTextureRect(frame->getRect(), frame->isRotated());
    }
    cachePath = cachePathFor(fileName);
    generateImageFromURL(url, fileName);
}

void SpriteFromURL::generateImageFromURL(const char* url, const char* tag) {
    // Every download gets its own request object: an earlier download whose answer is
    // still on its way then finds its callback cleared and cannot write its picture
    // into the cache file of the picture asked for now.
    if (request) request->setResponseCallback(nullptr);
    request = engine::adoptRef(new (std::nothrow) engine::HttpRequest());
    if (!request) return;
    request->setUrl(url ? url : "");
    request->setRequestType(engine::HttpRequest::Type::Get);
    // Refused, not called, should the sprite be gone when the answer comes.
    request->setResponseCallback(engine::weakCallback(
        this, [](SpriteFromURL* self, engine::HttpClient* client, engine::HttpResponse* response) {
            self->onImageDownloaded(client, response);
        }));
    request->setTag(tag ? tag : "");
    request->setMaxResponseSize(kMaxPictureBytes);
    // The client keeps the request alive until its answer has been delivered.
    engine::HttpClient::getInstance()->send(request.get());
}

void SpriteFromURL::onImageDownloaded(engine::HttpClient*, engine::HttpResponse* response) {
    static const std::vector<char> kNoBody;
    const std::vector<char>& body = response ? response->getResponseData() : kNoBody;
    // Bodies of fewer than three bytes cannot be a picture; GIFs are not used.
    if (response && response->getResponseCode() == 200 && body.size() >= 3 &&
        std::memcmp(body.data(), "GIF", 3) != 0 && !cachePath.empty()) {
        // Written under a temporary name and renamed only once it decodes, so the cache
        // never holds a half-written file or something that is not a picture.
        const std::string partial = cachePath + ".part";
        bool written = false;
        if (std::FILE* f = std::fopen(partial.c_str(), "wb")) {
            written = std::fwrite(body.data(), 1, body.size(), f) == body.size();
            written = (std::fclose(f) == 0) && written;
        }
        engine::Texture* texture = written ? decodeFile(partial) : nullptr;
        if (texture && std::rename(partial.c_str(), cachePath.c_str()) == 0) {
            setTexture(texture);
            setTextureRect(engine::Rect(engine::Point(), texture->getContentSize()));
            const float width = getContentSize().width;
            if (width > 0) setScale(targetSize.width / width);
        } else {
            std::remove(partial.c_str());
        }
    }
    if (request) request->setResponseCallback(nullptr);
}

SpriteFromURL::~SpriteFromURL() {
    if (request) request->setResponseCallback(nullptr);
    if (!useCache && !cachePath.empty()) std::remove(cachePath.c_str());
}
