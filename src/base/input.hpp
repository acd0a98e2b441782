#pragma once
// The ordered input of one frame: key presses, repeats, releases and characters (full 32-bit
// code points) as the window delivered them. ImGui 1.86 keeps only key state, so every
// shortcut and the terminal read this list instead.

#include <cstdint>
#include <string>
#include <vector>

namespace tav {

enum class InputKind : std::uint8_t { KeyPress, KeyRepeat, KeyRelease, Char };

// Modifier bits, the same values as GLFW_MOD_*.
enum : int { ModShift = 0x1, ModCtrl = 0x2, ModAlt = 0x4, ModSuper = 0x8 };

struct InputEvent {
    InputKind kind = InputKind::Char;
    int key = 0;  // GLFW key code for key events
    int mods = 0;
    char32_t codepoint = 0;  // for Char
    // The widget or open menu (an ImGui id) that held the keyboard when the event arrived, 0
    // for none. A key belongs to it alone, also in the frame in which it lets the keyboard go.
    std::uint32_t owner = 0;
};

struct FrameInput {
    std::vector<InputEvent> events;
    std::vector<std::string> dropped_paths;  // files dropped on the window this frame
};

// The list of the frame being drawn (UI thread only). The shell fills it before each frame;
// tests fill it directly.
FrameInput& frame_input();

// Helpers for shortcuts: a press or repeat of key with exactly these modifiers.
bool key_pressed(int key, int mods = 0, bool repeat = true);

// The events of the list that arrived while `owner` held the keyboard, in order.
std::vector<InputEvent> events_owned_by(const std::vector<InputEvent>& events, std::uint32_t owner);

}  // namespace tav
