#include "protocol/Utf8.h"

namespace flipnook::utf8 {

Step step(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char b0 = byte(at);
    if (b0 < 0x80) return {b0, 1, true};
    std::size_t size;
    char32_t cp;
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        size = 2;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        size = 3;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        size = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        return {kReplacement, 1, false}; // a continuation byte or no lead byte at all
    }
    std::size_t k = 1;
    for (; k < size && at + k < text.size() && (byte(at + k) & 0xC0) == 0x80; ++k)
        cp = (cp << 6) | (byte(at + k) & 0x3F);
    if (k < size || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return {kReplacement, k, false};
    return {cp, size, true};
}

bool valid(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const Step s = step(text, i);
        if (!s.valid) return false;
        i += s.size;
    }
    return true;
}

// Malformed input takes one byte at a time, so that the rest still decodes.
std::size_t length(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size(); ++n) {
        const Step s = step(text, i);
        i += s.valid ? s.size : 1;
    }
    return n;
}

std::vector<char32_t> decode(std::string_view text) {
    std::vector<char32_t> out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Step s = step(text, i);
        out.push_back(s.codePoint);
        i += s.valid ? s.size : 1;
    }
    return out;
}

void append(std::string& out, char32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string encode(char32_t cp) {
    std::string out;
    append(out, cp);
    return out;
}

} // namespace flipnook::utf8
