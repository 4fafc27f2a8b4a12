/*
 * Reads width and height straight from the bytes of a PNG or JPEG header. readImageSize tries the
 * fixed PNG layout first, then walks the JPEG segments up to the first frame header; both check
 * the length before they read.
 */
#include "engine/render/ImageHeader.h"

#include <cstring>

namespace engine {
namespace {

std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
std::uint32_t be16(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 8 | p[1];
}

// The 24 bytes needed are the signature (8), the chunk's length and type (4 + 4), then width and
// height (4 + 4).
bool pngSize(const std::uint8_t* d, std::size_t n, std::uint32_t& w, std::uint32_t& h) {
    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // The first chunk must be the 13-byte IHDR.
    if (n < 24 || std::memcmp(d, kSignature, 8) != 0 || be32(d + 8) != 13 ||
        std::memcmp(d + 12, "IHDR", 4) != 0)
        return false;
    w = be32(d + 16);
    h = be32(d + 20);
    return true;
}

bool isStartOfFrame(std::uint8_t marker) {
    // Every SOFn but the DHT (C4), JPG (C8) and DAC (CC) markers that share the range.
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

bool jpegSize(const std::uint8_t* d, std::size_t n, std::uint32_t& w, std::uint32_t& h) {
    if (n < 4 || d[0] != 0xFF || d[1] != 0xD8) return false;
    std::size_t i = 2;
    while (i < n) {
        if (d[i] != 0xFF) return false;
        while (i < n && d[i] == 0xFF)
            ++i; // fill bytes
        if (i >= n) return false;
        const std::uint8_t marker = d[i++];
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue; // no length
        if (marker == 0xD9 || marker == 0xDA) return false;                 // image data before any frame
        if (i + 2 > n) return false;
        // The length counts its own two bytes, so less than 2 is broken, and adding it to i lands
        // on the next marker.
        const std::size_t length = be16(d + i);
        if (length < 2 || i + length > n) return false;
        if (isStartOfFrame(marker)) {
            // Seven bytes reach the end of the width: length (2), precision (1), height (2), width
            // (2). Height comes first.
            if (length < 7) return false;
            h = be16(d + i + 3);
            w = be16(d + i + 5);
            return true;
        }
        i += length;
    }
    return false;
}

} // namespace

bool readImageSize(const std::uint8_t* data, std::size_t size, std::uint32_t& width, std::uint32_t& height) {
    if (!data) return false;
    return pngSize(data, size, width, height) || jpegSize(data, size, width, height);
}

} // namespace engine
