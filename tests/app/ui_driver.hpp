#pragma once
// Headless frames of the whole application driven like a user would: the pointer moves to a
// named widget (found where the last frame drew it) or to a point and clicks, double-clicks,
// right- or middle-clicks or drags; keys and characters reach both ImGui and the frame's
// ordered input list.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "app_fixture.hpp"

namespace tav::test {

class UiDriver : public AppTest {
  protected:
    explicit UiDriver(bool update_thread = false);
    ~UiDriver() override;

    // One frame with the current pointer and buttons; the widgets it draws replace those of
    // the last one.
    void step();
    void steps(int n) {
        for (int i = 0; i < n; ++i) step();
    }
    // Frames 10 ms apart until the condition holds, at most 20 s.
    bool until(const std::function<bool()>& done);
    // Frames until the keyring work the windows and the tree started is done (keyring calls
    // run on threads of their own), then one more.
    void settle_keyring();

    // The frames the window would draw now without new input, as its loop decides (more while
    // the picture changes); `after_input` when the last frame had input. Returns how many.
    int idle(bool after_input = false);

    // The rectangle a widget had in the last frame, when it was drawn.
    std::optional<ImRect> rect(std::string_view key) const;
    bool drawn(std::string_view key) const { return rect(key).has_value(); }
    // The centre of a drawn widget (fails the test when it was not drawn).
    ImVec2 centre(std::string_view key) const;
    // Every recorded key that starts with the prefix, top to bottom.
    std::vector<std::string> keys_from_top(std::string_view prefix) const;

    // Gestures on a widget of the last frame, each ending with the button up. The pointer
    // follows a widget whose window moves while it fits its content.
    void hover(std::string_view key);
    void click(std::string_view key, int button = ImGuiMouseButton_Left);
    void double_click(std::string_view key);
    void right_click(std::string_view key) { click(key, ImGuiMouseButton_Right); }
    // Drags from one widget and drops on another.
    void drag(std::string_view from, std::string_view to);

    // Gestures at a point. The pointer to `pos` (one frame).
    void move(ImVec2 pos);
    // The pointer to `pos`, a press there held for one frame, released the next (three
    // frames).
    void click(ImVec2 pos, int button = ImGuiMouseButton_Left);
    // Press at `from`, move to `to` in `steps` frames, release there.
    void drag(ImVec2 from, ImVec2 to, int steps = 4);
    // Moves the pointer away from every widget.
    void away() { move(ImVec2(-FLT_MAX, -FLT_MAX)); }
    // Lets more time pass than a double-click may take.
    void pause() { steps(30); }

    // A key pressed in one frame (ImGui sees it down, the frame's input list has the press).
    void key(int glfw_key, int mods = 0);
    // Characters typed in one frame.
    void type(std::string_view utf8);
    // Click a text field, type the text and press Enter.
    void enter_text(std::string_view field_key, std::string_view utf8);

    // The open, drawn window with this name (title or "###id").
    static ImGuiWindow* open_window(const char* name);

  private:
    ImVec2 mouse_{-FLT_MAX, -FLT_MAX};
    bool down_[3] = {false, false, false};
    std::map<std::string, ImRect, std::less<>> rects_;
    std::map<std::string, ImRect, std::less<>> frame_rects_;
    std::uint64_t pictures_[2] = {0, 0};  // the fingerprints of the last two frames
};

}  // namespace tav::test
