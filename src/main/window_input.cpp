#include "main/window_input.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>

#include <algorithm>
#include <vector>

#include "base/input.hpp"
#include "gui/keyboard.hpp"

namespace tav {

namespace {

bool g_activity = false;  // an event arrived since the last frame

// ImGui 1.86 only sees whether a key is down when a frame starts, so a key pressed and released
// between two frames (a quick tap while the loop waits, or keys typed by a tool) would never
// reach it. Each key changes at most once between two frames as ImGui sees it: a later press or
// release of that key waits for the next frame, and whatever else that key does waits behind it,
// in order.
struct HeldKey {
    int key, scancode, action, mods;
};
std::vector<int> g_changed;   // keys that went down or up for ImGui since the last frame
std::vector<HeldKey> g_held;  // key events ImGui gets after the next frame

bool key_waits(const HeldKey& k) {
    for (const HeldKey& h : g_held)
        if (h.key == k.key) return true;
    if (k.action == GLFW_REPEAT) return false;
    if (std::find(g_changed.begin(), g_changed.end(), k.key) != g_changed.end()) return true;
    g_changed.push_back(k.key);
    return false;
}

void pass_key(GLFWwindow* w, const HeldKey& k) {
    if (key_waits(k))
        g_held.push_back(k);
    else
        ImGui_ImplGlfw_KeyCallback(w, k.key, k.scancode, k.action, k.mods);
}

// Our callbacks record the ordered input of the frame, then hand the event to ImGui.
void on_key(GLFWwindow* w, int key, int scancode, int action, int mods) {
    g_activity = true;
    if (key != GLFW_KEY_UNKNOWN) {
        InputEvent e;
        e.kind = action == GLFW_PRESS    ? InputKind::KeyPress
                 : action == GLFW_REPEAT ? InputKind::KeyRepeat
                                         : InputKind::KeyRelease;
        e.key = key;
        e.mods = mods;
        e.owner = gui::keyboard_owner();
        frame_input().events.push_back(e);
    }
    pass_key(w, {key, scancode, action, mods});
}

void on_char(GLFWwindow* w, unsigned int codepoint) {
    g_activity = true;
    InputEvent e;
    e.kind = InputKind::Char;
    e.codepoint = char32_t(codepoint);
    e.owner = gui::keyboard_owner();
    frame_input().events.push_back(e);
    ImGui_ImplGlfw_CharCallback(w, codepoint);
}

void on_drop(GLFWwindow*, int count, const char** paths) {
    g_activity = true;
    for (int i = 0; i < count; ++i)
        if (paths[i]) frame_input().dropped_paths.emplace_back(paths[i]);
}

void on_mouse_button(GLFWwindow* w, int button, int action, int mods) {
    g_activity = true;
    ImGui_ImplGlfw_MouseButtonCallback(w, button, action, mods);
}

void on_scroll(GLFWwindow* w, double x, double y) {
    g_activity = true;
    ImGui_ImplGlfw_ScrollCallback(w, x, y);
}

void on_focus(GLFWwindow* w, int focused) {
    g_activity = true;
    ImGui_ImplGlfw_WindowFocusCallback(w, focused);
}

void on_cursor_enter(GLFWwindow* w, int entered) {
    g_activity = true;
    ImGui_ImplGlfw_CursorEnterCallback(w, entered);
}

// ImGui 1.86 reads the pointer position itself each frame; a move only asks for one.
void on_cursor_pos(GLFWwindow*, double, double) {
    g_activity = true;
}
void on_refresh(GLFWwindow*) {
    g_activity = true;
}
void on_size(GLFWwindow*, int, int) {
    g_activity = true;
}

}  // namespace

void install_input_callbacks(GLFWwindow* w) {
    glfwSetKeyCallback(w, on_key);
    glfwSetCharCallback(w, on_char);
    glfwSetDropCallback(w, on_drop);
    glfwSetMouseButtonCallback(w, on_mouse_button);
    glfwSetScrollCallback(w, on_scroll);
    glfwSetWindowFocusCallback(w, on_focus);
    glfwSetCursorEnterCallback(w, on_cursor_enter);
    glfwSetCursorPosCallback(w, on_cursor_pos);
    glfwSetWindowRefreshCallback(w, on_refresh);
    glfwSetFramebufferSizeCallback(w, on_size);
    glfwSetMonitorCallback(ImGui_ImplGlfw_MonitorCallback);
}

void key_frame_drawn(GLFWwindow* w) {
    g_changed.clear();
    if (g_held.empty()) return;
    std::vector<HeldKey> held;
    held.swap(g_held);
    for (const HeldKey& k : held) pass_key(w, k);
    g_activity = true;  // the next frame shows the release
}

void remove_input_callbacks(GLFWwindow* w) {
    glfwSetKeyCallback(w, nullptr);
    glfwSetCharCallback(w, nullptr);
    glfwSetDropCallback(w, nullptr);
    glfwSetMouseButtonCallback(w, nullptr);
    glfwSetScrollCallback(w, nullptr);
    glfwSetWindowFocusCallback(w, nullptr);
    glfwSetCursorEnterCallback(w, nullptr);
    glfwSetCursorPosCallback(w, nullptr);
    glfwSetWindowRefreshCallback(w, nullptr);
    glfwSetFramebufferSizeCallback(w, nullptr);
    glfwSetMonitorCallback(nullptr);
    g_changed.clear();
    g_held.clear();
}

bool take_input_activity() {
    const bool any = g_activity;
    g_activity = false;
    return any;
}

}  // namespace tav
