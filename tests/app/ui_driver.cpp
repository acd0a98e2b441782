#include "ui_driver.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "app/ui_probe.hpp"
#include "app/windows.hpp"
#include "base/input.hpp"
#include "base/repaint.hpp"
#include "base/unicode.hpp"
#include "gui/frame_fingerprint.hpp"
#include "gui/keyboard.hpp"
#include "support/headless_imgui.hpp"

namespace tav::test {

UiDriver::UiDriver(bool update_thread) : AppTest(update_thread) {
    ImGuiIO& io = ImGui::GetIO();
    map_text_field_keys(io);
    io.MousePos = mouse_;
    ui_probe::set_recorder([this](std::string_view key, ImVec2 min, ImVec2 max) {
        frame_rects_.insert_or_assign(std::string(key), ImRect(min, max));
    });
}

UiDriver::~UiDriver() {
    ui_probe::set_recorder({});
    ImGuiIO& io = ImGui::GetIO();
    for (bool& down : io.MouseDown) down = false;
    for (bool& down : io.KeysDown) down = false;
}

bool UiDriver::until(const std::function<bool()>& done) {
    for (int i = 0; i < 2000; ++i) {
        step();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

void UiDriver::step() {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = mouse_;
    for (int b = 0; b < 3; ++b) io.MouseDown[b] = down_[b];
    frame_rects_.clear();
    frame();
    rects_ = std::move(frame_rects_);
    frame_rects_.clear();
    pictures_[0] = pictures_[1];
    pictures_[1] = gui::frame_fingerprint(ImGui::GetDrawData());
}

int UiDriver::idle(bool after_input) {
    // A loop that had settled on the picture before the last frame.
    FrameSettle settle;
    while (settle.due()) settle.drawn(pictures_[0]);
    if (after_input) settle.input();
    settle.drawn(pictures_[1]);
    int n = 0;
    while (settle.due() && n < 100) {
        step();
        ++n;
        settle.drawn(pictures_[1]);
    }
    return n;
}

std::optional<ImRect> UiDriver::rect(std::string_view key) const {
    const auto it = rects_.find(key);
    if (it == rects_.end()) return std::nullopt;
    return it->second;
}

ImVec2 UiDriver::centre(std::string_view key) const {
    const auto r = rect(key);
    if (!r) {
        ADD_FAILURE() << "not drawn: " << key;
        return ImVec2(-FLT_MAX, -FLT_MAX);
    }
    return r->GetCenter();
}

std::vector<std::string> UiDriver::keys_from_top(std::string_view prefix) const {
    std::vector<std::pair<float, std::string>> found;
    for (const auto& [key, r] : rects_) {
        if (key.starts_with(prefix)) found.emplace_back(r.Min.y, key);
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> out;
    for (auto& f : found) out.push_back(std::move(f.second));
    return out;
}

void UiDriver::hover(std::string_view key) {
    mouse_ = centre(key);
    step();
    // Windows that fit their content move while they grow or shrink: follow the widget until
    // it stays where it is (or is no longer drawn, like a menu entry whose submenu opened).
    for (int i = 0; i < 5; ++i) {
        const auto r = rect(key);
        if (!r) break;
        const ImVec2 at = r->GetCenter();
        if (at.x == mouse_.x && at.y == mouse_.y) break;
        mouse_ = at;
        step();
    }
}

void UiDriver::click(std::string_view key, int button) {
    hover(key);
    down_[button] = true;
    step();
    down_[button] = false;
    step();
}

void UiDriver::double_click(std::string_view key) {
    hover(key);
    for (int i = 0; i < 2; ++i) {
        down_[0] = true;
        step();
        down_[0] = false;
        step();
    }
}

void UiDriver::drag(std::string_view from, std::string_view to) {
    hover(from);
    const ImVec2 start = centre(from);
    const ImVec2 target = centre(to);
    mouse_ = start;
    step();
    down_[0] = true;
    step();
    // Past the toolkit's drag threshold, then over the target, then released there.
    mouse_ = ImVec2(start.x + 12.0f, start.y + 12.0f);
    step();
    mouse_ = target;
    steps(2);
    down_[0] = false;
    step();
    step();
}

void UiDriver::move(ImVec2 pos) {
    mouse_ = pos;
    step();
}

void UiDriver::click(ImVec2 pos, int button) {
    move(pos);
    down_[button] = true;
    step();
    down_[button] = false;
    step();
}

void UiDriver::drag(ImVec2 from, ImVec2 to, int steps) {
    move(from);
    down_[0] = true;
    step();
    for (int i = 1; i <= steps; ++i) {
        const float t = float(i) / float(steps);
        mouse_ = ImVec2(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t);
        step();
    }
    down_[0] = false;
    step();
}

void UiDriver::key(int glfw_key, int mods) {
    ImGuiIO& io = ImGui::GetIO();
    // Owned, as the window stamps it, by the widget that holds the keyboard now.
    frame_input().events.push_back({InputKind::KeyPress, glfw_key, mods, 0, gui::keyboard_owner()});
    io.KeysDown[glfw_key] = true;
    step();
    io.KeysDown[glfw_key] = false;
}

void UiDriver::type(std::string_view utf8) {
    // As the window delivers them: to ImGui's text fields and to the frame's input list.
    ImGuiIO& io = ImGui::GetIO();
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const char32_t c = next_code_point(utf8, pos);
        io.AddInputCharacter(static_cast<unsigned>(c));
        frame_input().events.push_back({InputKind::Char, 0, 0, c, gui::keyboard_owner()});
    }
    step();
}

void UiDriver::enter_text(std::string_view field_key, std::string_view utf8) {
    click(field_key);
    if (!utf8.empty()) type(utf8);
    key(GLFW_KEY_ENTER);
}

ImGuiWindow* UiDriver::open_window(const char* name) {
    ImGuiWindow* w = ImGui::FindWindowByName(name);
    return w && w->Active ? w : nullptr;
}

void UiDriver::settle_keyring() {
    for (int i = 0; i < 3000 && keyring_busy(app()); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        step();
    }
    EXPECT_FALSE(keyring_busy(app())) << "the keyring did not answer within 15 s";
    step();
}

}  // namespace tav::test
