// The OpenGL renderer: a GL 3.0 context (GLSL 1.30) and ImGui's OpenGL 3 backend.
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include "main/window_backend.hpp"

namespace tav {

namespace {

class OpenGlBackend final : public RenderBackend {
  public:
    void window_hints() override {
        glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    }

    Result<void> create(GLFWwindow* window) override {
        window_ = window;
        glfwMakeContextCurrent(window);
        glfwSwapInterval(1);
        const auto* version = glGetString(GL_VERSION);
        if (version == nullptr) return fail("no OpenGL context");
        return {};
    }

    bool init_platform(GLFWwindow* window) override {
        return ImGui_ImplGlfw_InitForOpenGL(window, false);
    }

    Result<void> init_imgui() override {
        if (!ImGui_ImplOpenGL3_Init("#version 130"))
            return fail("the OpenGL 3 functions could not be loaded");
        imgui_ready_ = true;
        if (!ImGui_ImplOpenGL3_CreateDeviceObjects())
            return fail("the OpenGL shaders could not be built");
        return {};
    }

    void new_frame() override { ImGui_ImplOpenGL3_NewFrame(); }

    Result<void> render(ImDrawData* draw_data, const ImVec4& clear) override {
        int w = 0, h = 0;
        glfwGetFramebufferSize(window_, &w, &h);
        glViewport(0, 0, w, h);
        glClearColor(clear.x, clear.y, clear.z, clear.w);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(draw_data);
        glfwSwapBuffers(window_);
        return {};
    }

    Result<void> upload_fonts() override {
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        if (!ImGui_ImplOpenGL3_CreateFontsTexture())
            return fail("the font texture could not be uploaded");
        return {};
    }

    void shutdown_imgui() override {
        if (imgui_ready_) ImGui_ImplOpenGL3_Shutdown();
        imgui_ready_ = false;
    }

    void destroy() override {
        if (window_) glfwMakeContextCurrent(nullptr);
        window_ = nullptr;
    }

  private:
    GLFWwindow* window_ = nullptr;
    bool imgui_ready_ = false;
};

}  // namespace

std::unique_ptr<RenderBackend> make_opengl_backend() {
    return std::make_unique<OpenGlBackend>();
}

}  // namespace tav
