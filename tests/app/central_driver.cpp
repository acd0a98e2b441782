#include "central_driver.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "app/ui_probe.hpp"
#include "base/input.hpp"
#include "base/unicode.hpp"

namespace tav::test {

UiDriver::UiDriver(bool update_thread) : AppTest(update_thread) {
    ImGuiIO& io = ImGui::GetIO();
    const int keys[][2] = {
        {ImGuiKey_Tab, GLFW_KEY_TAB},
        {ImGuiKey_LeftArrow, GLFW_KEY_LEFT},
        {ImGuiKey_RightArrow, GLFW_KEY_RIGHT},
        {ImGuiKey_Home, GLFW_KEY_HOME},
        {ImGuiKey_End, GLFW_KEY_END},
        {ImGuiKey_Delete, GLFW_KEY_DELETE},
        {ImGuiKey_Backspace, GLFW_KEY_BACKSPACE},
        {ImGuiKey_Enter, GLFW_KEY_ENTER},
        {ImGuiKey_Escape, GLFW_KEY_ESCAPE},
        {ImGuiKey_KeyPadEnter, GLFW_KEY_KP_ENTER},
        {ImGuiKey_A, GLFW_KEY_A},
    };
    for (const auto& k : keys) io.KeyMap[k[0]] = k[1];
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    ui_probe::set_recorder([this](std::string_view key, ImVec2 min, ImVec2 max) {
        current_.insert_or_assign(std::string(key), ImRect(min, max));
    });
}

UiDriver::~UiDriver() {
    ui_probe::set_recorder({});
    ImGuiIO& io = ImGui::GetIO();
    for (bool& down : io.MouseDown) down = false;
    for (bool& down : io.KeysDown) down = false;
}

void UiDriver::step() {
    current_.clear();
    frame();
    rects_ = std::move(current_);
    current_.clear();
}

std::optional<ImRect> UiDriver::rect(const std::string& key) const {
    const auto it = rects_.find(key);
    if (it == rects_.end()) return std::nullopt;
    return it->second;
}

ImVec2 UiDriver::centre(const std::string& key) const {
    const auto r = rect(key);
    EXPECT_TRUE(r.has_value()) << key << " was not drawn";
    return r ? r->GetCenter() : ImVec2(-FLT_MAX, -FLT_MAX);
}

void UiDriver::move(ImVec2 pos) {
    ImGui::GetIO().MousePos = pos;
    step();
}

void UiDriver::click(ImVec2 pos, int button) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = pos;
    step();
    io.MouseDown[button] = true;
    step();
    io.MouseDown[button] = false;
    step();
}

void UiDriver::drag(ImVec2 from, ImVec2 to, int steps) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = from;
    step();
    io.MouseDown[0] = true;
    step();
    for (int i = 1; i <= steps; ++i) {
        const float t = float(i) / float(steps);
        io.MousePos = ImVec2(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t);
        step();
    }
    io.MouseDown[0] = false;
    step();
}

void UiDriver::key(int glfw_key, int mods) {
    ImGuiIO& io = ImGui::GetIO();
    frame_input().events.push_back({InputKind::KeyPress, glfw_key, mods, 0});
    io.KeysDown[glfw_key] = true;
    step();
    io.KeysDown[glfw_key] = false;
}

void UiDriver::type(std::string_view utf8) {
    // As the window delivers them: to ImGui's text fields and to the frame's input list.
    const std::string text(utf8);
    ImGui::GetIO().AddInputCharactersUTF8(text.c_str());
    std::size_t pos = 0;
    while (pos < text.size()) {
        frame_input().events.push_back({InputKind::Char, 0, 0, next_code_point(text, pos)});
    }
    step();
}

void UiDriver::enter_text(const std::string& field_key, std::string_view utf8) {
    click(field_key);
    if (!utf8.empty()) type(utf8);
    key(GLFW_KEY_ENTER);
}

}  // namespace tav::test
