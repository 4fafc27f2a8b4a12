#pragma once
// The one UTF-8 codec of the game, the engine and the service.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace flipnook::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

// One step of decoding `text` at `at` (< text.size()).
struct Step {
    char32_t codePoint; // kReplacement when not valid
    // The bytes taken; when not valid, those of the broken sequence: its first byte and
    // the continuation bytes after it, as many as that byte announced at the most.
    std::size_t size;
    bool valid;
};
Step step(std::string_view text, std::size_t at);

// Well-formed UTF-8: no overlong forms, surrogates or values past U+10FFFF.
bool valid(std::string_view text);
// Number of code points; a malformed byte counts as one code point (U+FFFD).
std::size_t length(std::string_view text);
// Decoded code points; malformed bytes become U+FFFD, one each.
std::vector<char32_t> decode(std::string_view text);
std::string encode(char32_t codePoint);
// A surrogate or a value past U+10FFFF is written as U+FFFD.
void append(std::string& out, char32_t codePoint);

} // namespace flipnook::utf8
