// What painting one full 200 x 60 terminal screen costs: a headless ImGui frame (draw lists
// built, nothing rendered) around terminal_view, against drawing the same screen the same way
// from libvterm's own screen layer (vterm_screen_get_cell per cell).

#include <benchmark/benchmark.h>
#include <imgui.h>
#if TAVORINE_HAVE_VTERM
#include <vterm.h>
#endif

#include <cfloat>
#include <string>
#include <vector>

#include "gui/fonts.hpp"
#include "support/headless_imgui.hpp"
#include "terminal/paint.hpp"
#include "terminal/terminal.hpp"
#include "terminal_streams.hpp"

namespace {

using namespace tav;

constexpr std::uint16_t kRows = 60;
constexpr std::uint16_t kCols = 200;

// The screenful at the end of a stream.
std::string last_screen(const std::string& s) {
    return s.substr(s.size() - std::size_t(kRows) * 1000);
}

struct Headless {
    Headless() {
        test::create_headless_context(ImVec2(2400, 1400));
        ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    }
    ~Headless() { ImGui::DestroyContext(); }
    ImVec2 size(float font_size) const {
        ImFont* f = gui::mono_font(font_size);
        const float cw = f->CalcTextSizeA(font_size, FLT_MAX, 0, "M").x;
        return ImVec2(12 + kCols * cw + 1, 8 + kRows * font_size + 1);
    }
    template <class F>
    void frame(ImVec2 size, F&& body) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(size);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
        ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::PopStyleVar(2);
        body();
        ImGui::End();
        ImGui::Render();
    }
};

// Every cell written, the background changing every few cells: the most a screen can hold.
std::string dense_screen() {
    std::string s;
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kCols; ++c) {
            if (c % 5 == 0) s += "\x1b[48;5;" + std::to_string(16 + (r * 7 + c) % 216) + "m";
            s += char('!' + (r + c) % 90);
        }
        s += "\x1b[0m";
        if (r + 1 < kRows) s += "\r\n";
    }
    return s;
}

const char* kScreenNames[] = {"sgr", "utf8-wide", "dense"};

const std::string& screen_stream(int which) {
    static const std::string streams[] = {last_screen(bench::sgr_stream()),
                                          last_screen(bench::utf8_stream()), dense_screen()};
    return streams[which];
}

void BM_PaintScreen(benchmark::State& state) {
    const int which = int(state.range(0));
    Headless h;
    TerminalState term(kRows, kCols, kScrollbackLines, 13);
    const std::string& s = screen_stream(which);
    feed_output(term, {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
    const ImVec2 size = h.size(term.font_size);
    h.frame(size, [&] { terminal_view(term, true); });
    if (term.grid_cols != kCols || term.grid_rows != kRows) state.SkipWithError("grid size");
    std::size_t vertices = 0;
    for (auto _ : state) {
        h.frame(size, [&] {
            terminal_view(term, true);
            vertices = ImGui::GetWindowDrawList()->VtxBuffer.size();
        });
    }
    state.counters["vertices"] = double(vertices);
    state.SetLabel(kScreenNames[which]);
}
BENCHMARK(BM_PaintScreen)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

#if TAVORINE_HAVE_VTERM
ImU32 vterm_colour(VTermScreen* screen, VTermColor c, bool fg) {
    if (fg ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c))
        return fg ? IM_COL32(0xCC, 0xCC, 0xCC, 0xFF) : IM_COL32(0x12, 0x14, 0x17, 0xFF);
    if (VTERM_COLOR_IS_INDEXED(&c)) {
        const std::uint32_t rgb = palette_rgb(c.indexed.idx);
        return IM_COL32((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, 0xFF);
    }
    vterm_screen_convert_color_to_rgb(screen, &c);
    return IM_COL32(c.rgb.red, c.rgb.green, c.rgb.blue, 0xFF);
}

// The same drawing (background runs, one glyph per cell at its column, underline runs left
// out) from libvterm's screen layer.
void BM_PaintLibvtermScreen(benchmark::State& state) {
    const int which = int(state.range(0));
    Headless h;
    VTerm* vt = vterm_new(kRows, kCols);
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    const std::string& s = screen_stream(which);
    vterm_input_write(vt, s.data(), s.size());
    const ImVec2 size = h.size(13);
    ImFont* font = gui::mono_font(13);
    const float cw = font->CalcTextSizeA(13, FLT_MAX, 0, "M").x;
    const ImU32 view_bg = IM_COL32(0x12, 0x14, 0x17, 0xFF);
    std::vector<ImU32> fg(kCols), bg(kCols);
    std::vector<VTermScreenCell> cells(kCols);
    for (auto _ : state) {
        h.frame(size, [&] {
            ImDrawList* dl = ImGui::GetWindowDrawList();
            const ImVec2 o = ImGui::GetCursorScreenPos();
            dl->AddRectFilled(o, ImVec2(o.x + size.x, o.y + size.y), view_bg);
            for (int r = 0; r < kRows; ++r) {
                for (int c = 0; c < kCols; ++c) {
                    vterm_screen_get_cell(screen, VTermPos{r, c}, &cells[std::size_t(c)]);
                    VTermScreenCell& cell = cells[std::size_t(c)];
                    fg[std::size_t(c)] = vterm_colour(screen, cell.fg, true);
                    bg[std::size_t(c)] = vterm_colour(screen, cell.bg, false);
                    if (cell.attrs.reverse) std::swap(fg[std::size_t(c)], bg[std::size_t(c)]);
                }
                const float y = o.y + 4 + float(r) * 13;
                for (int c = 0; c < kCols;) {
                    int e = c + 1;
                    while (e < kCols && bg[std::size_t(e)] == bg[std::size_t(c)]) ++e;
                    if (bg[std::size_t(c)] != view_bg)
                        dl->AddRectFilled(ImVec2(o.x + 6 + float(c) * cw, y),
                                          ImVec2(o.x + 6 + float(e) * cw, y + 13),
                                          bg[std::size_t(c)]);
                    c = e;
                }
                for (int c = 0; c < kCols; ++c) {
                    const VTermScreenCell& cell = cells[std::size_t(c)];
                    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i) {
                        const std::uint32_t ch = cell.chars[i];
                        if (ch == ' ') continue;
                        font->RenderChar(dl, 13, ImVec2(o.x + 6 + float(c) * cw, y),
                                         fg[std::size_t(c)], ImWchar(ch > 0xFFFF ? 0xFFFD : ch));
                    }
                }
            }
        });
    }
    vterm_free(vt);
    state.SetLabel(kScreenNames[which]);
}
BENCHMARK(BM_PaintLibvtermScreen)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

BENCHMARK_MAIN();
