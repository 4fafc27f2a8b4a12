#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace engine::utf8 {

// Number of code points; a malformed byte counts as one code point (U+FFFD).
std::size_t length(std::string_view text);
// Decoded code points; malformed bytes become U+FFFD.
std::vector<char32_t> decode(std::string_view text);
std::string encode(char32_t codePoint);

} // namespace engine::utf8
