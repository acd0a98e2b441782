#pragma once
// The two thin bands that frame the window: the three-coloured accent stripe at the very top and
// the status bar at the bottom (the status line in the colours of its kind, and on the right
// the session file's path and the program's version). Neither keeps state; UI thread only.

#include <array>
#include <cstdint>
#include <string_view>

#include <imgui.h>

#include "app/icons.hpp"

namespace tav {

// The kind of the status line: plain grey, success green or error red.
enum class StatusKind : std::uint8_t { Plain = 0, Success = 1, Error = 2 };

constexpr ImU32 status_text_colour(StatusKind kind) {
    switch (kind) {
        case StatusKind::Success:
            return rgb(0x1A8F53);
        case StatusKind::Error:
            return rgb(0xC03B2B);
        case StatusKind::Plain:
            break;
    }
    return rgb(0x6A737D);
}

// The status bar panel's fill.
constexpr ImU32 status_fill_colour(StatusKind kind) {
    switch (kind) {
        case StatusKind::Success:
            return rgb(0xE3F5EA);
        case StatusKind::Error:
            return rgb(0xFDF1E1);
        case StatusKind::Plain:
            break;
    }
    return rgb(0xF4F6F8);
}

namespace status_metrics {
inline constexpr float min_height = 20.0f;  // the bar, margins included
inline constexpr float padding_x = 8.0f;    // the panel's inner margin, left and right
inline constexpr float padding_y = 4.0f;    // top and bottom
inline constexpr float text_size = 11.5f;   // the status line
inline constexpr float info_size = 11.0f;   // the path and the version
inline constexpr float separator_spacing = 6.0f;
inline constexpr float stripe_height = 3.0f;  // the accent stripe's panel
}  // namespace status_metrics

// Draws the status bar's row into the current window (the bottom panel, whose inner margin and
// fill the frame sets): the status text at the left in its kind's colour, cut with "…" where
// it would reach the path; at the right edge
// "v<version>", a separator, and the path of "sessions.json" as displayed (the full path, or
// the bare name when there is no configuration folder), both grey. The row is at least 12
// points high (20 with the margins) and its items are centred vertically in it; in a panel of
// fixed height the row fills the panel's content height.
void status_bar(std::string_view status_text, StatusKind kind, std::string_view sessions_path,
                std::string_view version);

// The status bar panel's height with its margins: at least 20, more when the texts are taller.
float status_bar_height();

// Positions of the status bar's items for a row starting at `origin`, `width` across and at
// least `available_height` high: the texts' top-left corners, the separator's line x, the
// row's height and how wide the status text may be drawn (up to one item spacing before the
// path).
struct StatusBarLayout {
    float row_height = 0.0f;
    ImVec2 text_pos;
    float text_max_width = 0.0f;
    ImVec2 path_pos;
    float separator_x = 0.0f;  // the middle of the separator's 6 points
    ImVec2 version_pos;
};
StatusBarLayout status_bar_layout(ImVec2 origin, float width, ImVec2 text_size, ImVec2 path_size,
                                  ImVec2 version_size, float item_spacing,
                                  float available_height = 0.0f);

// The stripe's colours, left to right: blue, green, orange.
inline constexpr std::array<ImU32, 3> accent_stripe_colours = {rgb(0x1B6EC2), rgb(0x1A8F53),
                                                               rgb(0xD97206)};
struct StripeBand {
    float left = 0.0f, right = 0.0f;
    ImU32 colour = 0;
};
// Three equal thirds of left..right, however narrow.
std::array<StripeBand, 3> accent_stripe_bands(float left, float right);

// Paints the stripe over the whole rectangle of the current window (the 3-point top panel,
// which has no margin), ignoring its padding.
void accent_stripe();
void paint_accent_stripe(ImDrawList& painter, ImVec2 min, ImVec2 max);

}  // namespace tav
