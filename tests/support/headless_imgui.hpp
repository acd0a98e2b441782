#pragma once
// An ImGui context for headless frames: no window, no renderer. Header only: its users link
// the gui library.

#include <imgui.h>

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

}  // namespace tav::test
