// What one frame of the text editor costs with a 10 MiB file open: the text field idle, and
// the text field holding the keyboard (ImGui keeps its own copy of the text while it edits).

#include <benchmark/benchmark.h>

#include <optional>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>

#include "support/headless_imgui.hpp"
#include "support/temp_dir.hpp"
#include "tools/editor_window.hpp"

namespace {

using namespace tav;

// 10 MiB of 80-column lines of text.
std::string ten_mebibytes() {
    std::string line(79, 'x');
    line += '\n';
    std::string text;
    text.reserve(kEditorMaxBytes);
    while (text.size() + line.size() <= kEditorMaxBytes) text += line;
    text.append(kEditorMaxBytes - text.size(), 'y');
    return text;
}

class EditorFrame {
  public:
    EditorFrame() : ctx_(test::create_headless_context({1280, 800})) {
        state_.emplace();
        state_->text = ten_mebibytes();
        state_->saved_text = state_->text;
    }
    ~EditorFrame() { ImGui::DestroyContext(ctx_); }

    void frame() {
        ImGui::NewFrame();
        editor_tool(state_);
        ImGui::Render();
    }
    // Clicks into the text field so that it holds the keyboard.
    void focus_text() {
        ImGuiIO& io = ImGui::GetIO();
        frame();
        ImGuiWindow* w = ImGui::FindWindowByName("###tool3");
        io.MousePos = {w->InnerRect.GetCenter().x,
                       w->InnerRect.Min.y + w->InnerRect.GetHeight() * 0.7f};
        frame();
        io.MouseDown[0] = true;
        frame();
        io.MouseDown[0] = false;
        frame();
    }
    bool text_active() const { return ImGui::GetActiveID() != 0; }

  private:
    ImGuiContext* ctx_;
    std::optional<EditorState> state_;
};

void BM_EditorFrameIdle(benchmark::State& state) {
    EditorFrame e;
    for (int i = 0; i < 3; ++i) e.frame();
    for (auto _ : state) e.frame();
}
BENCHMARK(BM_EditorFrameIdle)->Unit(benchmark::kMillisecond);

void BM_EditorFrameEditing(benchmark::State& state) {
    EditorFrame e;
    e.focus_text();
    if (!e.text_active()) {
        state.SkipWithError("the text field did not take the keyboard");
        return;
    }
    for (auto _ : state) e.frame();
}
BENCHMARK(BM_EditorFrameEditing)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
