// The central area: the empty-area hint, the strip and the shown tab, the split layout with
// its splitter and pane headers, and the place of an embedded remote desktop's window.
#include "app/central_panel.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include <imgui_internal.h>

#include "app/ui_helpers.hpp"
#include "app/ui_probe.hpp"
#include "base/text.hpp"
#include "gui/fonts.hpp"

namespace tav {

namespace {

constexpr ImU32 accent = rgb(0x1B6EC2);

void empty_hint() {
    // The same Indonesian text in both languages.
    static constexpr const char* lines[] = {"Klik dua kali sebuah sesi untuk menyambung.",
                                            "SSH dan RDP terbuka sebagai tab di sini."};
    ImFont* font = gui::ui_font(13.0f);
    const float size = font->FontSize;
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    ImGui::Dummy(ImVec2(std::max(avail.x, 1.0f), std::max(avail.y, 1.0f)));
    ui_probe::item("central/hint");
    const float line_height = font->FontSize;
    const float total = line_height * static_cast<float>(std::size(lines));
    float y = min.y + std::max(0.0f, (avail.y - total) * 0.5f);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (const char* line : lines) {
        const float w = font->CalcTextSizeA(size, FLT_MAX, 0.0f, line).x;
        dl->AddText(font, size, ImVec2(min.x + std::max(0.0f, (avail.x - w) * 0.5f), y),
                    rgb(0x6A737D), line);
        y += line_height;
    }
}

bool has_rdp(const Tab& t) {
    return t.rdp != nullptr;
}

// A pane of the split layout: header row, the accent line under the active pane, the tab.
void pane(App& app, std::size_t i, const ImRect& rect, bool dialog_open,
          CentralRequests& requests) {
    Tab& tab = app.tabs[i];
    const bool active = clamped_active(app) == i;
    ImGui::SetCursorScreenPos(rect.Min);
    const std::string child_id = "pane" + std::to_string(tab.id);
    ImGui::BeginChild(child_id.c_str(), rect.GetSize(), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);

    // Header: the title, and at its right end the pane's Close button.
    const ImVec2 header_min = ImGui::GetCursorScreenPos();
    const float row_height = ImGui::GetFrameHeight();
    const float header_right = header_min.x + ImGui::GetContentRegionAvail().x;
    const char* close_label = tr("Close", "Tutup");
    const float close_width =
        ImGui::CalcTextSize(close_label).x + ImGui::GetStyle().FramePadding.x * 2.0f;
    ImFont* title_font = gui::ui_font(11.5f);
    const float title_px = title_font->FontSize;
    // A long title is cut off before the Close button.
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PushClipRect(header_min,
                     ImVec2(header_right - close_width - 4.0f, header_min.y + row_height), true);
    dl->AddText(title_font, title_px,
                ImVec2(header_min.x, header_min.y + (row_height - title_px) * 0.5f),
                active ? rgb(0x1F2328) : rgb(0x6A737D), tab.title.c_str(),
                tab.title.c_str() + tab.title.size());
    dl->PopClipRect();
    const float small_height = ImGui::GetTextLineHeight();
    ImGui::SetCursorScreenPos(
        ImVec2(header_right - close_width, header_min.y + (row_height - small_height) * 0.5f));
    if (ImGui::SmallButton(close_label)) requests.close_pane = i;
    ui_probe::item("pane_close/", std::to_string(tab.id));
    if (ImGui::IsItemHovered()) {
        ImGui::SetTooltip(
            "%s", tr("Close this pane; the other stays", "Tutup panel ini; panel lainnya tetap"));
    }
    const ImRect header(header_min, ImVec2(header_right, header_min.y + row_height));
    if (active) {
        ImGui::GetWindowDrawList()->AddLine(ImVec2(header.Min.x, header.Max.y + 1.0f),
                                            ImVec2(header.Max.x, header.Max.y + 1.0f), accent,
                                            2.0f);
    }
    // 3 points under the header, the accent line's place included.
    ImGui::SetCursorScreenPos(ImVec2(header_min.x, header.Max.y + 3.0f));
    tab_view(tab, !dialog_open && active, requests.reconnect, app.shell.gui);
    ImGui::EndChild();
    ui_probe::item("pane/", std::to_string(tab.id));
}

void split_layout(App& app, std::size_t c, std::size_t partner, const ImRect& free,
                  bool dialog_open, CentralRequests& requests) {
    const float width = free.GetWidth();
    const float left_width = split_left_width(width, app.tabs[c].split_fraction);
    const float x0 = free.Min.x + left_width;
    const ImRect splitter(ImVec2(x0, free.Min.y), ImVec2(x0 + splitter_width, free.Max.y));

    // The splitter; a drag moves the fraction for the next frame.
    ImGui::SetCursorScreenPos(splitter.Min);
    const std::string split_id = "split" + std::to_string(app.tabs[c].id);
    ImGui::InvisibleButton(split_id.c_str(),
                           ImVec2(splitter_width, std::max(splitter.GetHeight(), 1.0f)));
    ui_probe::item("central/splitter");
    const bool hot = ImGui::IsItemHovered() || ImGui::IsItemActive();
    if (hot) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    // The press itself moves nothing, so a pointer that jumps onto the splitter does not.
    if (ImGui::IsItemActive() && !ImGui::IsItemActivated()) {
        app.tabs[c].split_fraction =
            dragged_split_fraction(app.tabs[c].split_fraction, ImGui::GetIO().MouseDelta.x, width);
    }
    ImGui::GetWindowDrawList()->AddRectFilled(
        ImVec2(x0 + 2.0f, free.Min.y), ImVec2(x0 + 4.0f, free.Max.y), hot ? accent : rgb(0xD0D7DE));

    const ImRect left(free.Min, ImVec2(x0, free.Max.y));
    const ImRect right(ImVec2(x0 + splitter_width, free.Min.y), free.Max);

    // A press inside a pane makes its tab the active one.
    const ImGuiIO& io = ImGui::GetIO();
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && ImGui::IsMousePosValid(&io.MousePos) &&
        ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows |
                               ImGuiHoveredFlags_AllowWhenBlockedByActiveItem)) {
        const ImVec2 p = io.MousePos;
        const auto inside = [&](const ImRect& r) {
            return p.x >= r.Min.x && p.x <= r.Max.x && p.y >= r.Min.y && p.y <= r.Max.y;
        };
        if (inside(right)) {
            app.active_tab = partner;
        } else if (inside(left)) {
            app.active_tab = c;
        }
    }

    pane(app, c, left, dialog_open, requests);
    pane(app, partner, right, dialog_open, requests);
}

}  // namespace

std::optional<std::size_t> clamped_active(const App& app) {
    if (app.tabs.empty()) return std::nullopt;
    return std::min(app.active_tab, app.tabs.size() - 1);
}

std::optional<std::size_t> tab_index(const App& app, std::uint64_t id) {
    for (std::size_t i = 0; i < app.tabs.size(); ++i) {
        if (app.tabs[i].id == id) return i;
    }
    return std::nullopt;
}

std::size_t shown_tab_index(const App& app) {
    const auto a = clamped_active(app);
    if (!a) return 0;
    for (std::size_t i = 0; i < app.tabs.size(); ++i) {
        if (app.tabs[i].partner == app.tabs[*a].id) return i;
    }
    return *a;
}

float split_left_width(float width, float fraction) {
    return std::round((width - splitter_width) * fraction);
}

float dragged_split_fraction(float fraction, float dx, float width) {
    return std::clamp(fraction + dx / std::max(width, 1.0f), 0.2f, 0.8f);
}

std::int32_t to_physical(float points, float pixels_per_point) {
    const double v = std::round(static_cast<double>(points) * pixels_per_point);
    if (std::isnan(v)) return 0;
    if (v >= std::numeric_limits<std::int32_t>::max()) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (v <= std::numeric_limits<std::int32_t>::min()) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(v);
}

RdpWindowStep plan_rdp_window(const RdpHost& host, bool covered, const RdpPlacement& area) {
    if (covered) {
        return host.shown ? RdpWindowStep{RdpWindowStep::Kind::Hide, {}} : RdpWindowStep{};
    }
    if (host.shown && host.last_placement == area) return RdpWindowStep{};
    return RdpWindowStep{
        RdpWindowStep::Kind::Place,
        RdpPlacement{area.x, area.y, std::max(area.width, 1), std::max(area.height, 1)}};
}

RdpWindowStep place_rdp_window(RdpHost& host, bool covered, const RdpPlacement& area) {
    const RdpWindowStep step = plan_rdp_window(host, covered, area);
    switch (step.kind) {
        case RdpWindowStep::Kind::Hide:
            hide_rdp_window(host);
            break;
        case RdpWindowStep::Kind::Place:
            show_rdp_window(host, area);
            break;
        case RdpWindowStep::Kind::None:
            break;
    }
    return step;
}

void central_panel(App& app, float pixels_per_point, bool covered, bool dialog_open,
                   CentralRequests& requests) {
    if (app.tabs.empty()) {
        empty_hint();
        return;
    }
    add_space(4.0f);
    tab_bar(app, shown_tab_index(app), requests);
    spaced_separator(6.0f);

    // The free rectangle, and the same in physical pixels for the remote desktop.
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const ImRect free(min, ImVec2(min.x + avail.x, min.y + avail.y));
    const RdpPlacement area{to_physical(free.Min.x, pixels_per_point),
                            to_physical(free.Min.y, pixels_per_point),
                            to_physical(free.GetWidth(), pixels_per_point),
                            to_physical(free.GetHeight(), pixels_per_point)};
    app.pane_size = PaneSize{static_cast<std::uint32_t>(std::max(area.width, 0)),
                             static_cast<std::uint32_t>(std::max(area.height, 0))};

    // A click in the strip may have changed the active tab.
    const std::size_t a = *clamped_active(app);
    const std::size_t c = shown_tab_index(app);
    Tab& active = app.tabs[a];
    if (has_rdp(active)) {
        // The session's window lies above everything drawn here: it also gives way to an open
        // menu or popup and to the update window, which would be drawn under it.
        const bool hidden =
            covered || app.update_window_open || ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId);
        place_rdp_window(*active.rdp, hidden, area);
        // The remote desktop's own window covers the area: nothing else is drawn there.
        ImGui::SetCursorScreenPos(free.Min);
        const ImVec2 size(std::max(free.GetWidth(), 1.0f), std::max(free.GetHeight(), 1.0f));
        const ImGuiID id = ImGui::GetID("rdp_area");
        ImGui::ItemSize(size);
        const ImRect bb(free.Min, ImVec2(free.Min.x + size.x, free.Min.y + size.y));
        if (ImGui::ItemAdd(bb, id)) (void)ImGui::ItemHoverable(bb, id);
        return;
    }
    const Tab& shown = app.tabs[c];
    if (shown.partner) {
        const auto partner = tab_index(app, *shown.partner);
        if (partner && !has_rdp(shown) && !has_rdp(app.tabs[*partner])) {
            split_layout(app, c, *partner, free, dialog_open, requests);
            return;
        }
    }
    tab_view(active, !dialog_open, requests.reconnect, app.shell.gui);
}

}  // namespace tav
