#pragma once
// The tools the side panel lists, in three groups, with their titles and descriptions in both
// languages. UI thread only.

#include <cstdint>
#include <span>

#include <imgui.h>

#include "tools/tools_state.hpp"

namespace tav {

// A tool's title (also its window's title) and the tooltip of its row, in the current language.
const char* tool_title(ToolKind kind);
const char* tool_description(ToolKind kind);

// A group of the list: its title in the current language, its tools in list order and the
// colour of its rows' markers.
struct ToolGroupView {
    const char* title;
    std::span<const ToolKind> tools;
    ImU32 marker;
};
std::span<const ToolGroupView> tool_groups_en();
std::span<const ToolGroupView> tool_groups_id();
std::span<const ToolGroupView> tool_groups();

// Draws the list into the current window; a clicked row writes its ToolKind into `picked`.
void show_tools_list(std::uint8_t& picked);

namespace tools_list_metrics {
inline constexpr float group_gap = 6.0f;
inline constexpr float heading_height = 22.0f;
inline constexpr float heading_text = 12.0f;
inline constexpr float heading_gap = 2.0f;
inline constexpr float row_height = 24.0f;
inline constexpr float row_text = 12.5f;
inline constexpr float marker_size = 10.0f;
inline constexpr float marker_centre = 13.0f;
inline constexpr float title_left = 26.0f;
}  // namespace tools_list_metrics

}  // namespace tav
