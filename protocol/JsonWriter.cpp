/*
 * Appends JSON to one string while a stack of flags, one per open container, decides where commas
 * go. Each write first passes through beforeValue, so callers never write separators; they must
 * pair begin with end and follow each key with one value.
 */
#include "protocol/JsonWriter.h"

#include <cstdio>

// A key takes the comma for its whole member and sets afterKey_, so the value behind it adds none.
// In {"a":1,"b":2} the comma comes from key("b"), while 2 only clears afterKey_. At the top level
// the stack is empty and nothing is added.
void JsonWriter::beforeValue() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!hasElements_.empty()) {
        if (hasElements_.back()) out_ += ',';
        hasElements_.back() = true;
    }
}

JsonWriter& JsonWriter::beginObject() {
    // Runs before the push, so the new object counts as an element of its parent and not of
    // itself.
    beforeValue();
    out_ += '{';
    hasElements_.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::endObject() {
    out_ += '}';
    if (!hasElements_.empty()) hasElements_.pop_back();
    return *this;
}

JsonWriter& JsonWriter::beginArray() {
    beforeValue();
    out_ += '[';
    hasElements_.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::endArray() {
    out_ += ']';
    if (!hasElements_.empty()) hasElements_.pop_back();
    return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
    beforeValue();
    out_ += '"';
    appendEscaped(out_, name);
    out_ += "\":";
    afterKey_ = true;
    return *this;
}

JsonWriter& JsonWriter::string(std::string_view value) {
    beforeValue();
    out_ += '"';
    appendEscaped(out_, value);
    out_ += '"';
    return *this;
}

JsonWriter& JsonWriter::number(long long value) {
    beforeValue();
    out_ += std::to_string(value);
    return *this;
}

// Accepts "0", "-0" and "-12"; refuses "", "-", "007" and "+5". The length is not limited.
bool JsonWriter::isIntegerText(std::string_view digits) {
    if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
    if (digits.empty()) return false;
    if (digits.size() > 1 && digits.front() == '0') return false; // JSON has no leading zeros
    for (char c : digits)
        if (c < '0' || c > '9') return false;
    return true;
}

bool JsonWriter::integerText(std::string_view digits) {
    // Checked before anything is written, so after a refusal behind a key afterKey_ is still set
    // and the caller can write another value.
    if (!isIntegerText(digits)) return false;
    beforeValue();
    out_ += digits;
    return true;
}

void JsonWriter::appendEscaped(std::string& out, std::string_view text) {
    for (char ch : text) {
        // Unsigned, because with a signed char the UTF-8 bytes from 0x80 up would be negative and
        // fall under the 0x20 test below.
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
