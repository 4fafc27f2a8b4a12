#pragma once
// Picture files in and out, behind the engine's own types. The SDL implementation is in
// render/sdl/SdlImageCodec.cpp; nothing else in the engine decodes or encodes images.
#include <cstdint>
#include <string>
#include <vector>

namespace engine {

struct DecodedImage {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba; // RGBA8, rows top to bottom
};

// A PNG or JPEG recognised from its bytes (anything else is refused whatever the file
// is called). False with a short reason ("image not PNG or JPEG", ...) in `error`.
bool decodeImage(const std::vector<std::uint8_t>& bytes, DecodedImage& out, std::string& error);

// Writes RGBA8 pixels as a PNG file, aside and renamed into place so that a reader never
// sees half a picture. False with the reason in `error`.
bool writePng(const std::string& path, int width, int height, const std::uint8_t* rgba, std::string& error);

// The same PNG into memory, for callers that write the file themselves. False with the
// reason in `error`.
bool encodePng(int width, int height, const std::uint8_t* rgba, std::vector<std::uint8_t>& out,
               std::string& error);

} // namespace engine
