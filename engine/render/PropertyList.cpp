/*
 * Turns property list XML into a tree of Values and reads the small text formats found inside such
 * values. parse loads the document with pugixml and convert builds the tree recursively, stopping
 * at the first problem with a message in `error`. Strings, data and dates stay as text in the
 * tree; a caller passes that text to parsePoint, parseSize, parseRect or decodeBase64, which
 * report failure without a message.
 */
#include "engine/render/PropertyList.h"

#include <pugixml.hpp>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace engine::plist {

// Searches in file order. convert keeps repeated keys, so the first one wins. The pointer leads
// into this value's own dict and lasts only as long as that is unchanged.
const Value* Value::find(std::string_view key) const {
    if (type != Type::Dict) return nullptr;
    for (auto& [k, v] : dict)
        if (k == key) return &v;
    return nullptr;
}

namespace {

// The whole text must be a number, so "12px" fails. The copy gives strtod the terminated string it
// needs.
bool parseNumber(std::string_view raw, double& out) {
    std::string s(raw);
    // Trim surrounding whitespace; numbers written by hand often carry some.
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return false;
    s = s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
    // strtod sets errno on a range error but never clears it, so an old ERANGE would fail a good
    // number.
    errno = 0;
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    // strtod also accepts "inf" and "nan"; isfinite turns them away.
    return end == s.c_str() + s.size() && errno != ERANGE && std::isfinite(out);
}

// Sheets and particle files nest three levels at most; a file nesting deeper is not
// one of ours, and each level costs a stack frame here.
constexpr int kMaxDepth = 32;

// `depth` is the number of containers around `node`, 0 at the top, so 32 nested containers pass
// and a 33rd is refused. On failure `out` may be partly filled; parse throws it away.
bool convert(const pugi::xml_node& node, Value& out, std::string& error, int depth) {
    const std::string_view name = node.name();
    if ((name == "dict" || name == "array") && depth >= kMaxDepth) {
        error = "nested deeper than " + std::to_string(kMaxDepth) + " levels";
        return false;
    }
    if (name == "dict") {
        out.type = Value::Type::Dict;
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element) continue;
            if (std::string_view(child.name()) != "key") {
                error = std::string("expected <key> in <dict>, found <") + child.name() + ">";
                return false;
            }
            std::string key = child.text().get();
            pugi::xml_node valueNode = child.next_sibling();
            while (valueNode && valueNode.type() != pugi::node_element)
                valueNode = valueNode.next_sibling();
            if (!valueNode) {
                error = "key \"" + key + "\" has no value";
                return false;
            }
            Value v;
            if (!convert(valueNode, v, error, depth + 1)) return false;
            out.dict.push_back({std::move(key), std::move(v)});
            // Moves on to the value, so that the loop's own step goes past it. Otherwise the value
            // would be read as the next key and refused.
            child = valueNode;
        }
        return true;
    }
    if (name == "array") {
        out.type = Value::Type::Array;
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element) continue;
            Value v;
            if (!convert(child, v, error, depth + 1)) return false;
            out.array.push_back(std::move(v));
        }
        return true;
    }
    if (name == "string" || name == "data" || name == "date") {
        out.type = name == "string" ? Value::Type::String
                   : name == "data" ? Value::Type::Data
                                    : Value::Type::Date;
        out.text = node.text().get();
        return true;
    }
    if (name == "real" || name == "integer") {
        out.type = name == "real" ? Value::Type::Real : Value::Type::Integer;
        if (!parseNumber(node.text().get(), out.number)) {
            error = std::string("bad number \"") + node.text().get() + "\" in <" + node.name() + ">";
            return false;
        }
        return true;
    }
    if (name == "true" || name == "false") {
        out.type = Value::Type::Bool;
        out.boolean = name == "true";
        return true;
    }
    error = std::string("unknown element <") + node.name() + ">";
    return false;
}

// Splits "{a,b}" into a and b, or "{{a,b},{c,d}}" into its two braces.
bool splitBraces(std::string_view text, std::vector<std::string_view>& parts) {
    // The parts are views into the caller's text and must not outlive it.
    auto trim = [](std::string_view s) {
        while (!s.empty() && std::strchr(" \t\r\n", s.front()))
            s.remove_prefix(1);
        while (!s.empty() && std::strchr(" \t\r\n", s.back()))
            s.remove_suffix(1);
        return s;
    };
    text = trim(text);
    if (text.size() < 2 || text.front() != '{' || text.back() != '}') return false;
    text = text.substr(1, text.size() - 2);
    int depth = 0;
    std::size_t start = 0;
    // Only commas outside inner braces split. "{{1,2},{3,4}}" loses its outer pair, and the comma
    // at depth 0 leaves "{1,2}" and "{3,4}".
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '{')
            ++depth;
        else if (text[i] == '}') {
            // Catches text whose first and last braces are not a pair: "{1},{2}" becomes "1},{2"
            // and drops to -1 at once.
            if (--depth < 0) return false;
        } else if (text[i] == ',' && depth == 0) {
            parts.push_back(trim(text.substr(start, i - start)));
            start = i + 1;
        }
    }
    if (depth != 0) return false;
    parts.push_back(trim(text.substr(start)));
    return true;
}

// `a` and `b` are written only when both numbers parse. "{}" gives a single empty part and fails
// the count.
bool parsePair(std::string_view text, float& a, float& b) {
    std::vector<std::string_view> parts;
    if (!splitBraces(text, parts) || parts.size() != 2) return false;
    double x, y;
    if (!parseNumber(parts[0], x) || !parseNumber(parts[1], y)) return false;
    a = float(x);
    b = float(y);
    return true;
}

} // namespace

std::optional<Value> parse(std::string_view xml, std::string& error) {
    pugi::xml_document doc;
    const pugi::xml_parse_result result = doc.load_buffer(xml.data(), xml.size());
    if (!result) {
        error =
            std::string("XML error: ") + result.description() + " at byte " + std::to_string(result.offset);
        return std::nullopt;
    }
    pugi::xml_node root = doc.child("plist");
    if (!root) {
        error = "no <plist> element";
        return std::nullopt;
    }
    // Only the first element inside <plist> is converted; later ones are ignored.
    pugi::xml_node top = root.first_child();
    while (top && top.type() != pugi::node_element)
        top = top.next_sibling();
    if (!top) {
        error = "empty <plist>";
        return std::nullopt;
    }
    Value v;
    if (!convert(top, v, error, 0)) return std::nullopt;
    return v;
}

bool parsePoint(std::string_view text, Point& out) {
    return parsePair(text, out.x, out.y);
}

// A negative size is refused after it has been written, so `out` means nothing when this returns
// false.
bool parseSize(std::string_view text, Size& out) {
    return parsePair(text, out.width, out.height) && out.width >= 0 && out.height >= 0;
}

// Expects "{{x,y},{w,h}}". The origin may already be set when the size fails.
bool parseRect(std::string_view text, Rect& out) {
    std::vector<std::string_view> parts;
    if (!splitBraces(text, parts) || parts.size() != 2) return false;
    return parsePoint(parts[0], out.origin) && parseSize(parts[1], out.size);
}

// Each character adds 6 bits and a byte leaves once 8 are waiting. "TQ==" gives 19 and 16, so 12
// bits holding 1232; 1232 >> 4 is 77, the letter M, and the 4 bits left over are dropped. Empty
// text gives an empty result, not a failure.
std::optional<std::vector<unsigned char>> decodeBase64(std::string_view text) {
    std::vector<unsigned char> out;
    out.reserve(text.size() * 3 / 4);
    unsigned buffer = 0;
    int bits = 0;
    bool padding = false;
    for (char c : text) {
        int value;
        if (c >= 'A' && c <= 'Z')
            value = c - 'A';
        else if (c >= 'a' && c <= 'z')
            value = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            value = c - '0' + 52;
        else if (c == '+')
            value = 62;
        else if (c == '/')
            value = 63;
        else if (c == '=') {
            padding = true;
            continue;
        } else if (std::strchr(" \t\r\n", c))
            continue;
        else
            return std::nullopt;
        if (padding) return std::nullopt; // data after padding
        // Bits already written out simply shift off the top; at most 12 are still needed at a
        // time.
        buffer = (buffer << 6) | unsigned(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<unsigned char>((buffer >> bits) & 0xFF));
        }
    }
    return out;
}

} // namespace engine::plist
