// Picture files through the stb headers: the browser build has no SDL_image.
#include "engine/render/ImageCodec.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace engine {

namespace {

bool isPng(const std::vector<std::uint8_t>& b) {
    // The eight fixed bytes that begin every PNG file.
    static const std::uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    return b.size() >= 8 && std::memcmp(b.data(), sig, 8) == 0;
}

bool isJpeg(const std::vector<std::uint8_t>& b) {
    return b.size() >= 3 && b[0] == 0xff && b[1] == 0xd8 && b[2] == 0xff;
}

} // namespace

bool decodeImage(const std::vector<std::uint8_t>& bytes, DecodedImage& out, std::string& error) {
    if (bytes.empty()) {
        error = "image empty";
        return false;
    }
    // The first bytes are tested before decoding, so other formats get an error of their own.
    if (!isPng(bytes) && !isJpeg(bytes)) {
        error = "image not PNG or JPEG";
        return false;
    }
    // The decoder takes the length as an int, and a larger size would not survive the conversion.
    if (bytes.size() > std::size_t(0x7fffffff)) {
        error = "image unreadable";
        return false;
    }
    int w = 0, h = 0, channels = 0;
    // The 4 asks for RGBA whatever the file holds; channels receives the file's own count.
    stbi_uc* pixels = stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &channels, 4);
    if (!pixels) {
        error = std::string("image undecodable (") + stbi_failure_reason() + ")";
        return false;
    }
    out.width = w;
    out.height = h;
    // Widened before multiplying, so the byte count is not computed in int. The copy lets the
    // decoder's buffer be freed at once.
    out.rgba.assign(pixels, pixels + std::size_t(w) * std::size_t(h) * 4);
    stbi_image_free(pixels);
    return true;
}

bool writePng(const std::string& path, int width, int height, const std::uint8_t* rgba, std::string& error) {
    // Written under a temporary name and renamed when complete, so a failed write does not leave
    // half a picture at the path.
    const std::string part = path + ".part";
    bool ok = stbi_write_png(part.c_str(), width, height, 4, rgba, width * 4) != 0;
    if (!ok) error = "cannot write " + part;
    if (ok && std::rename(part.c_str(), path.c_str()) != 0) {
        ok = false;
        // Read before the remove below, which can change errno.
        error = std::strerror(errno);
    }
    if (!ok) std::remove(part.c_str());
    return ok;
}

bool encodePng(int width, int height, const std::uint8_t* rgba, std::vector<std::uint8_t>& out,
               std::string& error) {
    out.clear();
    // Captures nothing, so it converts to the C callback; the vector travels through the context
    // pointer. Output may arrive in several pieces, each added at the end.
    auto append = [](void* context, void* data, int size) {
        auto* bytes = static_cast<const std::uint8_t*>(data);
        static_cast<std::vector<std::uint8_t>*>(context)->insert(
            static_cast<std::vector<std::uint8_t>*>(context)->end(), bytes, bytes + size);
    };
    if (stbi_write_png_to_func(append, &out, width, height, 4, rgba, width * 4) == 0) {
        error = "PNG encoding failed";
        out.clear();
        return false;
    }
    return true;
}

} // namespace engine
