#include "app/status_bar.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include <imgui_internal.h>

#include "app/text_draw.hpp"
#include "gui/fonts.hpp"

namespace tav {

StatusBarLayout status_bar_layout(ImVec2 origin, float width, ImVec2 text_size, ImVec2 path_size,
                                  ImVec2 version_size, float item_spacing, float available_height) {
    using namespace status_metrics;
    StatusBarLayout l;
    l.row_height = std::max({min_height - 2.0f * padding_y, text_size.y, path_size.y,
                             version_size.y, available_height});
    const auto centred = [&](float h) { return origin.y + (l.row_height - h) * 0.5f; };
    l.text_pos = {origin.x, centred(text_size.y)};
    // The right part runs right to left from the row's right edge.
    float right = origin.x + width;
    l.version_pos = {right - version_size.x, centred(version_size.y)};
    right = l.version_pos.x - item_spacing;
    l.separator_x = right - separator_spacing * 0.5f;
    right -= separator_spacing + item_spacing;
    l.path_pos = {right - path_size.x, centred(path_size.y)};
    // The status text stops one item spacing before the path.
    l.text_max_width = std::max(0.0f, l.path_pos.x - item_spacing - origin.x);
    return l;
}

void status_bar(std::string_view status_text, StatusKind kind, std::string_view sessions_path,
                std::string_view version) {
    using namespace status_metrics;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return;
    ImFont* text_font = gui::ui_font(text_size);
    ImFont* info_font = gui::ui_font(info_size);
    const float text_px = font_draw_size(text_font, text_size);
    const float info_px = font_draw_size(info_font, info_size);
    const std::string version_text = "v" + std::string(version);
    const ImVec2 origin = window->DC.CursorPos;
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // A panel of fixed height centres the row in its content; a window that sizes itself to
    // its content has no height to offer yet.
    const float available_height =
        (window->Flags & ImGuiWindowFlags_AlwaysAutoResize) != 0 ? 0.0f : avail.y;
    const StatusBarLayout at =
        status_bar_layout(origin, avail.x, text_extent(text_font, text_px, status_text),
                          text_extent(info_font, info_px, sessions_path),
                          text_extent(info_font, info_px, version_text),
                          ImGui::GetStyle().ItemSpacing.x, available_height);
    const float width = avail.x;

    ImDrawList& dl = *window->DrawList;
    // A status line too long for the room left of the path is cut there, ending in "…".
    draw_text(dl, text_font, text_px, at.text_pos, status_text_colour(kind),
              fit_text(text_font, text_px, status_text, at.text_max_width));
    draw_text(dl, info_font, info_px, at.path_pos, rgb(0x6A737D), sessions_path);
    // AddLine adds half a pixel, so a whole x gives a crisp one-pixel line.
    const float x = std::floor(at.separator_x);
    dl.AddLine({x, origin.y}, {x, origin.y + at.row_height},
               ImGui::GetColorU32(ImGuiCol_Separator));
    draw_text(dl, info_font, info_px, at.version_pos, rgb(0x6A737D), version_text);

    const ImRect bb(origin, ImVec2(origin.x + width, origin.y + at.row_height));
    ImGui::ItemSize(bb.GetSize());
    ImGui::ItemAdd(bb, 0);
}

float status_bar_height() {
    using namespace status_metrics;
    ImFont* text_font = gui::ui_font(text_size);
    ImFont* info_font = gui::ui_font(info_size);
    const float tallest =
        std::max(font_draw_size(text_font, text_size), font_draw_size(info_font, info_size));
    return std::max(min_height, tallest + 2.0f * padding_y);
}

std::array<StripeBand, 3> accent_stripe_bands(float left, float right) {
    const float w = right - left;
    return {{{left, left + w / 3.0f, accent_stripe_colours[0]},
             {left + w / 3.0f, left + 2.0f * w / 3.0f, accent_stripe_colours[1]},
             {left + 2.0f * w / 3.0f, left + w, accent_stripe_colours[2]}}};
}

void paint_accent_stripe(ImDrawList& painter, ImVec2 min, ImVec2 max) {
    // Square, unsmoothed rectangles: neighbouring bands meet without a seam.
    for (const StripeBand& band : accent_stripe_bands(min.x, max.x)) {
        painter.AddRectFilled({band.left, min.y}, {band.right, max.y}, band.colour);
    }
}

void accent_stripe() {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImRect r = window->Rect();
    window->DrawList->PushClipRect(r.Min, r.Max, false);
    paint_accent_stripe(*window->DrawList, r.Min, r.Max);
    window->DrawList->PopClipRect();
}

}  // namespace tav
