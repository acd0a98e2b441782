#pragma once
// Headless frames of one tool window driven like a user would: the pointer goes to a named
// widget where the last frame drew it and clicks.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <thread>

#include <imgui.h>
#include <imgui_internal.h>

#include "base/input.hpp"
#include "base/text.hpp"
#include "gui/ui_probe.hpp"
#include "support/headless_imgui.hpp"

namespace tav::test {

// The pointer at `where` for one frame, pressed for the next and released in the one after.
template <class Frame>
void press_at(ImVec2 where, Frame&& frame) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = where;
    frame();
    io.MouseDown[0] = true;
    frame();
    io.MouseDown[0] = false;
    frame();
}

class ToolFrames : public ::testing::Test {
  protected:
    ToolFrames() : ctx_(create_headless_context({1280, 800})) {
        set_language(Language::English);
        map_text_field_keys(ImGui::GetIO());
        ui_probe::set_recorder([this](std::string_view key, ImVec2 min, ImVec2 max) {
            frame_rects_.insert_or_assign(std::string(key), ImRect(min, max));
        });
    }
    ~ToolFrames() override {
        ui_probe::set_recorder({});
        ImGui::DestroyContext(ctx_);
    }

    // What one frame draws.
    virtual void draw() = 0;

    void step() {
        frame_rects_.clear();
        ImGui::NewFrame();
        draw();
        ImGui::Render();
        rects_ = std::move(frame_rects_);
        frame_rects_.clear();
        frame_input() = FrameInput{};
    }
    void steps(int n) {
        for (int i = 0; i < n; ++i) step();
    }
    bool drawn(std::string_view key) const { return rects_.find(key) != rects_.end(); }
    // Pointer to the widget, pressed for one frame, released in the next; then one frame more
    // with the pointer away.
    void click(std::string_view key) {
        auto it = rects_.find(key);
        ASSERT_NE(it, rects_.end()) << "not drawn: " << key;
        press_at(it->second.GetCenter(), [this] { step(); });
        ImGui::GetIO().MousePos = {-FLT_MAX, -FLT_MAX};
        step();  // what the click changed, drawn
    }
    // The close cross of a window's title bar, pressed for one frame and released in the next.
    void click_close(ImGuiWindow* w) {
        const ImRect title = w->TitleBarRect();
        const float h = w->TitleBarHeight();
        const float font = h - ImGui::GetStyle().FramePadding.y * 2.0f;
        press_at(
            {title.Max.x - ImGui::GetStyle().FramePadding.x - font * 0.5f, title.Min.y + h * 0.5f},
            [this] { step(); });
    }
    // Frames, a few milliseconds apart, until the condition holds or the limit passes.
    template <class F>
    bool frames_until(F f, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!f()) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            step();
        }
        step();
        return true;
    }

  private:
    ImGuiContext* ctx_;
    std::map<std::string, ImRect, std::less<>> rects_;
    std::map<std::string, ImRect, std::less<>> frame_rects_;
};

}  // namespace tav::test
