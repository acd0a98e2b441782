// The program's own heap and resident size: the font atlas as the window bakes and uploads
// it, and a terminal tab with its 5000-line scrollback full. Reported as counters (MB); the
// timings are of no interest.

#include <benchmark/benchmark.h>
#include <imgui.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "gui/fonts.hpp"
#include "support/headless_imgui.hpp"
#include "terminal/terminal.hpp"
#include "terminal_streams.hpp"

namespace {

using namespace tav;

double heap_mb() {
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
}

double rss_mb() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The atlas the window starts with: baked, converted for the upload, then the CPU copy of its
// image dropped once the renderer holds it.
void BM_FontAtlas(benchmark::State& state) {
    const double before = heap_mb();
    double baked = 0, uploaded = 0, idle = 0;
    for (auto _ : state) {
        ImGuiContext* ctx = test::create_headless_context(ImVec2(1180, 760));
        uploaded = heap_mb() - before;
        gui::release_atlas_image();
        idle = heap_mb() - before;
        gui::rebuild_fonts();
        baked = heap_mb() - before;
        ImGui::DestroyContext(ctx);
    }
    state.counters["heap_baked_MB"] = baked;
    state.counters["heap_for_upload_MB"] = uploaded;
    state.counters["heap_idle_MB"] = idle;
    state.counters["rss_MB"] = rss_mb();
}
BENCHMARK(BM_FontAtlas)->Iterations(1)->Unit(benchmark::kMillisecond);

// One SSH tab's terminal, 200 x 60, after enough output to fill its scrollback.
void BM_FullTerminal(benchmark::State& state) {
    const std::string& s = bench::plain_stream();
    const double before = heap_mb();
    double used = 0;
    for (auto _ : state) {
        TerminalState term(60, 200, kScrollbackLines, 13);
        feed_output(term, {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
        used = heap_mb() - before;
        benchmark::DoNotOptimize(term.parser.scrollback_rows());
    }
    state.counters["heap_MB"] = used;
    state.counters["rss_MB"] = rss_mb();
}
BENCHMARK(BM_FullTerminal)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
