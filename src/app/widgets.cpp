#include "app/widgets.hpp"

#include <cmath>
#include <string>

#include <imgui_internal.h>

#include "app/form_widgets.hpp"
#include "app/text_draw.hpp"
#include "gui/fonts.hpp"

namespace tav {

namespace {

void paint_background(ImDrawList& dl, ImVec2 min, ImVec2 max,
                      const std::optional<WidgetBackground>& bg) {
    if (!bg) return;
    dl.AddRectFilled(min, max, bg->fill, bg->radius);
    if (bg->stroke) dl.AddRect(min, max, *bg->stroke, bg->radius, ImDrawFlags_None, 1.0f);
}

// Allocates `size` at the cursor as one item and senses it: clicks when enabled, only
// hovering when disabled. `visible` tells whether the rectangle is inside the clip area.
WidgetResponse allocate(ImGuiID id, ImVec2 size, bool enabled, bool& visible) {
    WidgetResponse r;
    visible = false;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return r;
    const ImVec2 pos = window->DC.CursorPos;
    const ImRect bb(pos, ImVec2(pos.x + size.x, pos.y + size.y));
    r.min = bb.Min;
    r.max = bb.Max;
    ImGui::ItemSize(size);
    if (!enabled) ImGui::PushItemFlag(ImGuiItemFlags_Disabled, true);
    visible = ImGui::ItemAdd(bb, id);
    if (!enabled) ImGui::PopItemFlag();
    if (!visible) return r;
    if (enabled) {
        r.clicked = ImGui::ButtonBehavior(bb, id, &r.hovered, &r.held);
    } else {
        r.hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    }
    return r;
}

}  // namespace

std::optional<WidgetBackground> toolbar_button_background(ImU32 colour, bool hovered, bool held) {
    if (!hovered && !held) return std::nullopt;
    return WidgetBackground{with_alpha(colour, 26), with_alpha(colour, 120), 3.0f};
}

std::optional<WidgetBackground> side_tab_background(bool selected, bool enabled, bool hovered) {
    if (selected) {
        return WidgetBackground{palette::accent_light, with_alpha(palette::accent, 90), 4.0f};
    }
    if (enabled && hovered) return WidgetBackground{with_alpha(palette::accent, 18), {}, 4.0f};
    return std::nullopt;
}

ImU32 side_tab_text_colour(bool selected, bool enabled) {
    if (!enabled) return palette::disabled;
    return selected ? palette::accent : palette::ink;
}

std::optional<WidgetBackground> icon_button_background(bool enabled, bool hovered, bool held) {
    if (!enabled || (!hovered && !held)) return std::nullopt;
    return WidgetBackground{with_alpha(palette::accent, 22), with_alpha(palette::accent, 90), 4.0f};
}

ToolbarButtonLayout toolbar_button_layout(ImVec2 min, ImVec2 max, ImVec2 glyph_size,
                                          ImVec2 label_size) {
    const float cx = (min.x + max.x) * 0.5f;
    return {{cx - glyph_size.x * 0.5f, min.y + 20.0f - glyph_size.y * 0.5f},
            {cx - label_size.x * 0.5f, max.y - 14.0f - label_size.y * 0.5f}};
}

SideTabLayout side_tab_layout(ImVec2 min, ImVec2 max, ImVec2 label_size) {
    const float cy = (min.y + max.y) * 0.5f;
    return {{min.x + 8.0f, cy - 8.0f},
            {min.x + 24.0f, cy + 8.0f},
            {min.x + 29.0f, cy - label_size.y * 0.5f}};
}

IconBox icon_button_box(ImVec2 min, ImVec2 max) {
    const float cx = (min.x + max.x) * 0.5f;
    const float cy = (min.y + max.y) * 0.5f;
    return {{cx - 9.0f, cy - 9.0f}, {cx + 9.0f, cy + 9.0f}};
}

WidgetResponse toolbar_button(std::string_view glyph, std::string_view label,
                              std::string_view tooltip, ImU32 colour) {
    using namespace widget_metrics;
    ImFont* label_font = gui::ui_font(toolbar_label_size);
    ImFont* glyph_font = gui::ui_font(toolbar_glyph_size);
    const float label_px = font_draw_size(label_font, toolbar_label_size);
    const float glyph_px = font_draw_size(glyph_font, toolbar_glyph_size);
    const std::string glyph_text = gui::with_symbols(glyph);
    const ImVec2 label_size = text_extent(label_font, label_px, label);

    ImGui::PushID(label.data(), label.data() + label.size());
    const ImGuiID id = ImGui::GetID(glyph.data(), glyph.data() + glyph.size());
    ImGui::PopID();
    bool visible = false;
    WidgetResponse r =
        allocate(id, {toolbar_button_width(label_size.x), toolbar_height}, true, visible);
    if (!visible) return r;

    ImDrawList& dl = *ImGui::GetWindowDrawList();
    paint_background(dl, r.min, r.max, toolbar_button_background(colour, r.hovered, r.held));
    const ImVec2 glyph_size = text_extent(glyph_font, glyph_px, glyph_text);
    const ToolbarButtonLayout at = toolbar_button_layout(r.min, r.max, glyph_size, label_size);
    draw_text(dl, glyph_font, glyph_px, at.glyph_pos, colour, glyph_text);
    draw_text(dl, label_font, label_px, at.label_pos, palette::ink, label);
    item_tooltip(tooltip, ImGuiHoveredFlags_None);
    return r;
}

bool toolbar_button(std::string_view glyph, std::string_view label, std::string_view tooltip,
                    bool shown, ImU32 colour) {
    if (!shown) return false;
    return toolbar_button(glyph, label, tooltip, colour).clicked;
}

WidgetResponse side_tab_button(IconKind kind, std::string_view label, bool selected, bool enabled) {
    using namespace widget_metrics;
    ImFont* font = gui::ui_font(side_tab_label_size);
    const float label_px = font_draw_size(font, side_tab_label_size);
    const ImVec2 label_size = text_extent(font, label_px, label);
    ImGui::PushID(static_cast<int>(kind));
    const ImGuiID id = ImGui::GetID("side_tab");
    ImGui::PopID();
    bool visible = false;
    WidgetResponse r =
        allocate(id, {side_tab_button_width(label_size.x), side_tab_height}, enabled, visible);
    if (!visible) return r;

    ImDrawList& dl = *ImGui::GetWindowDrawList();
    paint_background(dl, r.min, r.max, side_tab_background(selected, enabled, r.hovered));
    const SideTabLayout at = side_tab_layout(r.min, r.max, label_size);
    paint_icon(dl, at.icon_min, at.icon_max, kind, enabled);
    draw_text(dl, font, label_px, at.label_pos, side_tab_text_colour(selected, enabled), label);
    return r;
}

WidgetResponse icon_button(IconKind kind, std::string_view tooltip, bool enabled) {
    using namespace widget_metrics;
    ImGui::PushID(static_cast<int>(kind));
    const ImGuiID id = ImGui::GetID("icon_button");
    ImGui::PopID();
    bool visible = false;
    WidgetResponse r = allocate(id, {icon_button_width, icon_button_height}, enabled, visible);
    if (!visible) return r;

    ImDrawList& dl = *ImGui::GetWindowDrawList();
    paint_background(dl, r.min, r.max, icon_button_background(enabled, r.hovered, r.held));
    const IconBox box = icon_button_box(r.min, r.max);
    paint_icon(dl, box.min, box.max, kind, enabled);
    item_tooltip(tooltip);
    return r;
}

void vertical_separator(float height, float spacing) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return;
    const ImVec2 pos = window->DC.CursorPos;
    const ImRect bb(pos, ImVec2(pos.x + spacing, pos.y + height));
    ImGui::ItemSize(bb.GetSize());
    if (!ImGui::ItemAdd(bb, 0)) return;
    // AddLine adds half a pixel, so a whole x gives a crisp one-pixel line.
    const float x = std::floor(pos.x + spacing * 0.5f);
    window->DrawList->AddLine({x, bb.Min.y}, {x, bb.Max.y}, ImGui::GetColorU32(ImGuiCol_Separator));
}

}  // namespace tav
