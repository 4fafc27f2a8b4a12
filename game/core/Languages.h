#pragma once
// The languages the game has texts for, as the host names them ("en", "ar", ...), in the
// order the options' language row steps through them. Each bundle's LANGUAGE_NAME is the
// language's name in itself.
#include <string>
#include <string_view>

namespace languages {

struct Language {
    const char* code;
    bool rightToLeft;
};

// Every language, English first.
const Language* begin();
const Language* end();
int count();

// The language `steps` places after `code` (before it when negative), going round; an
// unknown code counts as English.
std::string step(std::string_view code, int steps);
// Whether `code` ("ar", "he", or with a region, "ar_EG") is written right to left.
bool isRightToLeft(std::string_view code);
// Whether the game has texts for `code` (a region is ignored).
bool isKnown(std::string_view code);

} // namespace languages
