#pragma once
// Text at a chosen size straight into a draw list, for the widgets and bars that lay out their
// own rectangles. UI thread only.

#include <string>
#include <string_view>

#include <imgui.h>

namespace tav {

// The size to draw a font at: its own baked size when that is the whole-pixel size asked for
// (crisp), else the size asked for, scaled (the frame before that size is baked).
float font_draw_size(ImFont* font, float wanted);

// The extent of one line of `text` in `font` at `size` pixels.
ImVec2 text_extent(ImFont* font, float size, std::string_view text);

// `text` as it fits in `max_width`: whole when it fits, else its longest start (cut between
// characters, never inside one) followed by "…"; empty when not even "…" fits.
std::string fit_text(ImFont* font, float size, std::string_view text, float max_width);

// Draws `text` with its top-left corner at `pos`; an empty text draws nothing.
void draw_text(ImDrawList& dl, ImFont* font, float size, ImVec2 pos, ImU32 colour,
               std::string_view text);

}  // namespace tav
