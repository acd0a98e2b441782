// A terminal fed by a real shell: sshd on 127.0.0.1 through the connection's session task, the
// view drawn by ImGui's OpenGL renderer under the X server and read back pixel by pixel.
// Colours and a wide character land on their cells; less takes the alternate screen and gives
// the primary screen with its scrollback back.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>
#include <imgui_impl_opengl3.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "harness.hpp"
#include "headless.hpp"

namespace tav {
namespace {

using namespace std::chrono_literals;

#if defined(__SANITIZE_ADDRESS__)
using LeakCheckOff = __lsan::ScopedDisabler;
#else
struct LeakCheckOff {};
#endif

// A hidden window's OpenGL 3 context drawing the current ImGui context's frames into a
// framebuffer of its own, so that nothing on the X server's screen is involved.
class GlTarget {
  public:
    GlTarget(int width, int height) : width_(width), height_(height) {
        if (!glfwInit()) {
            error_ = "no X server for GLFW";
            return;
        }
        glfw_ = true;
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
        window_ = glfwCreateWindow(width, height, "terminal test", nullptr, nullptr);
        if (window_ == nullptr) {
            error_ = "no OpenGL 3 context";
            return;
        }
        glfwMakeContextCurrent(window_);
        gen_framebuffers_ = load<PFNGLGENFRAMEBUFFERSPROC>("glGenFramebuffers");
        bind_framebuffer_ = load<PFNGLBINDFRAMEBUFFERPROC>("glBindFramebuffer");
        framebuffer_texture_ = load<PFNGLFRAMEBUFFERTEXTURE2DPROC>("glFramebufferTexture2D");
        delete_framebuffers_ = load<PFNGLDELETEFRAMEBUFFERSPROC>("glDeleteFramebuffers");
        if (!gen_framebuffers_ || !bind_framebuffer_ || !framebuffer_texture_ ||
            !delete_framebuffers_) {
            error_ = "no framebuffer objects";
            return;
        }
        glGenTextures(1, &colour_);
        glBindTexture(GL_TEXTURE_2D, colour_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
        gen_framebuffers_(1, &fbo_);
        bind_framebuffer_(GL_FRAMEBUFFER, fbo_);
        framebuffer_texture_(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour_, 0);
        if (!ImGui_ImplOpenGL3_Init("#version 130") || !ImGui_ImplOpenGL3_CreateDeviceObjects()) {
            error_ = "ImGui's OpenGL renderer did not start";
            return;
        }
        renderer_ = true;
    }
    ~GlTarget() {
        if (renderer_) {
            ImGui_ImplOpenGL3_Shutdown();
            // The headless frames of the other tests draw large screens in one list.
            ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
        }
        if (fbo_ != 0) delete_framebuffers_(1, &fbo_);
        if (colour_ != 0) glDeleteTextures(1, &colour_);
        if (window_ != nullptr) glfwDestroyWindow(window_);
        if (glfw_) glfwTerminate();
    }
    GlTarget(const GlTarget&) = delete;
    GlTarget& operator=(const GlTarget&) = delete;

    bool ok() const { return renderer_; }
    const std::string& error() const { return error_; }

    // Draws the frame ImGui rendered last and reads the pixels back.
    void draw() {
        bind_framebuffer_(GL_FRAMEBUFFER, fbo_);
        glViewport(0, 0, width_, height_);
        glClearColor(1, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        {
            // Mesa's software rasteriser keeps a few blocks of its own for the life of the
            // process, allocated where the fast unwinder cannot see into the driver.
            [[maybe_unused]] LeakCheckOff off;
            ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        }
        glFinish();
        pixels_.assign(std::size_t(width_) * std::size_t(height_) * 4, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, pixels_.data());
    }
    // 0xRRGGBB of the pixel at (x, y), counted from the top left.
    std::uint32_t pixel(int x, int y) const {
        const std::size_t i = (std::size_t(height_ - 1 - y) * std::size_t(width_) + x) * 4;
        return (std::uint32_t(pixels_[i]) << 16) | (std::uint32_t(pixels_[i + 1]) << 8) |
               pixels_[i + 2];
    }

  private:
    template <class F>
    static F load(const char* name) {
        return reinterpret_cast<F>(glfwGetProcAddress(name));
    }

    int width_;
    int height_;
    bool glfw_ = false;
    bool renderer_ = false;
    std::string error_;
    GLFWwindow* window_ = nullptr;
    GLuint colour_ = 0;
    GLuint fbo_ = 0;
    PFNGLGENFRAMEBUFFERSPROC gen_framebuffers_ = nullptr;
    PFNGLBINDFRAMEBUFFERPROC bind_framebuffer_ = nullptr;
    PFNGLFRAMEBUFFERTEXTURE2DPROC framebuffer_texture_ = nullptr;
    PFNGLDELETEFRAMEBUFFERSPROC delete_framebuffers_ = nullptr;
    std::vector<std::uint8_t> pixels_;
};

bool near(std::uint32_t a, std::uint32_t b) {
    for (int shift : {0, 8, 16}) {
        const int x = int((a >> shift) & 0xFF);
        const int y = int((b >> shift) & 0xFF);
        if (std::abs(x - y) > 2) return false;
    }
    return true;
}

class RealSession : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X server";
        if (!sshd_.ok()) GTEST_SKIP() << sshd_.error();
        const test::KeyPair key = sshd_.make_client_key("ed25519");
        task_.start(test::sshd_session(sshd_, AuthMethod::Key, key.private_key.string()));
        ASSERT_TRUE(task_.wait_shell_ready()) << task_.failed().value_or("") << sshd_.log();
    }

    // Feeds the server's output into the terminal until the condition holds (ten seconds).
    bool output_until(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < until) {
            task_.pump_for(20ms);
            const auto& events = task_.events();
            for (; fed_ < events.size(); ++fed_)
                if (auto* o = std::get_if<ssh_ev::Output>(&events[fed_])) {
                    // Replies go back the way the window sends them: as input.
                    const std::string replies = feed_output(term_, o->bytes);
                    if (!replies.empty()) task_.type(replies);
                }
            if (done()) return true;
        }
        return false;
    }
    std::string screen_line(int r) const {
        const std::uint64_t abs = term_.parser.scrollback_rows() + std::uint64_t(r);
        return row_text(term_.parser, abs, 0, std::uint16_t(term_.parser.cols() - 1));
    }
    const Cell& cell(int col, int r) const {
        return term_.parser.row(term_.parser.scrollback_rows() + std::uint64_t(r))[col];
    }

    // Pixel positions inside cell (col, row) of the view drawn at the window's top left.
    int cell_x(int col, float at) const { return int(6 + (float(col) + at) * cw_); }
    int cell_y(int row, float at) const { return int(4 + (float(row) + at) * 13.0f); }

    test::Headless h_;  // the test program's ImGui context, its atlas already baked
    test::SshdFixture sshd_;
    test::TaskHarness task_;
    TerminalState term_{30, 100, kScrollbackLines, 13};
    std::size_t fed_ = 0;
    float cw_ = test::Headless::cell_width(term_);
};

TEST_F(RealSession, ColoursWideCharactersAndTheAlternateScreen) {
    const ImVec2 size(std::ceil(12 + 100 * cw_), 8 + 30 * 13.0f);
    // ImGui's renderer sets the viewport to the whole display.
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    GlTarget gl(int(display.x), int(display.y));
    if (!gl.ok()) GTEST_SKIP() << gl.error();
    auto draw = [&] {
        const TerminalInput in = h_.frame(term_, false, size);
        EXPECT_FALSE(in.resized);  // the view fits the 100 x 30 the connection asked for
        gl.draw();
    };

    // Red blanks, a wide character on green, a red Z on a 24-bit blue, then the prompt lower.
    task_.type(
        "printf '\\033[2J\\033[H\\033[41m  \\033[0m\\033[42m\\344\\270\\255\\033[0m"
        "\\033[38;5;196;48;2;10;20;200mZ\\033[0m\\033[12;1H'\r");
    ASSERT_TRUE(output_until([&] { return cell(4, 0).ch == U'Z'; })) << task_.output();
    EXPECT_EQ(screen_line(0), "  \xe4\xb8\xadZ");
    EXPECT_EQ(cell(2, 0).ch, U'中');
    EXPECT_TRUE(cell(2, 0).flags & CellWide);
    EXPECT_TRUE(cell(3, 0).flags & CellWideCont);
    draw();
    EXPECT_EQ(gl.pixel(cell_x(0, 0.5f), cell_y(0, 0.5f)), 0xE55151u);
    EXPECT_EQ(gl.pixel(cell_x(1, 0.5f), cell_y(0, 0.5f)), 0xE55151u);
    EXPECT_EQ(gl.pixel(cell_x(2, 0.1f), cell_y(0, 0.05f)), 0x4CAF50u);
    EXPECT_EQ(gl.pixel(cell_x(3, 0.9f), cell_y(0, 0.05f)), 0x4CAF50u);
    EXPECT_EQ(gl.pixel(cell_x(4, 0.05f), cell_y(0, 0.05f)), 0x0A14C8u);
    EXPECT_EQ(gl.pixel(cell_x(60, 0.5f), cell_y(5, 0.5f)), 0x121417u);
    EXPECT_EQ(gl.pixel(2, 2), 0x121417u);  // the margin around the text area
    // The Z is drawn in palette red inside its own column, right after the wide character:
    // its strokes (red over the blue, partly covered at the edges) appear in column 4 only.
    auto reddish = [](std::uint32_t c) {
        const int r = int(c >> 16), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
        return r - b > 60 && g < 90;
    };
    int red_inside = 0, red_outside = 0, full_red = 0;
    for (int y = cell_y(0, 0); y < cell_y(1, 0); ++y) {
        for (int x = cell_x(3, 0); x < cell_x(8, 0); ++x) {
            if (!reddish(gl.pixel(x, y))) continue;
            const bool inside = x >= cell_x(4, 0) && x <= cell_x(5, 0);
            ++(inside ? red_inside : red_outside);
            if (near(gl.pixel(x, y), 0xFF0000)) ++full_red;
        }
    }
    EXPECT_GT(red_inside, 6);
    EXPECT_GT(full_red, 0);
    EXPECT_EQ(red_outside, 0);

    // less takes the alternate screen, which keeps no scrollback of its own.
    ASSERT_TRUE(output_until([&] { return !screen_line(11).empty(); }));  // the prompt
    const std::uint64_t scrollback = term_.parser.scrollback_rows();
    task_.type("seq -f 'line %g' 200 | LESS= less\r");
    ASSERT_TRUE(output_until([&] {
        return term_.parser.alternate_screen() && screen_line(0) == "line 1" &&
               screen_line(28) == "line 29";
    })) << task_.output();
    EXPECT_EQ(term_.parser.scrollback_rows(), 0u);
    draw();
    EXPECT_NE(gl.pixel(cell_x(0, 0.5f), cell_y(0, 0.5f)), 0xE55151u);
    EXPECT_EQ(gl.pixel(cell_x(0, 0.05f), cell_y(0, 0.05f)), 0x121417u);

    // Leaving it brings the primary screen back as it was, scrollback and all.
    task_.type("q");
    ASSERT_TRUE(output_until([&] { return !term_.parser.alternate_screen(); })) << task_.output();
    EXPECT_TRUE(output_until([&] { return !screen_line(12).empty(); }));  // the next prompt
    EXPECT_EQ(term_.parser.scrollback_rows(), scrollback);
    EXPECT_EQ(screen_line(0), "  \xe4\xb8\xadZ");
    draw();
    EXPECT_EQ(gl.pixel(cell_x(0, 0.5f), cell_y(0, 0.5f)), 0xE55151u);
    EXPECT_EQ(gl.pixel(cell_x(4, 0.05f), cell_y(0, 0.05f)), 0x0A14C8u);
}

// A program asking where the cursor is gets the answer over the connection.
TEST_F(RealSession, ACursorPositionQueryIsAnswered) {
    task_.type(
        "stty -icanon -echo; printf '\\033[5;9H\\033[6n'; head -c 6 | od -An -tx1; "
        "stty icanon echo\r");
    EXPECT_TRUE(output_until([&] {
        for (int r = 0; r < 30; ++r)
            if (screen_line(r).find("1b 5b 35 3b 39 52") != std::string::npos) return true;
        return false;
    })) << task_.output();
}

}  // namespace
}  // namespace tav
