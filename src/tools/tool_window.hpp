#pragma once
// The frame of every tool window: floating and resizable, with a close cross, titled in the
// current language. Its identity comes from "tool" and the tool's kind, so it keeps its place
// and size between frames and across a change of language. UI thread only.

#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include "gui/palette.hpp"
#include "gui/text_widgets.hpp"
#include "tools/tools_state.hpp"

namespace tav {

// The size a tool window first opens at, in points.
ImVec2 tool_window_size(ToolKind kind);

// The window's name: the title, then the identity ("###tool<kind>").
inline std::string tool_window_name(ToolKind kind, std::string_view title) {
    return fmt::format("{}###tool{}", title, static_cast<int>(kind));
}

// Draws the window with `body` inside; returns false once the close cross was clicked.
template <class Body>
bool tool_window(ToolKind kind, std::string_view title, Body body, ImGuiWindowFlags flags = 0) {
    bool open = true;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_FirstUseEver, {0.5f, 0.5f});
    ImGui::SetNextWindowSize(tool_window_size(kind), ImGuiCond_FirstUseEver);
    const std::string name = tool_window_name(kind, title);
    if (ImGui::Begin(name.c_str(), &open,
                     flags | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
        body();
    }
    ImGui::End();
    return open;
}

// The body of a tool whose window is not built yet: its title and a muted line.
void not_built_body(std::string_view title);

}  // namespace tav
