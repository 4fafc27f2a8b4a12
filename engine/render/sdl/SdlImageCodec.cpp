/*
 * Converts between PNG or JPEG bytes and tightly packed RGBA8 rows by way of SDL surfaces.
 * Decoding copies the pixels out of SDL's memory; both encoders wrap the caller's pixels without
 * copying, one saving to a temporary file and the other to a small stream that appends to a
 * vector. Each function frees the surfaces and streams it made before returning, and reports
 * failure through `error`.
 */
#include "engine/render/ImageCodec.h"

#include <SDL.h>
#include <SDL_image.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace engine {

bool decodeImage(const std::vector<std::uint8_t>& bytes, DecodedImage& out, std::string& error) {
    if (bytes.empty()) {
        error = "image empty";
        return false;
    }
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), int(bytes.size()));
    if (!rw) {
        error = "image unreadable";
        return false;
    }
    // Both probes put the stream back where they found it, so the loader still starts at the first
    // byte.
    if (!IMG_isPNG(rw) && !IMG_isJPG(rw)) {
        SDL_RWclose(rw);
        error = "image not PNG or JPEG";
        return false;
    }
    // The 1 makes the loader close the stream, on failure too, so it must not be closed again
    // below.
    SDL_Surface* decoded = IMG_Load_RW(rw, 1);
    if (!decoded) {
        error = std::string("image undecodable (") + IMG_GetError() + ")";
        return false;
    }
    // RGBA32 means the bytes lie in R, G, B, A order on any processor, whatever format the file
    // decoded to.
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(decoded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(decoded);
    if (!rgba) {
        error = std::string("image conversion failed (") + SDL_GetError() + ")";
        return false;
    }
    // `out` is first touched here, so a failed decode leaves it as it was.
    out.width = rgba->w;
    out.height = rgba->h;
    out.rgba.resize(std::size_t(out.width) * std::size_t(out.height) * 4);
    SDL_LockSurface(rgba);
    // Copied row by row because a surface's pitch may exceed width * 4: at width 3 a row has 12
    // bytes, and with a pitch of 16 the 4 padding bytes are skipped.
    for (int y = 0; y < out.height; ++y)
        std::memcpy(out.rgba.data() + std::size_t(y) * out.width * 4,
                    static_cast<const std::uint8_t*>(rgba->pixels) + y * rgba->pitch,
                    std::size_t(out.width) * 4);
    SDL_UnlockSurface(rgba);
    SDL_FreeSurface(rgba);
    return true;
}

bool writePng(const std::string& path, int width, int height, const std::uint8_t* rgba, std::string& error) {
    // The surface borrows `rgba`, which must outlive it; saving only reads the pixels, hence the
    // const_cast.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(rgba), width, height,
                                                              32, width * 4, SDL_PIXELFORMAT_RGBA32);
    if (!surface) {
        error = SDL_GetError();
        return false;
    }
    // Beside the target, so the rename stays within one file system; the process id keeps two
    // processes from sharing a part file.
    const std::string part = path + ".part" + std::to_string(::getpid());
    bool ok = IMG_SavePNG(surface, part.c_str()) == 0;
    SDL_FreeSurface(surface);
    if (!ok) error = IMG_GetError();
    if (ok && std::rename(part.c_str(), path.c_str()) != 0) {
        ok = false;
        error = std::strerror(errno);
    }
    // Covers a failed save and a failed rename alike; a picture already at `path` is untouched.
    if (!ok) std::remove(part.c_str());
    return ok;
}

namespace {

// A write-only stream that appends to a vector.
size_t appendToVector(SDL_RWops* rw, const void* data, size_t size, size_t count) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(rw->hidden.unknown.data1);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // SDL passes an item size and an item count and expects items back: 3 items of 4 bytes append
    // 12 bytes and return 3.
    out->insert(out->end(), bytes, bytes + size * count);
    return count;
}

Sint64 vectorSize(SDL_RWops* rw) {
    return Sint64(static_cast<std::vector<std::uint8_t>*>(rw->hidden.unknown.data1)->size());
}

Sint64 noSeek(SDL_RWops*, Sint64, int) {
    return -1;
}

size_t noRead(SDL_RWops*, void*, size_t, size_t) {
    return 0;
}

int closeStream(SDL_RWops* rw) {
    // Frees the stream object only; the vector belongs to encodePng's caller.
    SDL_FreeRW(rw);
    return 0;
}

} // namespace

bool encodePng(int width, int height, const std::uint8_t* rgba, std::vector<std::uint8_t>& out,
               std::string& error) {
    // The stream appends, so old content would end up in front of the PNG.
    out.clear();
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(rgba), width, height,
                                                              32, width * 4, SDL_PIXELFORMAT_RGBA32);
    if (!surface) {
        error = SDL_GetError();
        return false;
    }
    SDL_RWops* rw = SDL_AllocRW();
    if (!rw) {
        SDL_FreeSurface(surface);
        error = SDL_GetError();
        return false;
    }
    rw->size = vectorSize;
    rw->seek = noSeek;
    rw->read = noRead;
    rw->write = appendToVector;
    rw->close = closeStream;
    rw->type = SDL_RWOPS_UNKNOWN;
    rw->hidden.unknown.data1 = &out;
    // The 1 hands the stream over to be closed through closeStream, so `rw` is not used after
    // this.
    const bool ok = IMG_SavePNG_RW(surface, rw, 1) == 0;
    SDL_FreeSurface(surface);
    if (!ok) {
        error = IMG_GetError();
        // Drops a partly written PNG, so `out` is empty after every failure.
        out.clear();
    }
    return ok;
}

} // namespace engine
