/*
 * Draws a profile picture in memory and packs it as a PNG. A key is hashed into a background hue,
 * up to two letters are looked up in a small bitmap font and scaled to the picture, and every
 * pixel is blended from background and white. The finished RGB buffer goes to encodePng, which
 * compresses it and writes the chunks. Nothing is kept between calls, so equal arguments give
 * equal pixels.
 */
#include "Avatar.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <vector>

namespace flipnook::service {
namespace {

// 5 × 7 glyphs, '#' set.
struct Glyph {
    char c;
    const char* rows[7];
};
// The '?' entry must stay last: glyph() returns the last entry for a character the table lacks.
constexpr Glyph kGlyphs[] = {
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
    {'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
    {'D', {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'F', {"#####", "#....", "#....", "####.", "#....", "#....", "#...."}},
    {'G', {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"}},
    {'H', {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'I', {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'J', {"..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."}},
    {'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
    {'N', {"#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"}},
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
    {'Q', {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
    {'W', {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."}},
    {'X', {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"}},
    {'Y', {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."}},
    {'Z', {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"}},
    {'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
    {'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
    {'3', {"#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."}},
    {'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
    {'5', {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}},
    {'6', {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."}},
    {'7', {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}},
    {'8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}},
    {'9', {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."}},
    {'?', {".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.."}},
};

const Glyph& glyph(char c) {
    for (const Glyph& g : kGlyphs)
        if (g.c == c) return g;
    return kGlyphs[std::size(kGlyphs) - 1];
}

// The first letter of a UTF-8 text as a glyph character: ASCII letters and digits as
// they are, Latin-1 letters without their accent, anything else none.
char firstLetter(const std::string& text) {
    // Indexed by the second UTF-8 byte minus 0x80, since these characters are all encoded as 0xC3
    // plus one byte. É is C3 89, so index 9 gives 'E'. A '.' marks the two places that hold signs,
    // × and ÷, instead of letters.
    static const char* latin1 = // U+00C0 .. U+00FF
        "AAAAAAACEEEEIIII"
        "DNOOOOO.OUUUUYTS"
        "AAAAAAACEEEEIIII"
        "DNOOOOO.OUUUUYTY";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = text[i];
        // Leading spaces and punctuation are passed over, so "'t Hooft" gives 'T'. The first other
        // character decides the result, even when it has no glyph and letters follow it.
        if (c == ' ' || c == '-' || c == '.' || c == '\'') continue;
        if (std::isalnum(c)) return char(std::toupper(c));
        if (c == 0xC3 && i + 1 < text.size()) {
            const unsigned char next = text[i + 1];
            if (next >= 0x80 && next <= 0xBF) {
                const char mapped = latin1[next - 0x80];
                return mapped == '.' ? 0 : mapped;
            }
        }
        return 0;
    }
    return 0;
}

void putChunk(std::string& out, const char* type, const std::string& data) {
    auto be32 = [&](std::uint32_t v) {
        for (int s = 24; s >= 0; s -= 8)
            out += char((v >> s) & 0xFF);
    };
    be32(std::uint32_t(data.size()));
    // Taken after the length is written, because a PNG checksum covers the chunk's type and data
    // but not its length.
    const std::size_t start = out.size();
    out.append(type, 4);
    out += data;
    be32(std::uint32_t(
        crc32(0, reinterpret_cast<const Bytef*>(out.data() + start), uInt(out.size() - start))));
}

} // namespace

// A name without a usable first letter adds nothing, so the result has one or two characters and
// is never empty.
std::string initials(const std::string& name, const std::string& lastName) {
    std::string out;
    if (char c = firstLetter(name)) out += c;
    if (char c = firstLetter(lastName)) out += c;
    return out.empty() ? std::string("?") : out;
}

std::string encodePng(const unsigned char* rgb, int width, int height) {
    std::string raw;
    // Each row takes one filter byte plus three bytes per pixel: a 2 by 2 picture needs 2 * (6 +
    // 1) = 14 bytes.
    raw.reserve(std::size_t(height) * (std::size_t(width) * 3 + 1));
    for (int y = 0; y < height; ++y) {
        raw += '\0'; // no filter
        raw.append(reinterpret_cast<const char*>(rgb) + std::size_t(y) * width * 3, std::size_t(width) * 3);
    }
    // The worst-case size, so the output buffer has room even for data that does not shrink.
    // compress2 replaces it with the real size, and the string is then cut to that.
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::string packed(packedSize, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
              reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()), 6);
    packed.resize(packedSize);

    std::string header;
    // PNG stores its numbers with the high byte first, whatever the byte order of the machine.
    for (std::uint32_t v : {std::uint32_t(width), std::uint32_t(height)})
        for (int s = 24; s >= 0; s -= 8)
            header += char((v >> s) & 0xFF);
    header += char(8); // bit depth
    header += char(2); // RGB
    // Compression, filter and interlace method, all 0, complete the 13 bytes of the header.
    header += std::string(3, '\0');

    std::string png("\x89PNG\r\n\x1a\n", 8);
    putChunk(png, "IHDR", header);
    putChunk(png, "IDAT", packed);
    putChunk(png, "IEND", "");
    return png;
}

std::string avatarPng(const std::string& key, const std::string& text, int width, int height) {
    // A colour of the key's own: a hue from its hash, soft saturation, gentle top-down shade.
    std::uint32_t hash = 2166136261u;
    // The multiplication wraps at 32 bits, which is well defined for an unsigned type and gives
    // the same hue on every platform.
    for (unsigned char c : key)
        hash = (hash ^ c) * 16777619u;
    // Hue runs from 0 up to but not including 6, one unit for each sector of the colour wheel. A
    // hash with remainder 90 gives 1.5, so x is 0.275 and case 1 applies; with m = 0.345 added,
    // the colour is (0.62, 0.895, 0.345).
    const double hue = (hash % 360) / 60.0;
    const double chroma = 0.55, light = 0.62;
    const double x = chroma * (1 - std::fabs(std::fmod(hue, 2.0) - 1));
    double r = 0, g = 0, b = 0;
    switch (int(hue)) {
    case 0:
        r = chroma, g = x;
        break;
    case 1:
        r = x, g = chroma;
        break;
    case 2:
        g = chroma, b = x;
        break;
    case 3:
        g = x, b = chroma;
        break;
    case 4:
        r = x, b = chroma;
        break;
    default:
        r = chroma, b = x;
        break;
    }
    const double m = light - chroma / 2;
    r += m, g += m, b += m;

    const std::string letters = text.substr(0, 2);
    const int count = int(letters.size());
    // Glyph cells: 5 × 7 each, one empty column between letters, the text about half the
    // picture wide.
    const int columns = count * 5 + (count - 1);
    // The smaller of the width and height limits wins, so the text fits both ways. In a 200 by 200
    // picture two letters span 11 columns and get cells of 200 * 0.62 / 11 = 11.27; one letter is
    // held by the height to 100 / 7 = 14.29.
    const double cell = std::min(width * (count == 1 ? 0.36 : 0.62) / columns, height * 0.5 / 7);
    const double left = (width - columns * cell) / 2, top = (height - 7 * cell) / 2;

    std::vector<unsigned char> rgb(std::size_t(width) * height * 3);
    constexpr int kSamples = 4; // per axis, for smooth letter edges
    for (int py = 0; py < height; ++py) {
        // Falls from 1.08 in the top row to 0.92 in the bottom one. The max avoids dividing by
        // zero in a picture one pixel high.
        const double shade = 1.08 - 0.16 * py / std::max(1, height - 1);
        for (int px = 0; px < width; ++px) {
            int covered = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    const double fx = (px + (sx + 0.5) / kSamples - left) / cell;
                    const double fy = (py + (sy + 0.5) / kSamples - top) / cell;
                    // Negative values must go before the casts below, which round toward zero and
                    // would turn -0.3 into column 0. The limit of 7 keeps the row inside the
                    // glyph.
                    if (fx < 0 || fy < 0 || fy >= 7) continue;
                    const int col = int(fx), row = int(fy);
                    // Each letter owns six columns, the sixth being the gap. Column 8 is letter 1,
                    // inner column 2; column 5 is the gap after letter 0.
                    const int letter = col / 6, inCol = col % 6;
                    if (letter >= count || inCol == 5) continue;
                    if (glyph(letters[std::size_t(letter)]).rows[row][inCol] == '#') ++covered;
                }
            }
            const double ink = double(covered) / (kSamples * kSamples);
            unsigned char* p = &rgb[(std::size_t(py) * width + px) * 3];
            const double base[3] = {r, g, b};
            for (int k = 0; k < 3; ++k) {
                // Ink is the share of the 16 samples that hit a letter and moves the colour toward
                // white: a shaded 0.6 at half ink becomes 0.8, stored as 204.
                const double v = std::clamp(base[k] * shade, 0.0, 1.0) * (1 - ink) + ink;
                p[k] = (unsigned char)std::lround(v * 255);
            }
        }
    }
    return encodePng(rgb.data(), width, height);
}

} // namespace flipnook::service
