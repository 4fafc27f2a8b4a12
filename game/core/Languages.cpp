#include "game/core/Languages.h"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace languages {
namespace {

// Latin scripts, then Greek and Cyrillic, then right to left, then the scripts of Asia.
constexpr Language kLanguages[] = {
    {"en", false}, {"es", false}, {"fr", false}, {"de", false}, {"pt", false}, {"it", false},
    {"nl", false}, {"pl", false}, {"tr", false}, {"el", false}, {"ru", false}, {"uk", false},
    {"ar", true},  {"he", true},  {"hi", false}, {"zh", false}, {"ja", false}, {"ko", false},
};

// "pt_BR", "PT-br" -> "pt".
std::string base(std::string_view code) {
    std::string out;
    for (char c : code) {
        if (c == '_' || c == '-') break;
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

const Language* find(std::string_view code) {
    const std::string b = base(code);
    return std::find_if(std::begin(kLanguages), std::end(kLanguages),
                        [&](const Language& l) { return b == l.code; });
}

} // namespace

const Language* begin() {
    return std::begin(kLanguages);
}
const Language* end() {
    return std::end(kLanguages);
}
int count() {
    return static_cast<int>(std::size(kLanguages));
}

std::string step(std::string_view code, int steps) {
    const Language* at = find(code);
    const int n = count();
    const int from = at == end() ? 0 : static_cast<int>(at - begin());
    return kLanguages[((from + steps) % n + n) % n].code;
}

bool isRightToLeft(std::string_view code) {
    const Language* at = find(code);
    return at != end() && at->rightToLeft;
}

bool isKnown(std::string_view code) {
    return find(code) != end();
}

} // namespace languages
