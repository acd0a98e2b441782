#pragma once
// Headless frames of the whole application driven like a user would: the pointer moves to a
// named widget (found where the last frame drew it) and clicks, double-clicks, right-clicks
// or drags; keys and characters reach both ImGui and the frame's ordered input list.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>
#include <imgui_internal.h>

#include "app_fixture.hpp"

namespace tav::test {

class UiTest : public AppTest {
  protected:
    UiTest();
    ~UiTest() override;

    // One frame with the current pointer and keys; records where named widgets were drawn.
    void step();
    void steps(int n) {
        for (int i = 0; i < n; ++i) step();
    }

    // The rectangle a widget had in the last frame, when it was drawn.
    std::optional<ImRect> rect(std::string_view key) const;
    bool shown(std::string_view key) const { return rect(key).has_value(); }
    // The centre of a drawn widget (fails the test when it was not drawn).
    ImVec2 centre(std::string_view key) const;
    // Every recorded key that starts with the prefix, top to bottom.
    std::vector<std::string> keys_from_top(std::string_view prefix) const;

    // Gestures on a widget of the last frame, each ending with the button up.
    void hover(std::string_view key);
    void click(std::string_view key, int button = 0);
    void double_click(std::string_view key);
    void right_click(std::string_view key) { click(key, 1); }
    // Drags from one widget and drops on another.
    void drag(std::string_view from, std::string_view to);
    // A left click at a point (for example on the central area, which closes open menus).
    void click_at(ImVec2 point);
    // Moves the pointer away from every widget.
    void away();
    // Lets more time pass than a double-click may take.
    void pause() { steps(30); }

    // Input for the next frame: a key press (also seen by ImGui) or typed characters.
    void press(int glfw_key);
    void type(std::u32string_view text);

    // The open, drawn window with this name (title or "###id").
    static ImGuiWindow* open_window(const char* name);

  private:
    ImVec2 mouse_{-FLT_MAX, -FLT_MAX};
    bool down_[2] = {false, false};
    std::vector<int> keys_;
    std::u32string chars_;
    std::map<std::string, ImRect, std::less<>> rects_;
    std::map<std::string, ImRect, std::less<>> frame_rects_;
};

}  // namespace tav::test
