/*
 * Converts between encoded pictures and tightly packed RGBA bytes through SDL surfaces. Decoding
 * checks the format, loads, converts and copies out; writing wraps the caller's pixels and saves
 * them under a temporary name before renaming. Failures come back as false with a text in `error`.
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
    // The stream reads from `bytes` in place, so the vector must stay unchanged until loading
    // ends.
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), int(bytes.size()));
    if (!rw) {
        error = "image unreadable";
        return false;
    }
    if (!IMG_isPNG(rw) && !IMG_isJPG(rw)) {
        SDL_RWclose(rw);
        error = "image not PNG or JPEG";
        return false;
    }
    // The 1 hands the stream over: IMG_Load_RW closes it even on failure, whereas the refusal
    // above must close it itself.
    SDL_Surface* decoded = IMG_Load_RW(rw, 1);
    if (!decoded) {
        error = std::string("image undecodable (") + IMG_GetError() + ")";
        return false;
    }
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(decoded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(decoded);
    if (!rgba) {
        error = std::string("image conversion failed (") + SDL_GetError() + ")";
        return false;
    }
    out.width = rgba->w;
    out.height = rgba->h;
    out.rgba.resize(std::size_t(out.width) * std::size_t(out.height) * 4);
    SDL_LockSurface(rgba);
    // Copied row by row because a surface's pitch may be larger than width * 4.
    for (int y = 0; y < out.height; ++y)
        std::memcpy(out.rgba.data() + std::size_t(y) * out.width * 4,
                    static_cast<const std::uint8_t*>(rgba->pixels) + y * rgba->pitch,
                    std::size_t(out.width) * 4);
    SDL_UnlockSurface(rgba);
    SDL_FreeSurface(rgba);
    return true;
}

bool writePng(const std::string& path, int width, int height, const std::uint8_t* rgba, std::string& error) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(rgba), width, height,
                                                              32, width * 4, SDL_PIXELFORMAT_RGBA32);
    if (!surface) {
        error = SDL_GetError();
        return false;
    }
    // Written beside the target and then renamed, so a failed save leaves an existing picture
    // intact. The process id keeps two processes from sharing a temporary file.
    const std::string part = path + ".part" + std::to_string(::getpid());
    bool ok = IMG_SavePNG(surface, part.c_str()) == 0;
    SDL_FreeSurface(surface);
    if (!ok) error = IMG_GetError();
    if (ok && std::rename(part.c_str(), path.c_str()) != 0) {
        ok = false;
        error = std::strerror(errno);
    }
    if (!ok) std::remove(part.c_str());
    return ok;
}

} // namespace engine
