#include "gui/icon.hpp"

#include <stb_image.h>

#include <climits>
#include <cstring>

// Generated at configure time from assets/tavorine-256.png.
extern "C" const std::uint8_t tavorine_icon_png[];
extern "C" const std::size_t tavorine_icon_png_size;

namespace tav::gui {

std::span<const std::uint8_t> app_icon_png() {
    return {tavorine_icon_png, tavorine_icon_png_size};
}

std::optional<RgbaImage> decode_png(std::span<const std::uint8_t> png) {
    if (png.empty() || png.size() > std::size_t(INT_MAX)) return std::nullopt;
    int w = 0, h = 0, channels = 0;
    stbi_uc* data = stbi_load_from_memory(png.data(), int(png.size()), &w, &h, &channels, 4);
    if (!data) return std::nullopt;
    RgbaImage img;
    img.width = w;
    img.height = h;
    img.pixels.assign(data, data + std::size_t(w) * std::size_t(h) * 4);
    stbi_image_free(data);
    return img;
}

}  // namespace tav::gui
