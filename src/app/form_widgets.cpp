#include "app/form_widgets.hpp"

#include <algorithm>
#include <cfloat>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "base/input.hpp"
#include "gui/fonts.hpp"

namespace tav {

void vspace(float points) {
    ImGui::Dummy(ImVec2(0.0f, std::max(0.0f, points - ImGui::GetStyle().ItemSpacing.y)));
}

void coloured_text(ImU32 colour, std::string_view text, float size) {
    if (size > 0.0f) ImGui::PushFont(gui::ui_font(size));
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
    if (size > 0.0f) ImGui::PopFont();
}

void item_tooltip(std::string_view text, ImGuiHoveredFlags flags) {
    if (text.empty() || !ImGui::IsItemHovered(flags)) return;
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::EndTooltip();
}

bool text_entry(std::string_view text, bool enabled) {
    const ImVec2 start = ImGui::GetCursorPos();
    const ImVec2 size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::Selectable("##entry", false, ImGuiSelectableFlags_SpanAvailWidth,
                                           ImVec2(size.x, 0.0f));
    const ImVec2 end = ImGui::GetCursorPos();
    ImGui::SetCursorPos(start);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::SetCursorPos(end);
    ImGui::EndDisabled();
    return clicked && enabled;
}

void begin_limited_list(const char* id, std::size_t rows, float width, float max_height) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float content = static_cast<float>(rows) * ImGui::GetTextLineHeightWithSpacing();
    const float height = std::clamp(content, ImGui::GetTextLineHeight(), max_height);
    const float bar = content > max_height ? style.ScrollbarSize : 0.0f;
    ImGui::BeginChild(id, ImVec2(width + bar + style.ItemSpacing.x, height), false);
}

void end_limited_list() {
    ImGui::EndChild();
}

bool enter_pressed() {
    for (const auto& e : frame_input().events) {
        if (e.kind != InputKind::KeyPress) continue;
        if (e.key == GLFW_KEY_ENTER || e.key == GLFW_KEY_KP_ENTER) return true;
    }
    return false;
}

bool focused_field(const char* id, std::string& text, float width, const char* hint,
                   ImGuiInputTextFlags flags) {
    const ImGuiID field = ImGui::GetID(id);
    const bool had_focus = ImGui::GetActiveID() == field;
    // Asking while the field already has it would reset its cursor and selection every frame.
    if (!had_focus && !ImGui::IsAnyMouseDown()) ImGui::SetKeyboardFocusHere();
    ImGui::SetNextItemWidth(width);
    ImGui::InputTextWithHint(id, hint, &text, flags);
    return enter_pressed() && (had_focus || ImGui::IsItemActive());
}

bool begin_floating_window(const char* name, bool* open, float min_width) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    if (min_width > 0.0f) {
        ImGui::SetNextWindowSizeConstraints(ImVec2(min_width, 0.0f), ImVec2(FLT_MAX, FLT_MAX));
    }
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
                                       ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize |
                                       ImGuiWindowFlags_NoSavedSettings;
    return ImGui::Begin(name, open, flags);
}

}  // namespace tav
