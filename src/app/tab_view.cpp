// The content of one tab by its connection state: a spinner while connecting, the terminal
// once connected, the reason and "Reconnect" once closed (an SSH tab keeps its last screen).
#include <chrono>

#include <imgui.h>

#include "app/central_panel.hpp"
#include "app/ui_helpers.hpp"
#include "app/ui_probe.hpp"
#include "base/text.hpp"

namespace tav {

namespace {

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
    const std::string& text = tab.status.text;
    switch (tab.status.kind) {
        case TabStatus::Kind::Connecting:
            add_space(20.0f);
            arc_spinner(gui, ImGui::GetColorU32(ImGuiCol_Text));
            ImGui::SameLine();
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
            break;
        case TabStatus::Kind::Connected:
            terminal_with_input(tab, focus);
            break;
        case TabStatus::Kind::Closed:
            add_space(12.0f);
            ImGui::PushStyleColor(ImGuiCol_Text, rgb(0xC03B2B));
            ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
            ImGui::PopStyleColor();
            add_space(8.0f);
            if (ImGui::Button(tr("Reconnect", "Sambungkan ulang"))) {
                reconnect = PendingReconnect{tab.id, clone_session(tab.session)};
            }
            ui_probe::item("reconnect/", std::to_string(tab.id));
            if (tab.session.protocol == SessionProtocol::Ssh) {
                // The last screen stays visible, without keyboard input.
                add_space(12.0f);
                spaced_separator(6.0f);
                (void)terminal_view(tab.terminal, false);
            }
            break;
    }
}

}  // namespace tav
