#pragma once
// Headless ImGui frames that draw one terminal view with injected keys and mouse: no window,
// no renderer; the font atlas is built once.

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "base/input.hpp"
#include "gui/fonts.hpp"
#include "gui/keyboard.hpp"
#include "support/headless_imgui.hpp"
#include "terminal/terminal.hpp"

namespace tav::test {

inline void feed(TerminalState& t, std::string_view s) {
    feed_output(t, {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
}

inline std::string bytes_text(const std::vector<std::uint8_t>& b) {
    return {b.begin(), b.end()};
}

class Headless {
  public:
    // One ImGui context for the whole test program (the font atlas is baked once); every
    // Headless draws into a window of its own, so no widget state carries over.
    Headless() {
        static ImGuiContext* shared = create_context();
        ImGui::SetCurrentContext(shared);
        static int count = 0;
        window_ = "host##" + std::to_string(++count);
        ImGui::ClearActiveID();
        ImGui::SetClipboardText("");
        ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    }
    Headless(const Headless&) = delete;
    Headless& operator=(const Headless&) = delete;

    // Input for the next frame, owned (as the window stamps it) by the widget that holds the
    // keyboard now.
    void key(int key, int mods = 0) {
        events_.push_back({InputKind::KeyPress, key, mods, 0, gui::keyboard_owner()});
        down_.push_back(key);
        mods_ |= mods;
    }
    void text(std::u32string_view s) {
        for (char32_t c : s) events_.push_back({InputKind::Char, 0, 0, c, gui::keyboard_owner()});
    }
    void mouse(ImVec2 pos, bool down) {
        mouse_pos_ = pos;
        mouse_down_ = down;
    }
    void no_mouse() { mouse_pos_ = ImVec2(-FLT_MAX, -FLT_MAX); }
    void wheel(float lines) { wheel_ = lines; }
    void hold(int mods) { held_ = mods; }

    // One frame with the view filling a window of the given size at the top left.
    TerminalInput frame(TerminalState& t, bool interactive, ImVec2 size = ImVec2(800, 400),
                        const std::function<void()>& before = {}) {
        ImGuiIO& io = ImGui::GetIO();
        frame_input().events = events_;
        for (int k : down_) io.KeysDown[k] = true;
        const int mods = mods_ | held_;
        io.KeyCtrl = mods & ModCtrl;
        io.KeyShift = mods & ModShift;
        io.KeyAlt = mods & ModAlt;
        for (const InputEvent& e : events_)
            if (e.kind == InputKind::Char) io.AddInputCharacter(unsigned(e.codepoint));
        io.MousePos = mouse_pos_;
        io.MouseDown[0] = mouse_down_;
        io.MouseDown[1] = right_down_;
        io.MouseWheel = wheel_;

        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(size);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
        ImGui::Begin(window_.c_str(), nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                         ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoSavedSettings);
        ImGui::PopStyleVar(2);
        if (before) before();
        origin_ = ImGui::GetCursorScreenPos();
        TerminalInput in = terminal_view(t, interactive);
        draw_list_ = ImGui::GetWindowDrawList();
        ImGui::End();
        ImGui::Render();

        for (int k : down_) io.KeysDown[k] = false;
        events_.clear();
        down_.clear();
        mods_ = 0;
        wheel_ = 0;
        frame_input().events.clear();
        return in;
    }

    void right(bool down) { right_down_ = down; }

    // Screen position of the centre of a cell of the view (text area at 6, 4 from the origin).
    ImVec2 cell_centre(const TerminalState& t, int col, int row) const {
        const float cw = cell_width(t);
        const float ch = t.font_size;
        return ImVec2(origin_.x + 6 + (float(col) + 0.5f) * cw,
                      origin_.y + 4 + (float(row) + 0.5f) * ch);
    }
    static float cell_width(const TerminalState& t) {
        return gui::mono_font(t.font_size)->CalcTextSizeA(t.font_size, FLT_MAX, 0, "M").x;
    }
    ImVec2 origin() const { return origin_; }
    const ImDrawList* draw_list() const { return draw_list_; }

  private:
    static ImGuiContext* create_context() {
        ImGuiContext* ctx = create_headless_context(ImVec2(1200, 800));
        ImGuiIO& io = ImGui::GetIO();
        // Large screens need more than 64k vertices per draw list, as the real renderers allow.
        io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
        map_text_field_keys(io);
        // The terminal also reads the vertical arrows and the clipboard shortcuts.
        const int keys[][2] = {
            {ImGuiKey_UpArrow, GLFW_KEY_UP}, {ImGuiKey_DownArrow, GLFW_KEY_DOWN},
            {ImGuiKey_C, GLFW_KEY_C},        {ImGuiKey_V, GLFW_KEY_V},
            {ImGuiKey_X, GLFW_KEY_X},
        };
        for (const auto& k : keys) io.KeyMap[k[0]] = k[1];
        return ctx;
    }

    std::string window_;
    std::vector<InputEvent> events_;
    std::vector<int> down_;
    int mods_ = 0;
    int held_ = 0;
    ImVec2 mouse_pos_{-FLT_MAX, -FLT_MAX};
    bool mouse_down_ = false;
    bool right_down_ = false;
    float wheel_ = 0;
    ImVec2 origin_;
    const ImDrawList* draw_list_ = nullptr;
};

}  // namespace tav::test
