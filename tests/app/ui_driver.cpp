#include "ui_driver.hpp"

#include <algorithm>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "app/ui_probe.hpp"
#include "base/input.hpp"

namespace tav::test {

UiTest::UiTest() {
    ImGuiIO& io = ImGui::GetIO();
    const int keys[][2] = {
        {ImGuiKey_Tab, GLFW_KEY_TAB},
        {ImGuiKey_LeftArrow, GLFW_KEY_LEFT},
        {ImGuiKey_RightArrow, GLFW_KEY_RIGHT},
        {ImGuiKey_Backspace, GLFW_KEY_BACKSPACE},
        {ImGuiKey_Delete, GLFW_KEY_DELETE},
        {ImGuiKey_Enter, GLFW_KEY_ENTER},
        {ImGuiKey_Escape, GLFW_KEY_ESCAPE},
        {ImGuiKey_KeyPadEnter, GLFW_KEY_KP_ENTER},
        {ImGuiKey_Home, GLFW_KEY_HOME},
        {ImGuiKey_End, GLFW_KEY_END},
        {ImGuiKey_A, GLFW_KEY_A},
    };
    for (const auto& k : keys) io.KeyMap[k[0]] = k[1];
    ui_probe::set_recorder([this](std::string_view key, ImVec2 min, ImVec2 max) {
        frame_rects_.insert_or_assign(std::string(key), ImRect(min, max));
    });
}

UiTest::~UiTest() {
    ui_probe::set_recorder({});
}

void UiTest::step() {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = mouse_;
    io.MouseDown[0] = down_[0];
    io.MouseDown[1] = down_[1];
    for (int k : keys_) {
        io.KeysDown[k] = true;
        frame_input().events.push_back({InputKind::KeyPress, k, 0, 0});
    }
    for (char32_t c : chars_) {
        io.AddInputCharacter(static_cast<unsigned>(c));
        frame_input().events.push_back({InputKind::Char, 0, 0, c});
    }
    frame_rects_.clear();
    frame();
    for (int k : keys_) io.KeysDown[k] = false;
    keys_.clear();
    chars_.clear();
    rects_ = frame_rects_;
}

std::optional<ImRect> UiTest::rect(std::string_view key) const {
    auto it = rects_.find(key);
    if (it == rects_.end()) return std::nullopt;
    return it->second;
}

ImVec2 UiTest::centre(std::string_view key) const {
    auto r = rect(key);
    if (!r) {
        ADD_FAILURE() << "not drawn: " << key;
        return ImVec2(-FLT_MAX, -FLT_MAX);
    }
    return r->GetCenter();
}

std::vector<std::string> UiTest::keys_from_top(std::string_view prefix) const {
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

void UiTest::hover(std::string_view key) {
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

void UiTest::click(std::string_view key, int button) {
    hover(key);
    down_[button] = true;
    step();
    down_[button] = false;
    step();
}

void UiTest::double_click(std::string_view key) {
    hover(key);
    for (int i = 0; i < 2; ++i) {
        down_[0] = true;
        step();
        down_[0] = false;
        step();
    }
}

void UiTest::drag(std::string_view from, std::string_view to) {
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

void UiTest::click_at(ImVec2 point) {
    mouse_ = point;
    step();
    down_[0] = true;
    step();
    down_[0] = false;
    step();
}

void UiTest::away() {
    mouse_ = ImVec2(-FLT_MAX, -FLT_MAX);
    step();
}

void UiTest::press(int glfw_key) {
    keys_.push_back(glfw_key);
}

void UiTest::type(std::u32string_view text) {
    chars_.append(text);
}

ImGuiWindow* UiTest::open_window(const char* name) {
    ImGuiWindow* w = ImGui::FindWindowByName(name);
    return w && w->Active ? w : nullptr;
}

}  // namespace tav::test
