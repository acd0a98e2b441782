// Our input callbacks on a real GLFW window with ImGui's GLFW backend behind them.
#include <gtest/gtest.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/input.hpp"
#include "main/window.hpp"
#include "main/window_input.hpp"

namespace tav {
namespace {

class InputCallbacks : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (Xvfb)";
        ASSERT_TRUE(init_window_system());
        glfwDefaultWindowHints();
        glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        window_ = glfwCreateWindow(200, 100, "input test", nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
        ctx_ = ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        ASSERT_TRUE(ImGui_ImplGlfw_InitForOther(window_, false));
        install_input_callbacks(window_);
        // What GLFW calls: take our callbacks back out of the window (and put them back).
        key_ = glfwSetKeyCallback(window_, nullptr);
        glfwSetKeyCallback(window_, key_);
        chr_ = glfwSetCharCallback(window_, nullptr);
        glfwSetCharCallback(window_, chr_);
        drop_ = glfwSetDropCallback(window_, nullptr);
        glfwSetDropCallback(window_, drop_);
        frame_input() = FrameInput{};
        (void)take_input_activity();
    }
    void TearDown() override {
        if (window_) remove_input_callbacks(window_);
        if (ctx_) {
            ImGui_ImplGlfw_Shutdown();
            ImGui::DestroyContext(ctx_);
        }
        if (window_) glfwDestroyWindow(window_);
        terminate_window_system();
        frame_input() = FrameInput{};
    }

    GLFWwindow* window_ = nullptr;
    ImGuiContext* ctx_ = nullptr;
    GLFWkeyfun key_ = nullptr;
    GLFWcharfun chr_ = nullptr;
    GLFWdropfun drop_ = nullptr;
};

TEST_F(InputCallbacks, KeysAndCharactersKeepTheirOrderAndFullCodePoints) {
    ASSERT_NE(key_, nullptr);
    ASSERT_NE(chr_, nullptr);
    const ImGuiIO& io = ImGui::GetIO();
    key_(window_, GLFW_KEY_A, 38, GLFW_PRESS, GLFW_MOD_CONTROL);
    EXPECT_TRUE(io.KeysDown[GLFW_KEY_A]);  // ImGui got the key too
    key_(window_, GLFW_KEY_A, 38, GLFW_REPEAT, GLFW_MOD_CONTROL);
    key_(window_, GLFW_KEY_A, 38, GLFW_RELEASE, GLFW_MOD_CONTROL);
    EXPECT_TRUE(io.KeysDown[GLFW_KEY_A]);  // up only after a frame has seen it down
    chr_(window_, 0xE9);                   // é
    chr_(window_, 0x1F600);                // above U+FFFF
    key_(window_, GLFW_KEY_UNKNOWN, 200, GLFW_PRESS, 0);
    key_(window_, GLFW_KEY_ENTER, 36, GLFW_PRESS, 0);

    const auto& ev = frame_input().events;
    ASSERT_EQ(ev.size(), 6u);  // the unknown key is not listed
    EXPECT_EQ(ev[0].kind, InputKind::KeyPress);
    EXPECT_EQ(ev[0].key, GLFW_KEY_A);
    EXPECT_EQ(ev[0].mods, ModCtrl);
    EXPECT_EQ(ev[1].kind, InputKind::KeyRepeat);
    EXPECT_EQ(ev[2].kind, InputKind::KeyRelease);
    EXPECT_EQ(ev[3].kind, InputKind::Char);
    EXPECT_EQ(ev[3].codepoint, U'\u00E9');
    EXPECT_EQ(ev[4].codepoint, U'\U0001F600');
    EXPECT_EQ(ev[5].key, GLFW_KEY_ENTER);
    EXPECT_TRUE(key_pressed(GLFW_KEY_A, ModCtrl));
    EXPECT_TRUE(key_pressed(GLFW_KEY_A, ModCtrl, false));
    EXPECT_FALSE(key_pressed(GLFW_KEY_A, 0));

    // ImGui's own queue has 16-bit characters only: the wide one arrives as U+FFFD.
    ASSERT_EQ(io.InputQueueCharacters.Size, 2);
    EXPECT_EQ(io.InputQueueCharacters[0], 0xE9);
    EXPECT_EQ(io.InputQueueCharacters[1], 0xFFFD);
    EXPECT_TRUE(take_input_activity());
    EXPECT_FALSE(take_input_activity());
}

TEST_F(InputCallbacks, AKeyTappedWithinOneFrameReachesImGuiDownThenUp) {
    const ImGuiIO& io = ImGui::GetIO();
    struct Step {
        int key, action;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;  // all between two frames
        std::vector<int> down;    // keys ImGui sees down in the next frame
        std::vector<int> then;    // and in the frame after it
    };
    const Case cases[] = {
        {"a tap",
         {{GLFW_KEY_ENTER, GLFW_PRESS}, {GLFW_KEY_ENTER, GLFW_RELEASE}},
         {GLFW_KEY_ENTER},
         {}},
        {"ctrl+a typed by a tool",
         {{GLFW_KEY_LEFT_CONTROL, GLFW_PRESS},
          {GLFW_KEY_A, GLFW_PRESS},
          {GLFW_KEY_A, GLFW_RELEASE},
          {GLFW_KEY_LEFT_CONTROL, GLFW_RELEASE}},
         {GLFW_KEY_LEFT_CONTROL, GLFW_KEY_A},
         {}},
        // A second press of the key waits behind its release: down, up, then down again.
        {"two taps",
         {{GLFW_KEY_BACKSPACE, GLFW_PRESS},
          {GLFW_KEY_BACKSPACE, GLFW_RELEASE},
          {GLFW_KEY_BACKSPACE, GLFW_PRESS}},
         {GLFW_KEY_BACKSPACE},
         {}},
        {"held", {{GLFW_KEY_TAB, GLFW_PRESS}}, {GLFW_KEY_TAB}, {GLFW_KEY_TAB}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const Step& s : c.steps) key_(window_, s.key, 0, s.action, 0);
        const auto seen_down = [&](const std::vector<int>& keys) {
            for (const int k : {GLFW_KEY_ENTER, GLFW_KEY_LEFT_CONTROL, GLFW_KEY_A,
                                GLFW_KEY_BACKSPACE, GLFW_KEY_TAB}) {
                const bool want = std::find(keys.begin(), keys.end(), k) != keys.end();
                EXPECT_EQ(io.KeysDown[k], want) << "key " << k;
            }
        };
        seen_down(c.down);
        ASSERT_TRUE(take_input_activity());
        key_frame_drawn(window_);
        seen_down(c.then);
        // A release held back asks for the frame that shows it.
        EXPECT_EQ(take_input_activity(), c.down != c.then);
        key_frame_drawn(window_);
        if (c.what == std::string("two taps")) {
            EXPECT_TRUE(io.KeysDown[GLFW_KEY_BACKSPACE]);  // the second press, a frame later
            key_(window_, GLFW_KEY_BACKSPACE, 0, GLFW_RELEASE, 0);
        }
        for (const Step& s : c.steps) key_(window_, s.key, 0, GLFW_RELEASE, 0);
        for (int i = 0; i < 4; ++i) key_frame_drawn(window_);
        seen_down({});
        (void)take_input_activity();
    }
    // A release of a key pressed in an earlier frame is not held back.
    key_(window_, GLFW_KEY_ENTER, 0, GLFW_PRESS, 0);
    key_frame_drawn(window_);
    key_(window_, GLFW_KEY_ENTER, 0, GLFW_RELEASE, 0);
    EXPECT_FALSE(io.KeysDown[GLFW_KEY_ENTER]);
}

TEST_F(InputCallbacks, EachKeyAndCharacterCarriesTheWidgetThatHeldTheKeyboard) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    g.ActiveId = 0;
    key_(window_, GLFW_KEY_ENTER, 36, GLFW_PRESS, 0);
    g.ActiveId = 0x1234;  // a field took the keyboard in the frame between
    chr_(window_, 'x');
    key_(window_, GLFW_KEY_ENTER, 36, GLFW_PRESS, 0);
    g.ActiveId = 0;
    const auto& ev = frame_input().events;
    ASSERT_EQ(ev.size(), 3u);
    EXPECT_EQ(ev[0].owner, 0u);
    EXPECT_EQ(ev[1].owner, 0x1234u);
    EXPECT_EQ(ev[2].owner, 0x1234u);
    EXPECT_EQ(events_owned_by(ev, 0x1234).size(), 2u);
    EXPECT_EQ(events_owned_by(ev, 0x99).size(), 0u);
}

TEST_F(InputCallbacks, DroppedFilesAreCollectedInOrder) {
    ASSERT_NE(drop_, nullptr);
    const char* paths[] = {"/home/u/a file.txt", "/tmp/b"};
    drop_(window_, 2, paths);
    EXPECT_EQ(frame_input().dropped_paths,
              (std::vector<std::string>{"/home/u/a file.txt", "/tmp/b"}));
    EXPECT_TRUE(frame_input().events.empty());
    EXPECT_TRUE(take_input_activity());
}

}  // namespace
}  // namespace tav
