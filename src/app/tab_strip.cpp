// The tab strip: one entry per tab (a split pair shares one), a click selects, the close mark
// or a middle click closes (both tabs of a pair), a right click on an SSH tab opens its
// context menu; the "➕" menu after the last entry opens the editor on a new session.
#include <algorithm>
#include <cfloat>
#include <string>
#include <vector>

#include <imgui_internal.h>

#include "app/central_panel.hpp"
#include "app/new_session.hpp"
#include "app/ui_helpers.hpp"
#include "app/ui_probe.hpp"
#include "base/text.hpp"
#include "gui/fonts.hpp"

namespace tav {

namespace {

constexpr float entry_height = 26.0f;
constexpr float entry_extra_width = 53.0f;  // 24 mark, 7 gap, 18 close button, 4 margin
constexpr float close_size = 18.0f;
constexpr float label_size = 13.0f;

ImU32 status_colour(const TabStatus& s) {
    switch (s.kind) {
        case TabStatus::Kind::Connecting:
            return rgb(0xD97206);
        case TabStatus::Kind::Connected:
            return rgb(0x1A8F53);
        case TabStatus::Kind::Closed:
            break;
    }
    return rgb(0x9AA2AB);
}

const Tab* find_tab(const App& app, std::uint64_t id) {
    const auto i = tab_index(app, id);
    return i ? &app.tabs[*i] : nullptr;
}

// Whether tab `j` is the right tab of some pair.
bool is_right_tab(const App& app, std::size_t j) {
    return std::any_of(app.tabs.begin(), app.tabs.end(), [&](const Tab& t) {
        return t.partner == app.tabs[j].id && find_tab(app, *t.partner) != nullptr;
    });
}

bool is_left_tab(const App& app, const Tab& t) {
    return t.partner && find_tab(app, *t.partner) != nullptr;
}

bool is_plain_ssh(const Tab& t) {
    return t.session.protocol == SessionProtocol::Ssh && t.rdp == nullptr;
}

// Puts the next item of `width` on the current line when it still fits, else on the next.
void wrap_before(bool first, float width, float spacing) {
    if (first) return;
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    if (ImGui::GetItemRectMax().x + spacing + width <= right) ImGui::SameLine(0.0f, spacing);
}

// A selectable row whose text is drawn as it is (a title may hold "##").
bool text_selectable(const std::string& text, std::uint64_t id) {
    ImGui::PushID(static_cast<int>(id & 0x7FFFFFFF));
    ImGui::PushID(static_cast<int>(id >> 31));
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const ImVec2 size = ImGui::CalcTextSize(text.c_str(), text.c_str() + text.size());
    const bool clicked = ImGui::Selectable("##candidate", false, 0, ImVec2(size.x, 0.0f));
    ImGui::GetWindowDrawList()->AddText(pos, ImGui::GetColorU32(ImGuiCol_Text), text.c_str(),
                                        text.c_str() + text.size());
    ImGui::PopID();
    ImGui::PopID();
    return clicked;
}

void new_session_menu(App& app) {
    const bool clicked = ImGui::Button("➕##new_session");
    const bool held = ImGui::IsItemActive();
    const ImRect button(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    ui_probe::item("strip/new");
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("New session", "Sesi baru"));
    toggle_popup_on_click("new_session_menu", clicked, held);
    if (ImGui::BeginPopup("new_session_menu")) {
        const char* ssh = tr("New SSH session", "Sesi SSH baru");
        const char* rdp = tr("New RDP session", "Sesi RDP baru");
        const ImVec2 size(std::max(ImGui::CalcTextSize(ssh).x, ImGui::CalcTextSize(rdp).x) +
                              ImGui::GetStyle().FramePadding.x * 2.0f,
                          0.0f);
        std::optional<SessionProtocol> pick;
        if (ImGui::Button(ssh, size)) pick = SessionProtocol::Ssh;
        ui_probe::item("strip/new_ssh");
        if (ImGui::Button(rdp, size)) {
            pick = SessionProtocol::Rdp;
        }
        ui_probe::item("strip/new_rdp");
        if (pick) {
            // An editor that was open is replaced, its changes unsaved.
            app.editor = new_session_editor(*pick);
            ImGui::CloseCurrentPopup();
        }
        close_popup_on_outside_release(&button);
        ImGui::EndPopup();
    }
}

// Paints one entry of the strip.
void paint_entry(const ImRect& bb, const ImRect& close_bb, const std::string& label,
                 const TabStatus& status, bool shown, bool hovered, bool close_hovered) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (shown) {
        dl->AddRectFilled(bb.Min, bb.Max, rgb(0xE4EFFA), 5.0f);
        dl->AddRect(bb.Min, bb.Max, rgb(0x1B6EC2, 130), 5.0f, 0, 1.0f);
    } else if (hovered || close_hovered) {
        dl->AddRectFilled(bb.Min, bb.Max, rgb(0x1B6EC2, 14), 5.0f);
        dl->AddRect(bb.Min, bb.Max, rgb(0xD0D7DE), 5.0f, 0, 1.0f);
    } else {
        dl->AddRectFilled(bb.Min, bb.Max, rgb(0xF4F6F8), 5.0f);
        dl->AddRect(bb.Min, bb.Max, rgb(0xD0D7DE), 5.0f, 0, 1.0f);
    }
    const float mid = (bb.Min.y + bb.Max.y) * 0.5f;
    const ImVec2 mark(bb.Min.x + 13.0f, mid);
    if (status.is_connected()) {
        dl->AddCircleFilled(mark, 3.5f, status_colour(status));
    } else {
        dl->AddCircle(mark, 3.0f, status_colour(status), 0, 1.5f);
    }
    ImFont* font = gui::ui_font(label_size);
    const float px = font->FontSize;
    dl->AddText(font, px, ImVec2(bb.Min.x + 24.0f, mid - px * 0.5f),
                shown ? rgb(0x1F2328) : rgb(0x6A737D), label.c_str(), label.c_str() + label.size());
    const ImVec2 c = close_bb.GetCenter();
    ImU32 mark_colour = rgb(0x6A737D);
    if (close_hovered) {
        dl->AddCircleFilled(c, 8.0f, rgb(0xC03B2B, 40));
        mark_colour = rgb(0xC03B2B);
    }
    dl->AddLine(ImVec2(c.x - 3.5f, c.y - 3.5f), ImVec2(c.x + 3.5f, c.y + 3.5f), mark_colour, 1.6f);
    dl->AddLine(ImVec2(c.x - 3.5f, c.y + 3.5f), ImVec2(c.x + 3.5f, c.y - 3.5f), mark_colour, 1.6f);
}

}  // namespace

void tab_context_menu(App& app, std::size_t index, CentralRequests& requests) {
    const Tab& tab = app.tabs[index];
    if (tab.partner) {
        // Also offered when the partner is gone, so the tab can be made plain again.
        if (ImGui::Button(tr("Unsplit", "Akhiri split"))) {
            requests.pane_action = pane_action::Unsplit{tab.id};
            ImGui::CloseCurrentPopup();
        }
        ui_probe::item("ctx/unsplit");
        if (ImGui::IsItemHovered()) {
            ImGui::SetTooltip("%s", tr("The right pane becomes a tab of its own",
                                       "Panel kanan menjadi tab sendiri"));
        }
        return;
    }
    if (ImGui::Button(tr("Split: open this session again on the right",
                         "Split: buka sesi ini lagi di kanan"))) {
        requests.pane_action = pane_action::SplitNew{clone_session(tab.session), tab.id};
        ImGui::CloseCurrentPopup();
    }
    ui_probe::item("ctx/split_new");
    std::vector<std::size_t> candidates;
    for (std::size_t j = 0; j < app.tabs.size(); ++j) {
        const Tab& t = app.tabs[j];
        if (j == index || is_left_tab(app, t) || is_right_tab(app, j) || !is_plain_ssh(t)) {
            continue;
        }
        candidates.push_back(j);
    }
    if (ImGui::BeginMenu(tr("Split with", "Split dengan"), !candidates.empty())) {
        for (std::size_t j : candidates) {
            if (text_selectable(app.tabs[j].title, app.tabs[j].id)) {
                requests.pane_action = pane_action::SplitWith{tab.id, app.tabs[j].id};
                ImGui::CloseCurrentPopup();
            }
            ui_probe::item("ctx/with/", std::to_string(app.tabs[j].id));
        }
        ImGui::EndMenu();
    }
    ui_probe::item("ctx/split_with");
}

void tab_bar(App& app, std::size_t shown, CentralRequests& requests) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return;
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    ImFont* font = gui::ui_font(label_size);
    bool first = true;
    for (std::size_t i = 0; i < app.tabs.size(); ++i) {
        if (is_right_tab(app, i)) continue;
        const Tab& tab = app.tabs[i];
        std::string label = tab.title;
        if (tab.partner) {
            if (const Tab* p = find_tab(app, *tab.partner)) label += " | " + p->title;
        }
        const float label_width = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, label.c_str(),
                                                      label.c_str() + label.size())
                                      .x;
        const ImVec2 size(label_width + entry_extra_width, entry_height);
        wrap_before(first, size.x, spacing);
        first = false;

        const std::string entry_key = "tab" + std::to_string(tab.id);
        ImGui::PushID(entry_key.c_str());
        const ImGuiID entry_id = window->GetID("entry");
        const ImGuiID close_id = window->GetID("close");
        const ImVec2 pos = window->DC.CursorPos;
        const ImRect bb(pos, ImVec2(pos.x + size.x, pos.y + size.y));
        const ImVec2 close_centre(bb.Max.x - 13.0f, (bb.Min.y + bb.Max.y) * 0.5f);
        const ImRect close_bb(
            ImVec2(close_centre.x - close_size * 0.5f, close_centre.y - close_size * 0.5f),
            ImVec2(close_centre.x + close_size * 0.5f, close_centre.y + close_size * 0.5f));
        ImGui::ItemSize(size);

        // The close button goes first so that it wins the hover over the entry under it.
        bool close_hovered = false, close_held = false, close_clicked = false;
        if (ImGui::ItemAdd(close_bb, close_id)) {
            close_clicked = ImGui::ButtonBehavior(close_bb, close_id, &close_hovered, &close_held);
            ui_probe::item("tab_close/", std::to_string(tab.id));
        }
        if (close_hovered) {
            ImGui::SetTooltip("%s", tr("Close tab (or middle-click the tab)",
                                       "Tutup tab (atau klik tengah pada tab)"));
        }
        bool hovered = false, held = false, clicked = false;
        const bool visible = ImGui::ItemAdd(bb, entry_id);
        if (visible) {
            clicked = ImGui::ButtonBehavior(bb, entry_id, &hovered, &held);
            ui_probe::item("tab/", std::to_string(tab.id));
        }
        const ImGuiIO& io = ImGui::GetIO();
        const bool middle = (hovered || close_hovered) &&
                            ImGui::IsMouseReleased(ImGuiMouseButton_Middle) &&
                            bb.Contains(io.MouseClickedPos[ImGuiMouseButton_Middle]);
        const bool secondary =
            (hovered || close_hovered) && ImGui::IsMouseReleased(ImGuiMouseButton_Right);
        if (visible)
            paint_entry(bb, close_bb, label, tab.status, i == shown, hovered, close_hovered);

        if (close_clicked || middle) {
            app.pending_close = PendingClose{i, true};
        } else if (clicked) {
            app.active_tab = i;
        }
        if (secondary && is_plain_ssh(tab)) ImGui::OpenPopup("context");
        if (ImGui::BeginPopup("context")) {
            tab_context_menu(app, i, requests);
            close_popup_on_outside_release();
            ImGui::EndPopup();
        }
        ImGui::PopID();
    }
    ImGui::PushID("strip");
    // The menu button wraps like an entry.
    const float plus_width = ImGui::CalcTextSize("➕").x + ImGui::GetStyle().FramePadding.x * 2.0f;
    wrap_before(first, plus_width, 2.0f);
    new_session_menu(app);
    ImGui::PopID();
}

}  // namespace tav
