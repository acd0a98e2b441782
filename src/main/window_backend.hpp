#pragma once
// What the window shell needs of a renderer: its window hints, its device, the ImGui renderer
// backend, drawing one frame and uploading the font atlas again.

#include <imgui.h>

#include <memory>

#include "base/error.hpp"

struct GLFWwindow;

namespace tav {

class RenderBackend {
  public:
    virtual ~RenderBackend() = default;
    // Window hints before glfwCreateWindow.
    virtual void window_hints() = 0;
    // The device and whatever draws to the window.
    virtual Result<void> create(GLFWwindow* window) = 0;
    // ImGui's GLFW backend for this kind of renderer (callbacks are ours).
    virtual bool init_platform(GLFWwindow* window) = 0;
    // ImGui's renderer backend and the font texture.
    virtual Result<void> init_imgui() = 0;
    virtual void new_frame() = 0;
    // Draws the frame's lists over the clear colour and presents it.
    virtual Result<void> render(ImDrawData* draw_data, const ImVec4& clear) = 0;
    // The atlas was baked again: upload its texture.
    virtual Result<void> upload_fonts() = 0;
    // True when the last frame could not be shown (swapchain rebuilt) and another is due.
    virtual bool wants_frame() const { return false; }
    virtual void shutdown_imgui() = 0;
    // Releases the device; the window still exists.
    virtual void destroy() = 0;
};

std::unique_ptr<RenderBackend> make_opengl_backend();
std::unique_ptr<RenderBackend> make_vulkan_backend();

}  // namespace tav
