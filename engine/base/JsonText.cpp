/*
 * Appends text to a buffer byte by byte, replacing what JSON forbids inside strings. The caller
 * adds the surrounding quotes.
 */
#include "engine/base/JsonText.h"

#include <cstdio>

namespace engine::json {

void appendEscaped(std::string& out, std::string_view text) {
    for (char ch : text) {
        // Unsigned, so UTF-8 bytes from 0x80 up do not turn negative and pass for control
        // characters below.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += ch;
            }
        }
    }
}

} // namespace engine::json
