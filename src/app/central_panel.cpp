// The central area. Until split panes are built it shows the active tab alone.
#include "app/central_panel.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <imgui.h>

namespace tav {

namespace {

std::int32_t to_pixels(float v) {
    if (std::isnan(v)) return 0;
    const double r = std::round(static_cast<double>(v));
    if (r >= std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (r <= std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(r);
}

void empty_hint() {
    const char* hint =
        "Klik dua kali sebuah sesi untuk menyambung.\nSSH dan RDP terbuka sebagai tab di sini.";
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const ImVec2 size = ImGui::CalcTextSize(hint);
    const ImVec2 start = ImGui::GetCursorPos();
    ImGui::SetCursorPos(ImVec2(start.x + std::max(0.0f, (avail.x - size.x) * 0.5f),
                               start.y + std::max(0.0f, (avail.y - size.y) * 0.5f)));
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(0x6A, 0x73, 0x7D, 0xFF));
    ImGui::TextUnformatted(hint);
    ImGui::PopStyleColor();
}

}  // namespace

std::size_t shown_tab_index(const App& app) {
    if (app.tabs.empty()) return 0;
    const std::size_t a = std::min(app.active_tab, app.tabs.size() - 1);
    for (std::size_t i = 0; i < app.tabs.size(); ++i) {
        if (app.tabs[i].partner == app.tabs[a].id) return i;
    }
    return a;
}

void central_panel(App& app, float pixels_per_point, bool, bool dialog_open,
                   CentralRequests& requests) {
    if (app.tabs.empty()) {
        empty_hint();
        return;
    }
    ImGui::Dummy(ImVec2(0, 4));
    tab_bar(app, shown_tab_index(app), requests);
    ImGui::Separator();

    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const std::int32_t w = to_pixels(avail.x * pixels_per_point);
    const std::int32_t h = to_pixels(avail.y * pixels_per_point);
    app.pane_size = PaneSize{static_cast<std::uint32_t>(std::max(w, 0)),
                             static_cast<std::uint32_t>(std::max(h, 0))};
    (void)min;

    // A click in the strip may have changed the active tab.
    if (app.tabs.empty()) return;
    const std::size_t a = std::min(app.active_tab, app.tabs.size() - 1);
    Tab& tab = app.tabs[a];
    if (tab.rdp) {
        // The remote desktop's own window covers this area.
        ImGui::InvisibleButton("##rdp_area",
                               ImVec2(std::max(avail.x, 1.0f), std::max(avail.y, 1.0f)));
        return;
    }
    tab_view(tab, !dialog_open, requests.reconnect, app.shell.gui);
}

}  // namespace tav
