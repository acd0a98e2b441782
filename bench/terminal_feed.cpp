// Throughput of the terminal's output feed (our VT engine and ring-buffer screens), against
// libvterm fed the same streams in the same run: its screen layer with a 5000-line
// scrollback, and its parser and state layer alone with callbacks that do nothing (a
// ceiling no terminal built on it can pass). Output is fed in 16 KiB pieces, the size of an
// SSH channel read.

#include <benchmark/benchmark.h>
#if TAVORINE_HAVE_VTERM
#include <vterm.h>
#endif

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "terminal/terminal.hpp"
#include "terminal_streams.hpp"

namespace {

using namespace tav;

constexpr std::uint16_t kRows = 60;
constexpr std::uint16_t kCols = 200;
constexpr std::size_t kPiece = 16 << 10;

const std::string& stream(int which) {
    static const std::string streams[] = {bench::plain_stream(), bench::sgr_stream(),
                                          bench::utf8_stream(), bench::accented_stream(),
                                          bench::plain_like_accented()};
    return streams[which];
}

void label(benchmark::State& state, int which) {
    static const char* names[] = {"plain", "sgr", "utf8-wide", "accented-400k", "plain-400k"};
    state.SetLabel(names[which]);
}

void BM_FeedOutput(benchmark::State& state) {
    const int which = int(state.range(0));
    const std::string& s = stream(which);
    const auto* data = reinterpret_cast<const std::uint8_t*>(s.data());
    TerminalState term(kRows, kCols, kScrollbackLines, 13);
    for (auto _ : state) {
        for (std::size_t off = 0; off < s.size(); off += kPiece)
            feed_output(term, {data + off, std::min(kPiece, s.size() - off)});
    }
    benchmark::DoNotOptimize(term.parser.scrollback_rows());
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(s.size()));
    label(state, which);
}
BENCHMARK(BM_FeedOutput)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

#if TAVORINE_HAVE_VTERM

// The baseline: libvterm's screen layer, its scrollback kept the way a terminal built on it
// keeps it (every line pushed off the top copied into a ring of 5000 lines).
struct Scrollback {
    std::vector<VTermScreenCell> cells = std::vector<VTermScreenCell>(std::size_t(5000) * kCols);
    std::size_t next = 0;
};

int push_line(int cols, const VTermScreenCell* cells, void* user) {
    auto* sb = static_cast<Scrollback*>(user);
    std::memcpy(&sb->cells[sb->next * kCols], cells,
                sizeof(VTermScreenCell) * std::size_t(std::min<int>(cols, kCols)));
    sb->next = (sb->next + 1) % 5000;
    return 1;
}

void discard(const char*, size_t, void*) {}

// A libvterm terminal of the benchmark's size that reads UTF-8 and drops its answers.
VTerm* new_vterm() {
    VTerm* vt = vterm_new(kRows, kCols);
    vterm_set_utf8(vt, 1);
    vterm_output_set_callback(vt, &discard, nullptr);
    return vt;
}

// The whole stream into libvterm, in pieces.
void write_pieces(VTerm* vt, const std::string& s) {
    for (std::size_t off = 0; off < s.size(); off += kPiece)
        vterm_input_write(vt, s.data() + off, std::min(kPiece, s.size() - off));
}

void BM_LibvtermScreenLayer(benchmark::State& state) {
    const int which = int(state.range(0));
    const std::string& s = stream(which);
    Scrollback sb;
    VTerm* vt = new_vterm();
    VTermScreen* screen = vterm_obtain_screen(vt);
    VTermScreenCallbacks cbs{};
    cbs.sb_pushline = &push_line;
    vterm_screen_set_callbacks(screen, &cbs, &sb);
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_reset(screen, 1);
    for (auto _ : state) write_pieces(vt, s);
    benchmark::DoNotOptimize(sb.next);
    vterm_free(vt);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(s.size()));
    label(state, which);
}
BENCHMARK(BM_LibvtermScreenLayer)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The ceiling: libvterm's parser and state layer alone, every callback doing nothing.
int ignore_glyph(VTermGlyphInfo*, VTermPos, void*) {
    return 1;
}
int ignore_move(VTermPos, VTermPos, int, void*) {
    return 1;
}
int ignore_scroll(VTermRect, int, int, void*) {
    return 1;
}
int ignore_erase(VTermRect, int, void*) {
    return 1;
}
int ignore_pen(VTermAttr, VTermValue*, void*) {
    return 1;
}
int ignore_prop(VTermProp, VTermValue*, void*) {
    return 1;
}

void BM_LibvtermStateLayerAlone(benchmark::State& state) {
    const int which = int(state.range(0));
    const std::string& s = stream(which);
    VTerm* vt = new_vterm();
    VTermState* vs = vterm_obtain_state(vt);
    VTermStateCallbacks cbs{};
    cbs.putglyph = &ignore_glyph;
    cbs.movecursor = &ignore_move;
    cbs.scrollrect = &ignore_scroll;
    cbs.erase = &ignore_erase;
    cbs.setpenattr = &ignore_pen;
    cbs.settermprop = &ignore_prop;
    vterm_state_set_callbacks(vs, &cbs, nullptr);
    vterm_state_reset(vs, 1);
    for (auto _ : state) write_pieces(vt, s);
    vterm_free(vt);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(s.size()));
    label(state, which);
}
BENCHMARK(BM_LibvtermStateLayerAlone)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
