#pragma once
// Headless frames driven like a user: the pointer moved, pressed and released over widgets
// found by where the last frame drew them, keys pressed and text typed.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>
#include <imgui_internal.h>

#include "app_fixture.hpp"

namespace tav::test {

class UiDriver : public AppTest {
  protected:
    explicit UiDriver(bool update_thread = false);
    ~UiDriver() override;

    // One frame with the pointer and buttons as they are now; the probes of the frame
    // replace those of the last one.
    void step();
    // The rectangle the last frame drew `key` in; none when it was not drawn.
    std::optional<ImRect> rect(const std::string& key) const;
    bool drawn(const std::string& key) const { return rect(key).has_value(); }
    // The centre of `key`'s rectangle; fails the test when it was not drawn.
    ImVec2 centre(const std::string& key) const;

    // The pointer to `pos` (one frame).
    void move(ImVec2 pos);
    // The pointer to `pos`, a press there held for one frame, released the next (three
    // frames).
    void click(ImVec2 pos, int button = ImGuiMouseButton_Left);
    void click(const std::string& key, int button = ImGuiMouseButton_Left) {
        click(centre(key), button);
    }
    // Press at `from`, move to `to` in `steps` frames, release there.
    void drag(ImVec2 from, ImVec2 to, int steps = 4);
    // A key pressed in one frame (ImGui sees it down, the frame's input list has the press).
    void key(int glfw_key, int mods = 0);
    // Characters typed in one frame.
    void type(std::string_view utf8);
    // Click a text field, type the text and press Enter.
    void enter_text(const std::string& field_key, std::string_view utf8);

  private:
    std::map<std::string, ImRect> rects_;
    std::map<std::string, ImRect> current_;
};

}  // namespace tav::test
