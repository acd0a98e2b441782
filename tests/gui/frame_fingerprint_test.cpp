// The fingerprint of a frame's picture, over headless frames.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>

#include "gui/frame_fingerprint.hpp"
#include "support/headless_imgui.hpp"

namespace tav::gui {
namespace {

struct Look {
    std::string text = "Session saved.";
    ImVec2 pos{20, 20};
    ImU32 colour = IM_COL32(0x6A, 0x73, 0x7D, 0xFF);
    bool second_window = false;
};

class Fingerprint : public ::testing::Test {
  protected:
    Fingerprint() : ctx_(test::create_headless_context(ImVec2(800, 600))) {}
    ~Fingerprint() override { ImGui::DestroyContext(ctx_); }

    std::uint64_t frame(const Look& look) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(look.pos);
        ImGui::Begin("w", nullptr, ImGuiWindowFlags_AlwaysAutoResize);
        ImGui::PushStyleColor(ImGuiCol_Text, look.colour);
        ImGui::TextUnformatted(look.text.c_str());
        ImGui::PopStyleColor();
        ImGui::End();
        if (look.second_window) {
            ImGui::SetNextWindowPos(ImVec2(400, 300));
            ImGui::Begin("x");
            ImGui::TextUnformatted("x");
            ImGui::End();
        }
        ImGui::Render();
        return frame_fingerprint(ImGui::GetDrawData());
    }
    // The fingerprint once the picture of `look` has settled.
    std::uint64_t settled(const Look& look) {
        for (int i = 0; i < 3; ++i) frame(look);
        return frame(look);
    }

    ImGuiContext* ctx_;
};

TEST_F(Fingerprint, TheSamePictureGivesTheSameValueAndAnyChangeAnother) {
    const Look base;
    const std::uint64_t a = settled(base);
    EXPECT_EQ(frame(base), a);

    struct Case {
        const char* what;
        std::function<void(Look&)> change;
    };
    const Case cases[] = {
        {"text", [](Look& l) { l.text = "Session saved!"; }},
        {"one point to the right", [](Look& l) { l.pos.x += 1; }},
        {"colour", [](Look& l) { l.colour = IM_COL32(0x6A, 0x73, 0x7E, 0xFF); }},
        {"another window", [](Look& l) { l.second_window = true; }},
    };
    for (const auto& c : cases) {
        Look changed = base;
        c.change(changed);
        EXPECT_NE(settled(changed), a) << c.what;
        EXPECT_EQ(settled(base), a) << c.what;
    }
    EXPECT_EQ(frame_fingerprint(nullptr), frame_fingerprint(nullptr));
}

TEST_F(Fingerprint, AWindowHiddenWhileItMeasuresItselfIsAChangeAndThenSettles) {
    const Look base;
    const std::uint64_t before = settled(base);
    Look with = base;
    with.second_window = true;
    // Its first frame draws nothing of the new window: it measures itself.
    const std::uint64_t opening = frame(with);
    const ImGuiWindow* x = ImGui::FindWindowByName("x");
    ASSERT_TRUE(x && x->Active && x->Hidden);
    EXPECT_NE(opening, before);
    const std::uint64_t shown = frame(with);
    ASSERT_FALSE(x->Hidden);
    EXPECT_NE(shown, opening);
    // Then, once it has taken its size, the picture stays.
    std::uint64_t last = shown;
    int changes = 0;
    for (int i = 0; i < 5; ++i) {
        const std::uint64_t next = frame(with);
        if (next != last) ++changes;
        last = next;
    }
    EXPECT_LE(changes, 2);
    EXPECT_EQ(frame(with), last);
}

}  // namespace
}  // namespace tav::gui
