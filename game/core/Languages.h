#pragma once
// The languages the game has texts for, as the host names them ("en", "ar", ...), in the
// order the options' language row steps through them. Each bundle's LANGUAGE_NAME is the
// language's name in itself.
#include <string>
#include <string_view>

namespace languages {

// Every language's code, English first.
const char* const* begin();
const char* const* end();

// The language `steps` places after `code` (before it when negative), going round; an
// unknown code counts as English.
std::string step(std::string_view code, int steps);
// Whether the game has texts for `code` ("pt", or with a region, "pt_BR").
bool isKnown(std::string_view code);

} // namespace languages
