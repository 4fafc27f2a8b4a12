#pragma once
// Profile pictures of the social stand-in: a PNG of the profile's initials in white on
// a colour of its own (the same key always gives the same picture).
#include <string>

namespace flipnook::service {

// Up to two capital letters from the first and last name ("?" when there are none).
std::string initials(const std::string& name, const std::string& lastName);
std::string avatarPng(const std::string& key, const std::string& initials, int width, int height);
// A PNG of 8-bit RGB pixels, rows top to bottom.
std::string encodePng(const unsigned char* rgb, int width, int height);

} // namespace flipnook::service
