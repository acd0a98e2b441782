#pragma once
// An ImGui context for headless frames: no window, no renderer. Header only: its users link
// the gui library.

#include <imgui.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "gui/fonts.hpp"

namespace tav::test {

// A new, current context with the given display size, no imgui.ini, a 60 Hz frame time and
// the program's fonts baked into the atlas.
inline ImGuiContext* create_headless_context(ImVec2 display_size) {
    ImGuiContext* ctx = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = display_size;
    io.DeltaTime = 1.0f / 60.0f;
    gui::init_fonts();
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    return ctx;
}

// ImGui's keys of the text fields (moving, deleting, Enter, Escape, Ctrl+A) mapped to the GLFW
// key codes the tests press, as the GLFW backend maps them.
inline void map_text_field_keys(ImGuiIO& io) {
    const int keys[][2] = {
        {ImGuiKey_Tab, GLFW_KEY_TAB},
        {ImGuiKey_LeftArrow, GLFW_KEY_LEFT},
        {ImGuiKey_RightArrow, GLFW_KEY_RIGHT},
        {ImGuiKey_Home, GLFW_KEY_HOME},
        {ImGuiKey_End, GLFW_KEY_END},
        {ImGuiKey_Delete, GLFW_KEY_DELETE},
        {ImGuiKey_Backspace, GLFW_KEY_BACKSPACE},
        {ImGuiKey_Enter, GLFW_KEY_ENTER},
        {ImGuiKey_Escape, GLFW_KEY_ESCAPE},
        {ImGuiKey_KeyPadEnter, GLFW_KEY_KP_ENTER},
        {ImGuiKey_A, GLFW_KEY_A},
    };
    for (const auto& k : keys) io.KeyMap[k[0]] = k[1];
}

}  // namespace tav::test
