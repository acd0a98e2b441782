#pragma once
// Our GLFW input callbacks: each one records the event in the frame's ordered input list
// (base/input.hpp: key presses, repeats, releases, full 32-bit characters, dropped files) and
// then hands it to ImGui's GLFW backend, which was started without callbacks of its own.

struct GLFWwindow;

namespace tav {

void install_input_callbacks(GLFWwindow* window);
void remove_input_callbacks(GLFWwindow* window);

// After each drawn frame: key releases held back because their press came in the same frame
// reach ImGui now, so the next frame sees the key go up (a quick tap is never lost).
void key_frame_drawn(GLFWwindow* window);

// True when any event (input, pointer motion, focus, resize, refresh) arrived since the last
// call: the frame loop then draws.
bool take_input_activity();

}  // namespace tav
