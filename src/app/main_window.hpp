#pragma once

struct GLFWwindow;

namespace tav {

// The X11 window behind a GLFW window; 0 when there is none. Kept apart from the rest of the
// App because the X11 headers define names such as None, Status and Success.
unsigned long x11_window_of(GLFWwindow* window);

}  // namespace tav
