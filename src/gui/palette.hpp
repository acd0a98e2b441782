#pragma once
// The program's colours. They are sRGB; ImGui takes straight (unmultiplied) alpha, so a colour
// "C at alpha a" is simply C's red, green and blue with opacity a/255.

#include <cstdint>

#include <imgui.h>

namespace tav {

// #RRGGBB at opacity alpha/255 (straight alpha).
constexpr ImU32 rgb(std::uint32_t hex, std::uint8_t alpha = 255) {
    return (static_cast<ImU32>(alpha) << IM_COL32_A_SHIFT) |
           (static_cast<ImU32>(hex & 0xFF) << IM_COL32_B_SHIFT) |
           (static_cast<ImU32>((hex >> 8) & 0xFF) << IM_COL32_G_SHIFT) |
           (static_cast<ImU32>((hex >> 16) & 0xFF) << IM_COL32_R_SHIFT);
}

// The same colour at another opacity.
constexpr ImU32 with_alpha(ImU32 colour, std::uint8_t alpha) {
    return (colour & ~IM_COL32_A_MASK) | (static_cast<ImU32>(alpha) << IM_COL32_A_SHIFT);
}

namespace palette {
inline constexpr ImU32 ink = rgb(0x1F2328);           // labels and all text
inline constexpr ImU32 accent = rgb(0x1B6EC2);        // strong accent: hover frames, links
inline constexpr ImU32 accent_light = rgb(0xE4EFFA);  // light accent: selected fills
inline constexpr ImU32 muted = rgb(0x6A737D);         // secondary text
inline constexpr ImU32 disabled = rgb(0x9AA2AB);      // disabled text, closed tabs
inline constexpr ImU32 green = rgb(0x1A8F53);
inline constexpr ImU32 orange = rgb(0xD97206);
inline constexpr ImU32 red = rgb(0xC03B2B);
inline constexpr ImU32 panel = rgb(0xF4F6F8);
inline constexpr ImU32 border = rgb(0xD0D7DE);
}  // namespace palette

}  // namespace tav
