// The program's look on ImGui's style. ImGui has one colour per widget part where the design
// has a state table (fill, weak fill, frame stroke, foreground stroke, radius, growth):
//   - buttons take the weak fills (#F5F7F9 at rest, #E4EFFA hovered and pressed);
//   - check boxes, sliders and text fields share FrameBg: text fields are the common case,
//     so they get the extreme background #FFFFFF, framed 1 px #D0D7DE;
//   - selectable rows and tree headers take the selection fill #E4EFFA;
//   - the frame stroke is the same #D0D7DE in every state (ImGui has no hovered border), the
//     foreground stroke widths, the frame growth, window and popup shadows, the clip margin,
//     the resize-corner size and the text cursor's width and colour have no ImGui equivalent.
#include "app/style.hpp"

#include <imgui.h>

namespace tav {

namespace {

ImVec4 rgb(unsigned v, unsigned alpha = 255) {
    return ImVec4(static_cast<float>((v >> 16) & 0xFF) / 255.0f,
                  static_cast<float>((v >> 8) & 0xFF) / 255.0f,
                  static_cast<float>(v & 0xFF) / 255.0f, static_cast<float>(alpha) / 255.0f);
}

}  // namespace

void apply_visual_style() {
    ImGuiStyle style;  // the toolkit's own sizes
    ImGui::StyleColorsLight(&style);

    style.WindowRounding = 6.0f;
    style.PopupRounding = 6.0f;
    style.ChildRounding = 6.0f;
    style.WindowBorderSize = 1.0f;
    style.PopupBorderSize = 1.0f;
    style.FrameRounding = 3.0f;
    style.FrameBorderSize = 1.0f;  // button frames on
    style.GrabRounding = 6.0f;     // round slider handles
    style.ItemSpacing = ImVec2(6.0f, 4.0f);
    style.FramePadding = ImVec2(8.0f, 4.0f);
    style.IndentSpacing = 16.0f;

    ImVec4* c = style.Colors;
    const ImVec4 text = rgb(0x1F2328);
    const ImVec4 panel = rgb(0xF4F6F8);
    const ImVec4 window = rgb(0xFFFFFF);
    const ImVec4 border = rgb(0xD0D7DE);
    const ImVec4 accent = rgb(0x1B6EC2);
    const ImVec4 accent_light = rgb(0xE4EFFA);
    const ImVec4 faint = rgb(0xF7F9FB);

    c[ImGuiCol_Text] = text;
    c[ImGuiCol_TextDisabled] = rgb(0x9AA2AB);
    c[ImGuiCol_WindowBg] = window;
    c[ImGuiCol_ChildBg] = rgb(0xFFFFFF, 0);
    c[ImGuiCol_PopupBg] = window;
    c[ImGuiCol_Border] = border;
    c[ImGuiCol_BorderShadow] = rgb(0x000000, 0);
    c[ImGuiCol_FrameBg] = window;
    c[ImGuiCol_FrameBgHovered] = faint;
    c[ImGuiCol_FrameBgActive] = window;
    c[ImGuiCol_TitleBg] = panel;
    c[ImGuiCol_TitleBgActive] = accent_light;  // the topmost window stands out
    c[ImGuiCol_TitleBgCollapsed] = panel;
    c[ImGuiCol_MenuBarBg] = panel;
    c[ImGuiCol_ScrollbarBg] = faint;
    c[ImGuiCol_ScrollbarGrab] = border;
    c[ImGuiCol_ScrollbarGrabHovered] = rgb(0xDCDCDC);
    c[ImGuiCol_ScrollbarGrabActive] = rgb(0xA5A5A5);
    c[ImGuiCol_CheckMark] = rgb(0x3C3C3C);
    c[ImGuiCol_SliderGrab] = rgb(0xA5A5A5);
    c[ImGuiCol_SliderGrabActive] = accent;
    c[ImGuiCol_Button] = rgb(0xF5F7F9);
    c[ImGuiCol_ButtonHovered] = accent_light;
    c[ImGuiCol_ButtonActive] = accent_light;
    c[ImGuiCol_Header] = accent_light;
    c[ImGuiCol_HeaderHovered] = accent_light;
    c[ImGuiCol_HeaderActive] = accent_light;
    c[ImGuiCol_Separator] = border;
    c[ImGuiCol_SeparatorHovered] = accent;
    c[ImGuiCol_SeparatorActive] = accent;
    c[ImGuiCol_ResizeGrip] = rgb(0xD0D7DE, 0);
    c[ImGuiCol_ResizeGripHovered] = border;
    c[ImGuiCol_ResizeGripActive] = accent;
    c[ImGuiCol_Tab] = panel;
    c[ImGuiCol_TabHovered] = accent_light;
    c[ImGuiCol_TabActive] = accent_light;
    c[ImGuiCol_TabUnfocused] = panel;
    c[ImGuiCol_TabUnfocusedActive] = accent_light;
    c[ImGuiCol_PlotLines] = accent;
    c[ImGuiCol_PlotLinesHovered] = accent;
    c[ImGuiCol_PlotHistogram] = accent;
    c[ImGuiCol_PlotHistogramHovered] = accent;
    c[ImGuiCol_TableHeaderBg] = panel;
    c[ImGuiCol_TableBorderStrong] = border;
    c[ImGuiCol_TableBorderLight] = border;
    c[ImGuiCol_TableRowBg] = rgb(0xFFFFFF, 0);
    c[ImGuiCol_TableRowBgAlt] = faint;
    c[ImGuiCol_TextSelectedBg] = accent_light;
    c[ImGuiCol_DragDropTarget] = accent;
    c[ImGuiCol_NavHighlight] = accent;
    c[ImGuiCol_NavWindowingHighlight] = accent;
    c[ImGuiCol_NavWindowingDimBg] = rgb(0x000000, 25);
    c[ImGuiCol_ModalWindowDimBg] = rgb(0x000000, 25);

    ImGui::GetStyle() = style;
    ImGui::GetIO().ConfigInputTextCursorBlink = true;
}

}  // namespace tav
