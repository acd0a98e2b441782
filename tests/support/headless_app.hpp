#pragma once
// Headless frames of the whole application, for the app tests and the frame benchmark: an
// ImGui context without a renderer at the program's window size, and one frame of the App in
// it. Header only: its users link the app.

#include <imgui.h>

#include "app/app.hpp"
#include "base/input.hpp"
#include "gui/fonts.hpp"
#include "support/headless_imgui.hpp"

namespace tav::test {

// A headless context at the size of the program's window (1180 x 760).
inline ImGuiContext* create_headless_app_context() {
    return create_headless_context(ImVec2(1180.0f, 760.0f));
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
