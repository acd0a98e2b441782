// The side panel. Until the session tree is built it lists the saved sessions in the store's
// order; a double-click connects.
#include "app/side_panel.hpp"

#include <optional>

#include <imgui.h>

#include "app/app.hpp"

namespace tav {

void side_panel(App& app, const GuiHandle& gui) {
    std::optional<std::size_t> connect;
    for (std::size_t i = 0; i < app.store.sessions.size(); ++i) {
        const std::string label = session_label(app.store.sessions[i]);
        ImGui::PushID(static_cast<int>(i));
        const float x = ImGui::GetCursorPosX();
        // The name is the user's text: shown as text, never parsed as a label.
        ImGui::Selectable("##session", false, ImGuiSelectableFlags_AllowDoubleClick,
                          ImVec2(0, ImGui::GetTextLineHeight()));
        if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
            connect = i;
        }
        ImGui::SameLine(x);
        ImGui::TextUnformatted(label.c_str(), label.c_str() + label.size());
        ImGui::PopID();
    }
    // The tree never opens a tab while it is drawn: the connect follows the list.
    if (connect) {
        connect_session(app, clone_session(app.store.sessions[*connect]), TabPlacement::Append, 0,
                        gui);
    }
}

}  // namespace tav
