// The window shell: one GLFW window per attempt, the ImGui context with our fonts, our input
// callbacks chained to ImGui's GLFW backend, and the frame loop. The loop sleeps in
// glfwWaitEvents until input arrives, another thread asks for a repaint (glfwPostEmptyEvent)
// or the earliest repaint deadline passes, so an idle window uses no CPU.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "base/input.hpp"
#include "base/repaint.hpp"
#include "gui/fonts.hpp"
#include "gui/frame_fingerprint.hpp"
#include "gui/icon.hpp"
#include "main/app_host.hpp"
#include "main/window.hpp"
#include "main/window_backend.hpp"
#include "main/window_input.hpp"

namespace tav {

namespace {

constexpr int kWidth = 1180;
constexpr int kHeight = 760;
constexpr int kMinWidth = 820;
constexpr int kMinHeight = 520;
// Where nothing covers the window: the panel colour #F4F6F8.
const ImVec4 kClearColour{0xF4 / 255.0f, 0xF6 / 255.0f, 0xF8 / 255.0f, 1.0f};

bool g_glfw_ready = false;
std::string g_glfw_error;  // the last error GLFW reported (UI thread)

void on_glfw_error(int code, const char* description) {
    g_glfw_error = description ? description : ("GLFW error " + std::to_string(code));
}

std::string glfw_error_or(const char* fallback) {
    return g_glfw_error.empty() ? std::string(fallback) : g_glfw_error;
}

void set_icon(GLFWwindow* w) {
    auto image = gui::decode_png(gui::app_icon_png());
    if (!image) return;  // the window keeps the desktop's default icon
    GLFWimage icon{image->width, image->height, image->pixels.data()};
    glfwSetWindowIcon(w, 1, &icon);
}

// Sanitizer builds keep every library that the renderers loaded (GL and Vulkan drivers) mapped
// until the process ends: the drivers' own one-time allocations are then still attributed to
// them when LeakSanitizer reports at exit, instead of to an unknown, unloaded module.
void keep_loaded_libraries() {
#if defined(__SANITIZE_ADDRESS__)
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void*) {
            if (info->dlpi_name && *info->dlpi_name) {
                if (void* h = dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE))
                    dlclose(h);
            }
            return 0;
        },
        nullptr);
#endif
}

// The time between two refreshes of the primary display; 60 Hz when it says nothing.
std::int64_t refresh_interval_ns() {
    int hz = 60;
    if (GLFWmonitor* m = glfwGetPrimaryMonitor()) {
        if (const GLFWvidmode* mode = glfwGetVideoMode(m); mode && mode->refreshRate > 0)
            hz = mode->refreshRate;
    }
    return 1'000'000'000 / hz;
}

std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               RepaintState::Clock::now().time_since_epoch())
        .count();
}

// Everything one attempt builds, torn down in reverse order whichever step failed.
class WindowRun {
  public:
    explicit WindowRun(Renderer renderer)
        : backend_(renderer == Renderer::OpenGL ? make_opengl_backend() : make_vulkan_backend()) {}

    ~WindowRun() {
        if (repaint_) repaint_->set_waker(nullptr);
        app_.reset();  // destroy_app, before ImGui and the window go
        if (window_ && platform_ready_) remove_input_callbacks(window_);
        if (backend_) backend_->shutdown_imgui();
        if (platform_ready_) ImGui_ImplGlfw_Shutdown();
        if (context_) ImGui::DestroyContext(context_);
        if (backend_) backend_->destroy();
        if (window_) glfwDestroyWindow(window_);
        frame_input() = FrameInput{};
    }
    WindowRun(const WindowRun&) = delete;
    WindowRun& operator=(const WindowRun&) = delete;

    Result<void> open() {
        g_glfw_error.clear();
        glfwDefaultWindowHints();
        glfwWindowHint(GLFW_DEPTH_BITS, 0);
        glfwWindowHint(GLFW_STENCIL_BITS, 0);
        glfwWindowHint(GLFW_SAMPLES, 0);
        glfwWindowHint(GLFW_DOUBLEBUFFER, GLFW_TRUE);
        glfwWindowHintString(GLFW_X11_CLASS_NAME, "Tavorine");
        glfwWindowHintString(GLFW_X11_INSTANCE_NAME, "tavorine");
        backend_->window_hints();
        window_ = glfwCreateWindow(kWidth, kHeight, "Tavorine", nullptr, nullptr);
        if (!window_) return fail(glfw_error_or("the window could not be created"));
        glfwSetWindowSizeLimits(window_, kMinWidth, kMinHeight, GLFW_DONT_CARE, GLFW_DONT_CARE);
        // Key events carry Num Lock, which decides what the terminal's keypad sends.
        glfwSetInputMode(window_, GLFW_LOCK_KEY_MODS, GLFW_TRUE);
        set_icon(window_);
        if (auto r = backend_->create(window_); !r) return r;
        keep_loaded_libraries();

        context_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;  // no imgui.ini: nothing of the window is kept between runs
        io.LogFilename = nullptr;
        gui::init_fonts();
        if (!backend_->init_platform(window_)) return fail("ImGui's GLFW backend could not start");
        platform_ready_ = true;
        install_input_callbacks(window_);
        return backend_->init_imgui();
    }

    Result<void> run() {
        repaint_ = std::make_shared<RepaintState>();
        repaint_->set_waker([] { glfwPostEmptyEvent(); });
        auto close = std::make_shared<std::atomic<bool>>(false);
        ShellContext ctx;
        ctx.gui = GuiHandle(repaint_);
        ctx.window = window_;
        ctx.request_close = [close, repaint = repaint_] {
            close->store(true);
            repaint->request();
        };
        app_ = std::make_unique<AppHost>(std::move(ctx));

        // Frames after input and after frames that changed the picture, so that the toolkit's
        // reactions (hover, a popup, a window fitting its content) reach the screen before the
        // loop sleeps again.
        FrameSettle settle;
        bool pending_input = false;
        std::int64_t deadline = 0;
        // At most one frame per display refresh, however many packets or events ask for one.
        const std::int64_t frame_interval = refresh_interval_ns();
        std::int64_t last_frame = 0;
        bool atlas_in_memory = true;
        std::uint64_t seen_requests = repaint_->request_count();
        (void)take_input_activity();
        while (!glfwWindowShouldClose(window_)) {
            if (const std::int64_t d = repaint_->take_deadline_ns())
                deadline = deadline == 0 ? d : std::min(deadline, d);
            const std::int64_t now = now_ns();
            const bool input = take_input_activity();
            pending_input = pending_input || input;
            const bool due = settle.due() || pending_input || backend_->wants_frame() ||
                             repaint_->request_count() != seen_requests ||
                             (deadline != 0 && now >= deadline);
            if (!due) {
                if (deadline != 0)
                    glfwWaitEventsTimeout(double(deadline - now) / 1e9);
                else
                    glfwWaitEvents();
                continue;
            }
            if (now - last_frame < frame_interval) {
                glfwWaitEventsTimeout(double(last_frame + frame_interval - now) / 1e9);
                continue;
            }
            last_frame = now;
            glfwPollEvents();
            if (glfwWindowShouldClose(window_)) break;
            repaint_->rearm_wake();
            seen_requests = repaint_->request_count();
            if (deadline != 0 && now >= deadline) deadline = 0;
            if (pending_input || take_input_activity()) settle.input();
            pending_input = false;

            if (auto r = draw_frame(); !r) return r;
            key_frame_drawn(window_);
            settle.drawn(gui::frame_fingerprint(ImGui::GetDrawData()));
            // The renderer holds the atlas image from its first frame on.
            if (atlas_in_memory) {
                gui::release_atlas_image();
                atlas_in_memory = false;
            }

            if (close->load()) glfwSetWindowShouldClose(window_, GLFW_TRUE);
            if (gui::fonts_need_rebuild()) {
                gui::rebuild_fonts();
                if (auto r = backend_->upload_fonts(); !r) return r;
                atlas_in_memory = true;
                settle.more();  // show the text in its new size
            }
        }
        return {};
    }

  private:
    Result<void> draw_frame() {
        backend_->new_frame();
        ImGui_ImplGlfw_NewFrame();
        ImGui::NewFrame();
        app_->update();
        ImGui::Render();
        // The list belonged to this frame; events that come from now on go to the next one.
        frame_input().events.clear();
        frame_input().dropped_paths.clear();
        return backend_->render(ImGui::GetDrawData(), kClearColour);
    }

    std::unique_ptr<RenderBackend> backend_;
    GLFWwindow* window_ = nullptr;
    ImGuiContext* context_ = nullptr;
    bool platform_ready_ = false;
    std::shared_ptr<RepaintState> repaint_;
    std::unique_ptr<AppHost> app_;
};

}  // namespace

Result<void> init_window_system() {
    if (g_glfw_ready) return {};
    glfwSetErrorCallback(on_glfw_error);
    if (glfwInit() != GLFW_TRUE) return fail(glfw_error_or("the window system did not start"));
    g_glfw_ready = true;
    return {};
}

void terminate_window_system() {
    if (!g_glfw_ready) return;
    glfwTerminate();
    g_glfw_ready = false;
}

Result<void> run_window(Renderer renderer) {
    if (auto r = init_window_system(); !r) return r;
    WindowRun run(renderer);
    if (auto r = run.open(); !r) return r;
    return run.run();
}

}  // namespace tav
