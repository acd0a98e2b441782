#include "app/main_window.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>

namespace tav {

unsigned long x11_window_of(GLFWwindow* window) {
    if (!window) return 0;
    return static_cast<unsigned long>(glfwGetX11Window(window));
}

}  // namespace tav
