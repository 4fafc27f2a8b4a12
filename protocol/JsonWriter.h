#pragma once
// A compact JSON writer for request bodies: no spaces, members in the order written.
// Texts are escaped, so a value from outside (a name, an id) can never change the
// structure; ordinary values come out exactly as a printf format with the same fields.
#include <string>
#include <string_view>
#include <vector>

class JsonWriter {
public:
    JsonWriter& beginObject();
    JsonWriter& endObject();
    JsonWriter& beginArray();
    JsonWriter& endArray();
    JsonWriter& key(std::string_view name);
    JsonWriter& string(std::string_view value);
    JsonWriter& number(long long value);
    // A JSON integer given as decimal text (an id too long for any C type stays exact).
    // Writes nothing and returns false when the text is not one.
    bool integerText(std::string_view digits);

    const std::string& str() const { return out_; }

    static bool isIntegerText(std::string_view digits);
    // The text as the inside of a JSON string: quotes, backslashes and control characters
    // escaped; other bytes (UTF-8 included) unchanged.
    static void appendEscaped(std::string& out, std::string_view text);

private:
    void beforeValue();
    std::string out_;
    std::vector<bool> hasElements_; // one entry per open object or array
    bool afterKey_ = false;
};
