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

void draw_text(ImDrawList& dl, ImFont* font, float size, ImVec2 pos, ImU32 colour,
               std::string_view text) {
    if (text.empty()) return;
    dl.AddText(font, size, pos, colour, text.data(), text.data() + text.size());
}

}  // namespace tav
