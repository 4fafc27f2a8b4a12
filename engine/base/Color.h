/*
 * Defines 8-bit colours with and without alpha, both defaulting to white, and conversions between
 * them.
 */
#pragma once
#include <cstdint>

namespace engine {

struct Rgb {
    std::uint8_t r = 255, g = 255, b = 255;
    constexpr bool operator==(const Rgb&) const = default;
};

struct Rgba {
    std::uint8_t r = 255, g = 255, b = 255, a = 255;
    constexpr Rgba() = default;
    constexpr Rgba(std::uint8_t r_, std::uint8_t g_, std::uint8_t b_, std::uint8_t a_ = 255)
        : r(r_), g(g_), b(b_), a(a_) {}
    // Not explicit, so an Rgb can be passed where an Rgba is expected and becomes opaque.
    constexpr Rgba(Rgb c, std::uint8_t a_ = 255) : r(c.r), g(c.g), b(c.b), a(a_) {}
    // Drops alpha, so converting back yields 255.
    constexpr Rgb rgb() const { return {r, g, b}; }
    constexpr bool operator==(const Rgba&) const = default;
};

namespace colors {
inline constexpr Rgb white{255, 255, 255};
inline constexpr Rgb black{0, 0, 0};
} // namespace colors

} // namespace engine
