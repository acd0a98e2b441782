#include "gui/text_widgets.hpp"

#include <algorithm>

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

void wrapped_text(ImU32 colour, std::string_view text, float size) {
    ImGui::PushTextWrapPos(0.0f);
    coloured_text(colour, text, size);
    ImGui::PopTextWrapPos();
}

void item_tooltip(std::string_view text, ImGuiHoveredFlags flags) {
    if (text.empty() || !ImGui::IsItemHovered(flags)) return;
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::EndTooltip();
}

}  // namespace tav
