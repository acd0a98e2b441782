#pragma once
// The program's own widgets: the toolbar's large glyph buttons, the side panel's tab buttons and
// the small icon buttons of the Files panel. They hold no state, allocate their rectangle in the
// current ImGui layout (ItemSize + ItemAdd, so SameLine() places the next item after them) and
// paint with the current window's draw list. UI thread only.
//
// Each widget is one ImGui item: after the call IsItemHovered() and friends refer to it. Ids
// come from the glyph and label (toolbar), the icon kind (side tab, icon button); callers that
// show the same kind twice in one window wrap the calls in PushID().

#include <optional>
#include <string_view>

#include <imgui.h>

#include "app/icons.hpp"

namespace tav {

// What a widget reports for this frame.
struct WidgetResponse {
    bool clicked = false;  // a primary click released on it, or a keyboard activation
    bool hovered = false;  // the pointer is over it (also while it is disabled)
    bool held = false;     // a pointer button went down on it and is still held
    ImVec2 min{}, max{};   // the allocated rectangle
};

// The toolbar's large button: a glyph (19 points, in `colour`) above a label (10.5 points, ink),
// in a rectangle max(label width + 16, 64) wide and 58 high. While hovered or held it gets a
// fill of `colour` at alpha 26 and a 1-point outline of `colour` at alpha 120. The tooltip shows
// while hovering. Glyphs above U+FFFF are drawn through gui::symbols().
WidgetResponse toolbar_button(std::string_view glyph, std::string_view label,
                              std::string_view tooltip, ImU32 colour);
// The form for buttons that may be hidden: when `shown` is false nothing is allocated or
// painted (the next item takes its place) and the result is false; otherwise whether it was
// clicked.
bool toolbar_button(std::string_view glyph, std::string_view label, std::string_view tooltip,
                    bool shown, ImU32 colour);

// One tab button of the side panel: a 16 x 16 icon and a 12.5-point label, label width + 38
// wide and 24 high. A disabled button only senses hovering (for the caller's tooltip, which
// should use ImGuiHoveredFlags_AllowWhenDisabled or the response's `hovered`).
WidgetResponse side_tab_button(IconKind kind, std::string_view label, bool selected, bool enabled);

// A 28 x 26 button showing an 18 x 18 icon; the tooltip is attached, also while disabled.
WidgetResponse icon_button(IconKind kind, std::string_view tooltip, bool enabled);

// The toolkit's separator as a vertical line in a horizontal row: allocates `spacing` points
// across and `height` down, and draws the separator colour down its middle.
void vertical_separator(float height, float spacing = 6.0f);

// Sizes and colours of the widgets, apart from the drawing so they can be checked.
namespace widget_metrics {
inline constexpr float toolbar_label_size = 10.5f;
inline constexpr float toolbar_glyph_size = 19.0f;
inline constexpr float toolbar_height = 58.0f;
inline constexpr float toolbar_min_width = 64.0f;
inline constexpr float side_tab_label_size = 12.5f;
inline constexpr float side_tab_height = 24.0f;
inline constexpr float icon_button_width = 28.0f;
inline constexpr float icon_button_height = 26.0f;
}  // namespace widget_metrics

constexpr float toolbar_button_width(float label_width) {
    return label_width + 16.0f > widget_metrics::toolbar_min_width
               ? label_width + 16.0f
               : widget_metrics::toolbar_min_width;
}
constexpr float side_tab_button_width(float label_width) {
    return label_width + 38.0f;  // 8 padding, 16 icon, 5 gap, the label, 9 padding
}

// A background rectangle over a widget's whole allocation.
struct WidgetBackground {
    ImU32 fill = 0;
    std::optional<ImU32> stroke;  // 1 point wide
    float radius = 0.0f;
    bool operator==(const WidgetBackground&) const = default;
};

// Toolbar button: shown while hovered or held.
std::optional<WidgetBackground> toolbar_button_background(ImU32 colour, bool hovered, bool held);
// Side tab: selected (even disabled or hovered) gets the light accent with an accent outline,
// an enabled unselected hovered one a faint accent fill, others none.
std::optional<WidgetBackground> side_tab_background(bool selected, bool enabled, bool hovered);
ImU32 side_tab_text_colour(bool selected, bool enabled);
// Icon button: only when enabled and hovered or held.
std::optional<WidgetBackground> icon_button_background(bool enabled, bool hovered, bool held);

// Where the toolbar button's glyph and label go: each text's top-left corner, so that the glyph
// is centred on (centre x, top + 20) and the label on (centre x, bottom - 14).
struct ToolbarButtonLayout {
    ImVec2 glyph_pos, label_pos;
};
ToolbarButtonLayout toolbar_button_layout(ImVec2 min, ImVec2 max, ImVec2 glyph_size,
                                          ImVec2 label_size);

// Where the side tab's icon box and label go: icon left + 8 .. left + 24, centre y - 8 ..
// centre y + 8; label at left + 29, vertically centred.
struct SideTabLayout {
    ImVec2 icon_min, icon_max, label_pos;
};
SideTabLayout side_tab_layout(ImVec2 min, ImVec2 max, ImVec2 label_size);

// The icon button's 18 x 18 icon box, centred in the allocation.
struct IconBox {
    ImVec2 min, max;
};
IconBox icon_button_box(ImVec2 min, ImVec2 max);

}  // namespace tav
