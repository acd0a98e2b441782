#pragma once
// Headless frames of the whole application, for the app tests and the frame benchmark: an
// ImGui context without a renderer, and one frame of the App in it. Header only: its users
// link the app.

#include <imgui.h>

#include "app/app.hpp"
#include "base/input.hpp"
#include "gui/fonts.hpp"

namespace tav::test {

// A new, current ImGui context as the window shell sets it up, without a renderer: the
// program's window size, no imgui.ini, the fonts baked into the atlas.
inline ImGuiContext* create_headless_context() {
    ImGuiContext* ctx = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1180.0f, 760.0f);
    io.DeltaTime = 1.0f / 60.0f;
    gui::init_fonts();
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    return ctx;
}

// One frame: the fonts baked again when a new size was asked for, NewFrame, the App's
// update, Render; the frame's input is cleared afterwards.
inline void headless_frame(App& app) {
    if (gui::fonts_need_rebuild()) gui::rebuild_fonts();
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    app_update(app);
    ImGui::Render();
    frame_input() = FrameInput{};
}

}  // namespace tav::test
