// The tab strip: one entry per tab (a split pair shares one), a click selects, the close
// mark or a middle click closes (both tabs of a pair).
#include <algorithm>
#include <string>
#include <vector>

#include <imgui.h>

#include "app/central_panel.hpp"

namespace tav {

namespace {

ImU32 status_colour(const TabStatus& s) {
    switch (s.kind) {
        case TabStatus::Kind::Connecting:
            return IM_COL32(0xD9, 0x72, 0x06, 0xFF);
        case TabStatus::Kind::Connected:
            return IM_COL32(0x1A, 0x8F, 0x53, 0xFF);
        case TabStatus::Kind::Closed:
            break;
    }
    return IM_COL32(0x9A, 0xA2, 0xAB, 0xFF);
}

const Tab* find_tab(const App& app, std::uint64_t id) {
    for (const auto& t : app.tabs) {
        if (t.id == id) return &t;
    }
    return nullptr;
}

}  // namespace

void tab_bar(App& app, std::size_t shown, CentralRequests&) {
    // Right tabs of pairs have no entry of their own.
    std::vector<std::uint64_t> right_ids;
    for (const auto& t : app.tabs) {
        if (t.partner && find_tab(app, *t.partner)) right_ids.push_back(*t.partner);
    }
    bool first = true;
    for (std::size_t i = 0; i < app.tabs.size(); ++i) {
        const Tab& tab = app.tabs[i];
        if (std::find(right_ids.begin(), right_ids.end(), tab.id) != right_ids.end()) continue;

        std::string label = tab.title;
        if (tab.partner) {
            if (const Tab* p = find_tab(app, *tab.partner)) label += " | " + p->title;
        }

        if (!first) ImGui::SameLine();
        first = false;
        const std::string entry_id = "tab" + std::to_string(tab.id);
        ImGui::PushID(entry_id.c_str());
        ImGui::BeginGroup();
        const ImVec2 text = ImGui::CalcTextSize(label.c_str(), label.c_str() + label.size());
        const ImVec2 pos = ImGui::GetCursorScreenPos();
        const bool clicked = ImGui::Selectable("##tab", i == shown, 0, ImVec2(text.x + 24, 0));
        const bool middle =
            ImGui::IsItemHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Middle);
        ImDrawList* draw = ImGui::GetWindowDrawList();
        const float mid = pos.y + ImGui::GetTextLineHeight() * 0.5f;
        if (tab.status.is_connected()) {
            draw->AddCircleFilled(ImVec2(pos.x + 8, mid), 3.5f, status_colour(tab.status));
        } else {
            draw->AddCircle(ImVec2(pos.x + 8, mid), 3.0f, status_colour(tab.status), 0, 1.5f);
        }
        draw->AddText(
            ImVec2(pos.x + 20, pos.y),
            i == shown ? IM_COL32(0x1F, 0x23, 0x28, 0xFF) : IM_COL32(0x6A, 0x73, 0x7D, 0xFF),
            label.c_str(), label.c_str() + label.size());
        ImGui::SameLine(0, 2);
        const bool close = ImGui::SmallButton("x");
        ImGui::EndGroup();
        ImGui::PopID();

        if (close || middle) {
            app.pending_close = PendingClose{i, true};
        } else if (clicked) {
            app.active_tab = i;
        }
    }
}

}  // namespace tav
