#pragma once
// The program's icon: a 256 × 256 RGBA PNG built into the executable, for the window icon and
// the About window's logo.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tav::gui {

struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 4 bytes, rows top to bottom
};

// The embedded PNG file.
std::span<const std::uint8_t> app_icon_png();

// Decodes a PNG into 8-bit RGBA pixels; none when the data is not a readable image.
std::optional<RgbaImage> decode_png(std::span<const std::uint8_t> png);

}  // namespace tav::gui
