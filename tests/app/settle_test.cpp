// What the window shows once its loop stops drawing: frames that changed the picture get one
// more, so windows that fit their content and changes made late in a frame reach the screen
// without new input.

#include <gtest/gtest.h>

#include "app/new_session.hpp"
#include "session/store.hpp"
#include "ui_driver.hpp"

namespace tav::test {
namespace {

class Settle : public UiDriver {
  protected:
    Settle() {
        start();
        steps(3);
    }
    // Whether the window is open, shown, and as large as its content asks.
    static ::testing::AssertionResult fully_shown(const char* name) {
        ImGuiWindow* w = ImGui::FindWindowByName(name);
        if (!w || !w->Active) return ::testing::AssertionFailure() << name << " is not open";
        if (w->Hidden) return ::testing::AssertionFailure() << name << " is hidden";
        const ImVec2 fit = ImGui::CalcWindowNextAutoFitSize(w);
        if (w->Size.x != fit.x || w->Size.y != fit.y)
            return ::testing::AssertionFailure() << name << " is " << w->Size.x << "x" << w->Size.y
                                                 << ", its content needs " << fit.x << "x" << fit.y;
        return ::testing::AssertionSuccess();
    }
    static bool inside(const char* window, const ImRect& item) {
        ImGuiWindow* w = ImGui::FindWindowByName(window);
        return w && w->Rect().Contains(item);
    }
};

TEST_F(Settle, AWindowOpenedInAFrameWithoutInputIsShownFully) {
    // Opened as a frame woken by another thread would open it, once the loop sleeps: a window
    // that fits its content is hidden in its first frame while it measures itself.
    idle();
    ASSERT_EQ(idle(), 0);
    app().about_open = true;
    step();
    EXPECT_GT(idle(), 0);
    EXPECT_TRUE(fully_shown("###about"));
    // Then the loop sleeps: nothing changes any more.
    EXPECT_EQ(idle(), 0);
}

TEST_F(Settle, TheEditorFitsItsContentAfterAddTunnel) {
    SessionEditorState state = new_session_editor(SessionProtocol::Ssh);
    state.session.host = "web.example";
    state.session.username = "root";
    state.session.forwards = {{ForwardKind::Local, 1, "a", 1}};
    app().editor = std::move(state);
    steps(3);
    for (int i = 0; i < 3; ++i) {
        click("editor:add_tunnel");
        idle(true);
        ASSERT_EQ(app().editor->session.forwards.size(), std::size_t(i + 2));
        EXPECT_TRUE(fully_shown("New session")) << i;
        ASSERT_TRUE(drawn("editor:save"));
        EXPECT_TRUE(inside("New session", *rect("editor:save"))) << i;
    }
}

TEST_F(Settle, ASavedSessionIsInTheTreeWhenTheLoopSleeps) {
    SessionEditorState state = new_session_editor(SessionProtocol::Ssh);
    state.session.name = "fresh";
    const std::string id = state.session.id;
    state.session.host = "web.example";
    state.session.username = "root";
    app().editor = std::move(state);
    steps(3);
    click("editor:save");
    idle(true);
    ASSERT_FALSE(app().editor);
    EXPECT_TRUE(drawn("row:" + id));
}

}  // namespace
}  // namespace tav::test
