#include "app/ui_helpers.hpp"

#include <algorithm>
#include <chrono>

#include "app/text_draw.hpp"
#include "gui/fonts.hpp"

namespace tav {

namespace {

// Closes the popup with this id and every popup opened over it.
void close_popup(ImGuiID id) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    for (int i = 0; i < g.OpenPopupStack.Size; ++i) {
        if (g.OpenPopupStack[i].PopupId == id) {
            ImGui::ClosePopupToLevel(i, true);
            return;
        }
    }
}

}  // namespace

void sized_text(std::string_view text, float size, ImU32 colour) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return;
    ImFont* font = gui::ui_font(size);
    const float px = font_draw_size(font, size);
    const ImVec2 extent = text_extent(font, px, text);
    const ImVec2 pos = window->DC.CursorPos;
    const ImRect bb(pos, ImVec2(pos.x + extent.x, pos.y + extent.y));
    ImGui::ItemSize(extent);
    if (!ImGui::ItemAdd(bb, 0)) return;
    draw_text(*window->DrawList, font, px, pos, colour, text);
}

float sized_text_width(std::string_view text, float size) {
    ImFont* font = gui::ui_font(size);
    return text_extent(font, font_draw_size(font, size), text).x;
}

void add_space(float points) {
    ImGui::Dummy(ImVec2(0.0f, points));
}

void spaced_separator(float spacing) {
    // Each item already keeps the style's spacing below it; the separator's own spacing is
    // what is left of `spacing`, half above and half below the line.
    const float extra = std::max(0.0f, spacing - ImGui::GetStyle().ItemSpacing.y);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing,
                        ImVec2(ImGui::GetStyle().ItemSpacing.x, extra * 0.5f));
    ImGui::Dummy(ImVec2(0.0f, 0.0f));
    ImGui::Separator();
    ImGui::PopStyleVar();
}

void toggle_popup_on_click(const char* popup_id, bool clicked, bool held) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImGuiID id = ImGui::GetID(popup_id);
    const ImGuiID was_open_key = ImHashStr("was_open", 0, id);
    const bool was_open = window->StateStorage.GetBool(was_open_key, false);
    if (clicked) {
        if (was_open || ImGui::IsPopupOpen(id, ImGuiPopupFlags_None)) {
            close_popup(id);
        } else {
            ImGui::OpenPopup(id);
        }
    }
    // While the button is held the popup may already be closed by the press; the state from
    // before the press decides the release.
    if (!held) window->StateStorage.SetBool(was_open_key, ImGui::IsPopupOpen(id, 0));
}

void close_popup_on_outside_release(const ImRect* keep) {
    if (!ImGui::IsMouseReleased(ImGuiMouseButton_Left)) return;
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    const ImGuiWindow* hovered = g.HoveredWindow;
    if (hovered && hovered->RootWindow && (hovered->RootWindow->Flags & ImGuiWindowFlags_Popup)) {
        return;
    }
    if (keep && keep->Contains(ImGui::GetIO().MousePos)) return;
    ImGui::CloseCurrentPopup();
}

void arc_spinner(const GuiHandle& gui, ImU32 colour) {
    const float size = ImGui::GetFrameHeight();
    const float radius = size * 0.5f;
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(size, size));
    const ImVec2 centre(pos.x + radius, pos.y + radius);
    const float start = static_cast<float>(ImGui::GetTime()) * 6.0f;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->PathArcTo(centre, radius - 2.0f, start, start + 4.2f, 24);
    draw->PathStroke(colour, 0, 2.0f);
    gui.request_repaint_after(std::chrono::milliseconds(33));
}

}  // namespace tav
