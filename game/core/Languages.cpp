/*
 * Finds a language by its bare lower-case code in a fixed table and steps round that table. Both
 * lookups by code share one search, so a region suffix or capitals make no difference to either.
 */
#include "game/core/Languages.h"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace languages {
namespace {

// Latin scripts, then Greek and Cyrillic, then right to left, then the scripts of Asia.
constexpr const char* kLanguages[] = {"en", "es", "fr", "de", "pt", "it", "nl", "pl", "tr",
                                      "el", "ru", "uk", "ar", "he", "hi", "zh", "ja", "ko"};

// "pt_BR", "PT-br" -> "pt".
std::string base(std::string_view code) {
    std::string out;
    for (char c : code) {
        if (c == '_' || c == '-') break;
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

const char* const* find(std::string_view code) {
    const std::string b = base(code);
    return std::find_if(begin(), end(), [&](const char* l) { return b == l; });
}

} // namespace

const char* const* begin() {
    return std::begin(kLanguages);
}
const char* const* end() {
    return std::end(kLanguages);
}

std::string step(std::string_view code, int steps) {
    const char* const* at = find(code);
    const int n = static_cast<int>(std::size(kLanguages));
    const int from = at == end() ? 0 : static_cast<int>(at - begin());
    // A negative sum leaves a negative remainder, which the added n brings back into range: from
    // "en" (0) with -1 step, -1 % 18 is -1, plus 18 gives 17, "ko".
    return kLanguages[((from + steps) % n + n) % n];
}

bool isKnown(std::string_view code) {
    return find(code) != end();
}

} // namespace languages
