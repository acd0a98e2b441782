#include "terminal/paint.hpp"

#include <algorithm>
#include <utility>

#include "terminal/terminal.hpp"

namespace tav {

namespace {

constexpr std::uint32_t kAnsi[16] = {
    0x1C1F24, 0xE55151, 0x4CAF50, 0xD6A03C, 0x4D8FD6, 0xB46BD6, 0x3FB0A8, 0xCCCCCC,
    0x555A63, 0xFF6B6B, 0x6ED072, 0xF2C45F, 0x6FB0F5, 0xD18EF5, 0x5AD4CB, 0xFFFFFF,
};

constexpr std::uint32_t rgb(unsigned r, unsigned g, unsigned b) {
    return (std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | std::uint32_t(b);
}

}  // namespace

std::uint32_t palette_rgb(std::uint8_t i) {
    if (i < 16) return kAnsi[i];
    if (i < 232) {
        const unsigned j = i - 16u;
        auto level = [](unsigned k) { return k == 0 ? 0u : 55u + 40u * k; };
        return rgb(level(j / 36), level((j / 6) % 6), level(j % 6));
    }
    const unsigned v = 8u + 10u * (i - 232u);
    return rgb(v, v, v);
}

std::uint32_t cell_rgb(const CellColor& c, bool foreground) {
    switch (c.kind) {
        case CellColor::Indexed:
            return palette_rgb(c.r);
        case CellColor::Rgb:
            return rgb(c.r, c.g, c.b);
        default:
            return foreground ? kDefaultText : kViewBackground;
    }
}

void row_looks(const TerminalState& term, std::uint16_t r, bool cursor_shown,
               std::vector<CellLook>& out) {
    const VtParser& p = term.parser;
    const int cols = term.grid_cols;
    out.assign(std::size_t(cols), CellLook{});
    if (r < p.rows()) {
        const Cell* cells = p.view_row(r);
        const int n = std::min<int>(cols, p.cols());
        for (int c = 0; c < n; ++c) {
            const Cell& cell = cells[c];
            CellLook& l = out[std::size_t(c)];
            l.fg = cell_rgb(cell.fg, true);
            l.bg = cell_rgb(cell.bg, false);
            if (cell.attrs & AttrReverse) std::swap(l.fg, l.bg);
            l.underline = (cell.attrs & AttrUnderlineMask) != 0;
        }
    }

    if (term.selection && !term.selection->empty()) {
        const Selection& s = *term.selection;
        std::pair<std::uint64_t, std::uint16_t> a{s.start_row, s.start_col};
        std::pair<std::uint64_t, std::uint16_t> b{s.end_row, s.end_col};
        if (b < a) std::swap(a, b);
        const std::uint64_t row = p.view_top() + r;
        if (row >= a.first && row <= b.first) {
            const int from = row == a.first ? a.second : 0;
            const int to = row == b.first ? std::min<int>(b.second, cols - 1) : cols - 1;
            for (int c = from; c <= to; ++c) out[std::size_t(c)].bg = kSelectionBackground;
        }
    }

    if (term.find && !term.find->dirty && !term.find->matches.empty()) {
        const FindState& f = *term.find;
        const std::uint64_t base =
            f.rows_at_refresh > term.scroll_offset ? f.rows_at_refresh - term.scroll_offset : 0;
        const std::uint64_t row = base + r;
        auto it = std::lower_bound(f.matches.begin(), f.matches.end(), row,
                                   [](const FindMatch& m, std::uint64_t v) { return m.row < v; });
        for (; it != f.matches.end() && it->row == row; ++it) {
            const bool current = f.current && *f.current == std::uint64_t(it - f.matches.begin());
            const int to = std::min<int>(it->last_col, cols - 1);
            // Matches of one row never overlap, so each cell has at most one.
            for (int c = it->first_col; c <= to; ++c) {
                CellLook& l = out[std::size_t(c)];
                l.bg = current ? kCurrentHitBackground : kFindHitBackground;
                l.fg = kFindHitText;
            }
        }
    }

    if (cursor_shown) {
        const auto cur = p.cursor();
        if (cur.row == r && cur.col < cols) {
            CellLook& l = out[cur.col];
            std::swap(l.fg, l.bg);
        }
    }
}

}  // namespace tav
