#pragma once
// XML property lists (sprite sheets, particle descriptions): a small value tree and
// the "{x,y}" / "{{x,y},{w,h}}" geometry strings the sheets use.
#include "engine/base/Geometry.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine::plist {

struct Value {
    struct Entry;
    enum class Type { String, Real, Integer, Bool, Dict, Array, Data, Date };
    Type type = Type::String;
    std::string text;  // String, Data (base64 as written), Date
    double number = 0; // Real, Integer
    bool boolean = false;
    std::vector<Entry> dict; // in file order
    std::vector<Value> array;

    bool isDict() const { return type == Type::Dict; }
    bool isNumber() const { return type == Type::Real || type == Type::Integer; }
    const Value* find(std::string_view key) const; // null when absent or not a dict
};

// A key and its value (a pair of a type still incomplete above is not portable).
struct Value::Entry {
    std::string first;
    Value second;
};

// Null with `error` set on malformed XML, an unknown element or a bad number.
std::optional<Value> parse(std::string_view xml, std::string& error);

bool parsePoint(std::string_view text, Point& out);
bool parseSize(std::string_view text, Size& out);
bool parseRect(std::string_view text, Rect& out);

// Standard base64 (whitespace ignored); null on a character outside the alphabet.
std::optional<std::vector<unsigned char>> decodeBase64(std::string_view text);

} // namespace engine::plist
