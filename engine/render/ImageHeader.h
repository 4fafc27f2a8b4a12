#pragma once
// The picture size a PNG or JPEG declares in its header, read without decoding: the
// decoders allocate what the header asks for, so a size is judged before they run.
#include <cstddef>
#include <cstdint>

namespace engine {

// False when the bytes are neither format or the header is cut short or broken.
bool readImageSize(const std::uint8_t* data, std::size_t size, std::uint32_t& width, std::uint32_t& height);

} // namespace engine
