#pragma once
// Pieces the tool windows' forms share: a grid whose cells stand a given distance apart, its
// label cells, and buttons the UI tests can find.

#include <string_view>

#include <imgui.h>

#include "gui/ui_probe.hpp"

namespace tav::tool_form {

// A grid of `columns` whose cells stand `spacing` apart; end_grid() closes it when this
// returned true.
inline bool begin_grid(const char* id, int columns, ImVec2 spacing, ImGuiTableFlags flags = 0) {
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, {spacing.x * 0.5f, spacing.y * 0.5f});
    const bool open = ImGui::BeginTable(id, columns, flags | ImGuiTableFlags_SizingFixedFit);
    if (!open) ImGui::PopStyleVar();
    return open;
}
inline void end_grid() {
    ImGui::EndTable();
    ImGui::PopStyleVar();
}

// A label cell of a form grid, level with the field beside it; the field's cell comes next.
inline void label(const char* text) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(text);
    ImGui::TableNextColumn();
}

// A button the UI tests find under `key` and `sub`.
inline bool button(const char* text, std::string_view key, std::string_view sub = {}) {
    const bool clicked = ImGui::Button(text);
    ui_probe::item(key, sub);
    return clicked;
}

}  // namespace tav::tool_form
