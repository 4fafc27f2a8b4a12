#pragma once
// Escaping of text for JSON strings: quotes, backslashes and control characters; other
// bytes (UTF-8 included) pass unchanged.
#include <string>
#include <string_view>

namespace engine::json {

void appendEscaped(std::string& out, std::string_view text);

} // namespace engine::json
