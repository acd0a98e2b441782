#include "app/panels.hpp"

#include <algorithm>

#include <imgui_internal.h>

#include "app/app.hpp"
#include "app/central_panel.hpp"
#include "app/side_panel.hpp"
#include "app/status_bar.hpp"
#include "app/toolbar.hpp"
#include "app/update_banner.hpp"

namespace tav {

namespace {

constexpr ImU32 panel_fill = rgb(0xF4F6F8);
constexpr ImU32 border_colour = rgb(0xD0D7DE);

struct PanelFrame {
    ImVec2 padding{0, 0};
    ImU32 fill = 0;  // 0 = no fill
    float border = 0.0f;
    bool scroll = false;
};

constexpr ImGuiWindowFlags panel_flags =
    ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
    ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoFocusOnAppearing |
    ImGuiWindowFlags_NoNav;

// Begins the panel window over the rectangle; always pair with ImGui::End().
void begin_panel(const char* id, ImVec2 min, ImVec2 max, const PanelFrame& frame) {
    ImGui::SetNextWindowPos(min, ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(std::max(max.x - min.x, 1.0f), std::max(max.y - min.y, 1.0f)),
                             ImGuiCond_Always);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, frame.border);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, frame.padding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, frame.fill);
    ImGui::PushStyleColor(ImGuiCol_Border, border_colour);
    ImGuiWindowFlags flags = panel_flags;
    if (!frame.scroll)
        flags |= ImGuiWindowFlags_NoScrollWithMouse;
    else
        flags &= ~ImGuiWindowFlags_NoScrollbar;
    ImGui::Begin(id, nullptr, flags);
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(4);
}

}  // namespace

PanelArea display_area() {
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    return PanelArea{ImVec2(0, 0), ImVec2(std::max(size.x, 0.0f), std::max(size.y, 0.0f))};
}

void accent_stripe_panel(PanelArea& area) {
    const ImVec2 min = area.min;
    const ImVec2 max(area.max.x, std::min(area.min.y + status_metrics::stripe_height, area.max.y));
    area.min.y = max.y;
    begin_panel("###accent_stripe", min, max, PanelFrame{});
    accent_stripe();
    ImGui::End();
}

void toolbar_panel(App& app, PanelArea& area) {
    const ImVec2 min = area.min;
    const ImVec2 max(area.max.x, std::min(area.min.y + 76.0f, area.max.y));
    area.min.y = max.y;
    begin_panel("###toolbar", min, max, PanelFrame{ImVec2(8, 6), panel_fill, 1.0f, false});
    toolbar(app);
    ImGui::End();
}

bool update_banner_shown(const App& app) {
    return !app.update_banner_hidden &&
           !std::holds_alternative<update_state::Idle>(app.update_state);
}

void update_banner_panel(App& app, PanelArea& area, BannerRequests& requests) {
    const float height = std::max(20.0f, ImGui::GetFrameHeight() + 12.0f);
    const ImVec2 min = area.min;
    const ImVec2 max(area.max.x, std::min(area.min.y + height, area.max.y));
    area.min.y = max.y;
    begin_panel("###update_banner", min, max,
                PanelFrame{ImVec2(10, 6), rgb(0xE4EFFA), 1.0f, false});
    std::size_t open_sessions = 0;
    for (const auto& t : app.tabs) open_sessions += t.is_open_session() ? 1 : 0;
    show_update_banner(app.update_state, app.update_banner_hidden, app.changelog, open_sessions,
                       requests);
    ImGui::End();
}

void side_panel_panel(App& app, PanelArea& area) {
    // The width the user dragged to lives in the panel window's own storage, as the toolkit
    // keeps any other widget state.
    const ImGuiID width_key = ImHashStr("side_panel_width");
    float width = side_panel_default_width;
    if (ImGuiWindow* w = ImGui::FindWindowByName("###side_panel")) {
        width = w->StateStorage.GetFloat(width_key, side_panel_default_width);
    }
    width = std::clamp(width, side_panel_min_width, side_panel_max_width);
    width = std::min(width, std::max(area.width(), 1.0f));

    const ImVec2 min = area.min;
    const ImVec2 max(area.min.x + width, area.max.y);
    area.min.x = max.x;
    // Like the toolkit's side panels it does not scroll itself: its contents bring their own
    // scroll areas.
    begin_panel("###side_panel", min, max, PanelFrame{ImVec2(8, 8), panel_fill, 1.0f, false});

    // The drag handle on the right edge, submitted first so that it wins the hover over the
    // content under it. It does not count as content.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 content_start = ImGui::GetCursorScreenPos();
    const ImVec2 content_max = window->DC.CursorMaxPos;
    ImGui::PushClipRect(min, max, false);
    ImGui::SetCursorScreenPos(ImVec2(max.x - 5.0f, min.y));
    ImGui::InvisibleButton("##side_resize", ImVec2(5.0f, std::max(max.y - min.y, 1.0f)));
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    }
    if (ImGui::IsItemActive()) {
        const float dragged = std::clamp(width + ImGui::GetIO().MouseDelta.x, side_panel_min_width,
                                         side_panel_max_width);
        ImGui::GetStateStorage()->SetFloat(width_key, dragged);
    }
    ImGui::PopClipRect();
    ImGui::SetCursorScreenPos(content_start);
    window->DC.CursorMaxPos = content_max;

    side_panel(app, app.shell.gui);
    ImGui::End();
}

void status_bar_panel(App& app, PanelArea& area) {
    const float height = status_bar_height();
    const ImVec2 max = area.max;
    const ImVec2 min(area.min.x, std::max(area.max.y - height, area.min.y));
    area.max.y = min.y;
    begin_panel("###status_bar", min, max,
                PanelFrame{ImVec2(status_metrics::padding_x, status_metrics::padding_y),
                           status_fill_colour(app.status_kind), 0.0f, false});
    // The separator line along the bar's upper edge parts it from the area above.
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PushClipRect(min, max, false);
    dl->AddLine(min, ImVec2(max.x, min.y), ImGui::GetColorU32(ImGuiCol_Separator));
    dl->PopClipRect();
    const std::string path = app.store.path.string();
    status_bar(app.status_text, app.status_kind, path, program_version);
    ImGui::End();
}

void central_area_panel(App& app, PanelArea& area, bool covered, bool dialog_open,
                        CentralRequests& requests) {
    begin_panel("###central", area.min, area.max,
                PanelFrame{ImVec2(8, 8), panel_fill, 0.0f, false});
    central_panel(app, ImGui::GetIO().DisplayFramebufferScale.x, covered, dialog_open, requests);
    ImGui::End();
}

}  // namespace tav
