// The content of one tab by its connection state.
#include <cmath>

#include <imgui.h>

#include "app/central_panel.hpp"
#include "base/text.hpp"

namespace tav {

namespace {

void spinner(const GuiHandle& gui) {
    const float radius = ImGui::GetTextLineHeight() * 0.5f;
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(radius * 2, radius * 2));
    const ImVec2 centre(pos.x + radius, pos.y + radius);
    const float start = static_cast<float>(ImGui::GetTime()) * 6.0f;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->PathArcTo(centre, radius - 1.5f, start, start + 4.2f, 24);
    draw->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, 2.0f);
    // A spinner moves: ask for the next frame.
    gui.request_repaint_after(std::chrono::milliseconds(33));
}

// Runs the terminal view; with a link, typed bytes go out before a changed size.
void terminal_with_input(Tab& tab, bool focus) {
    TerminalInput input = terminal_view(tab.terminal, focus);
    if (!input.bytes.empty() && tab.link) {
        tab.link->commands.send(ssh_cmd::Input{std::move(input.bytes)});
    }
    const GridSize grid{input.cols, input.rows};
    if (input.grid_valid && grid != tab.last_grid) {
        tab.last_grid = grid;
        if (tab.link) tab.link->commands.send(ssh_cmd::Resize{grid.cols, grid.rows});
    }
}

}  // namespace

void tab_view(Tab& tab, bool focus, std::optional<PendingReconnect>& reconnect,
              const GuiHandle& gui) {
    switch (tab.status.kind) {
        case TabStatus::Kind::Connecting:
            ImGui::Dummy(ImVec2(0, 20));
            spinner(gui);
            ImGui::SameLine();
            ImGui::TextUnformatted(tab.status.text.c_str(),
                                   tab.status.text.c_str() + tab.status.text.size());
            break;
        case TabStatus::Kind::Connected:
            terminal_with_input(tab, focus);
            break;
        case TabStatus::Kind::Closed:
            ImGui::Dummy(ImVec2(0, 12));
            ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(0xC0, 0x3B, 0x2B, 0xFF));
            ImGui::TextUnformatted(tab.status.text.c_str(),
                                   tab.status.text.c_str() + tab.status.text.size());
            ImGui::PopStyleColor();
            ImGui::Dummy(ImVec2(0, 8));
            if (ImGui::Button(tr("Reconnect", "Sambungkan ulang"))) {
                reconnect = PendingReconnect{tab.id, clone_session(tab.session)};
            }
            if (tab.session.protocol == SessionProtocol::Ssh) {
                ImGui::Dummy(ImVec2(0, 12));
                ImGui::Separator();
                (void)terminal_view(tab.terminal, false);
            }
            break;
    }
}

}  // namespace tav
