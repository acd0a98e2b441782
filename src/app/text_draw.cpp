#include "app/text_draw.hpp"

#include <cfloat>
#include <cmath>

namespace tav {

float font_draw_size(ImFont* font, float wanted) {
    return std::fabs(font->FontSize - wanted) <= 0.5f ? font->FontSize : wanted;
}

ImVec2 text_extent(ImFont* font, float size, std::string_view text) {
    return font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}

std::string fit_text(ImFont* font, float size, std::string_view text, float max_width) {
    if (text_extent(font, size, text).x <= max_width) return std::string(text);
    constexpr std::string_view ellipsis = "…";
    // Whole pixels, as the extents are rounded up to them.
    const float room = std::floor(max_width) - text_extent(font, size, ellipsis).x;
    if (room < 0.0f) return {};
    // The font stops before the first character that would reach `room`, between characters.
    const char* end = text.data();
    font->CalcTextSizeA(size, room, 0.0f, text.data(), text.data() + text.size(), &end);
    std::string out(text.data(), end);
    out += ellipsis;
    return out;
}

void draw_text(ImDrawList& dl, ImFont* font, float size, ImVec2 pos, ImU32 colour,
               std::string_view text) {
    if (text.empty()) return;
    dl.AddText(font, size, pos, colour, text.data(), text.data() + text.size());
}

}  // namespace tav
