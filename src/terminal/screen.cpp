#include "terminal/screen.hpp"

#include <algorithm>
#include <cstring>
#include <functional>

namespace tav {

Screen::Screen(std::uint16_t rows, std::uint16_t cols, std::uint32_t max_scrollback)
    : rows_(std::max<std::uint16_t>(rows, 1)),
      cols_(std::max<std::uint16_t>(cols, 1)),
      max_sb_(max_scrollback),
      cap_(std::uint64_t(max_scrollback) + rows_),
      cells_(std::size_t(rows_) * cols_),
      wrapped_(std::size_t(cap_), 0),
      marks_(std::size_t(cap_)),
      ring_(std::size_t(cap_)) {
    for (std::size_t i = 0; i < ring_.size(); ++i) ring_[i] = std::uint32_t(i);
}

void Screen::ensure_slot(std::uint32_t slot) {
    const std::size_t need = (std::size_t(slot) + 1) * cols_;
    if (need <= cells_.size()) return;
    const std::size_t most = std::size_t(cap_) * cols_;
    cells_.resize(std::min(most, std::max(need, cells_.size() + cells_.size() / 2)));
}

namespace {

// A blank of the default colours is all zero bytes: cleared with memset, the fastest way.
void fill_cells(Cell* c, std::size_t n, const Cell& blank) {
    static constexpr Cell kZero{};
    if (std::memcmp(&blank, &kZero, sizeof(Cell)) == 0) {
        std::memset(static_cast<void*>(c), 0, n * sizeof(Cell));
    } else {
        std::fill(c, c + n, blank);
    }
}

}  // namespace

void Screen::clear_slot(std::uint32_t slot, const Cell& blank) {
    ensure_slot(slot);
    Cell* c = slot_cells(slot);
    fill_cells(c, cols_, blank);
    wrapped_[slot] = 0;
    marks_[slot].clear();
}

bool Screen::slot_blank(std::uint32_t slot) const {
    const Cell* c = &cells_[std::size_t(slot) * cols_];
    for (int i = 0; i < cols_; ++i)
        if (c[i].ch != 0 || c[i].bg.kind != CellColor::Default) return false;
    return true;
}

// Rotates the slots of the screen rows [top, bottom): n > 0 towards the top, n < 0 towards
// the bottom.
void Screen::rotate_screen_ids(int top, int bottom, int n) {
    const int h = bottom - top;
    tmp_ids_.resize(std::size_t(h));
    for (int i = 0; i < h; ++i) tmp_ids_[std::size_t(i)] = screen_slot(top + i);
    const int k = ((n % h) + h) % h;
    std::rotate(tmp_ids_.begin(), tmp_ids_.begin() + k, tmp_ids_.end());
    for (int i = 0; i < h; ++i)
        ring_[std::size_t(ring_pos(sb_ + std::uint64_t(top + i)))] = tmp_ids_[std::size_t(i)];
}

void Screen::scroll_rows(int top, int bottom, int n, const Cell& blank, bool keep) {
    top = std::clamp(top, 0, int(rows_));
    bottom = std::clamp(bottom, top, int(rows_));
    const int h = bottom - top;
    if (h == 0 || n == 0) return;
    if (n > 0 && top == 0 && keep) {
        // Rows leave at the top of the screen: the ring advances, so the top row becomes the
        // newest scrollback row (or, with no room left, the oldest one is reused).
        n = std::min(n, h);
        for (int i = 0; i < n; ++i) {
            if (sb_ < max_sb_) {
                ++sb_;
                if (offset_ > 0) ++offset_;
            } else {
                head_ = head_ + 1 == cap_ ? 0 : head_ + 1;
                if (max_sb_ > 0) {
                    ++dropped_;
                    // Keep a scrolled-back view on the same text.
                    if (offset_ > 0 && offset_ < sb_) ++offset_;
                }
            }
            clear_slot(screen_slot(rows_ - 1), blank);
            // Rows below the scroll region stay where they are.
            if (bottom < rows_) rotate_screen_ids(bottom - 1, rows_, -1);
        }
        return;
    }
    if (n >= h || -n >= h) {
        for (int r = top; r < bottom; ++r) clear_slot(screen_slot(r), blank);
        return;
    }
    rotate_screen_ids(top, bottom, n);
    if (n > 0) {
        for (int r = bottom - n; r < bottom; ++r) clear_slot(screen_slot(r), blank);
    } else {
        for (int r = top; r < top - n; ++r) clear_slot(screen_slot(r), blank);
    }
}

void Screen::scroll_cols(int r, int left, int right, int n, const Cell& blank) {
    if (r < 0 || r >= rows_) return;
    left = std::clamp(left, 0, int(cols_));
    right = std::clamp(right, left, int(cols_));
    const int w = right - left;
    if (w == 0 || n == 0) return;
    Cell* c = screen_row(r);
    if (n >= w || -n >= w) {
        std::fill(c + left, c + right, blank);
    } else if (n > 0) {
        std::memmove(static_cast<void*>(c + left), c + left + n, sizeof(Cell) * std::size_t(w - n));
        std::fill(c + right - n, c + right, blank);
    } else {
        const int m = -n;
        std::memmove(static_cast<void*>(c + left + m), c + left, sizeof(Cell) * std::size_t(w - m));
        std::fill(c + left, c + left + m, blank);
    }
}

void Screen::erase(int top, int bottom, int left, int right, bool selective, const Cell& blank) {
    top = std::clamp(top, 0, int(rows_));
    bottom = std::clamp(bottom, top, int(rows_));
    left = std::clamp(left, 0, int(cols_));
    right = std::clamp(right, left, int(cols_));
    for (int r = top; r < bottom; ++r) {
        const std::uint32_t slot = screen_slot(r);
        Cell* c = slot_cells(slot);
        if (selective) {
            for (int i = left; i < right; ++i)
                if (!(c[i].attrs & AttrProtected)) c[i] = blank;
        } else {
            std::fill(c + left, c + right, blank);
            if (right == cols_) wrapped_[slot] = 0;
            if (left == 0 && right == cols_) marks_[slot].clear();
        }
    }
}

bool Screen::owns(const Cell* cell) const {
    const std::less<const Cell*> lt;
    return !cells_.empty() && !lt(cell, cells_.data()) && lt(cell, cells_.data() + cells_.size());
}

bool Screen::marks(const Cell* cell, CellMarks& out) const {
    if (cell->comb == 0) return false;
    if (cell->comb >= kInlineMark) {
        out = {};
        out[0] = char32_t(0x300 + (cell->comb - kInlineMark));
        return true;
    }
    if (!owns(cell)) return false;
    const std::size_t slot = std::size_t(cell - cells_.data()) / cols_;
    const auto& list = marks_[slot];
    if (cell->comb > list.size()) return false;
    out = list[cell->comb - 1u];
    return true;
}

void Screen::compact_marks(std::uint32_t slot) {
    std::vector<CellMarks> fresh;
    Cell* c = slot_cells(slot);
    auto& list = marks_[slot];
    for (int i = 0; i < cols_; ++i) {
        if (c[i].comb == 0 || c[i].comb >= kInlineMark) continue;
        if (c[i].comb > list.size()) {
            c[i].comb = 0;
            continue;
        }
        fresh.push_back(list[c[i].comb - 1u]);
        c[i].comb = std::uint16_t(fresh.size());
    }
    list = std::move(fresh);
}

bool Screen::add_mark(int r, int col, char32_t mark) {
    if (r < 0 || r >= rows_ || col < 0 || col >= cols_) return false;
    const std::uint32_t slot = screen_slot(r);
    Cell& c = slot_cells(slot)[col];
    if (c.comb == 0 && mark >= 0x300 && mark < 0x380) {
        c.comb = std::uint16_t(kInlineMark + (mark - 0x300));
        return true;
    }
    auto& list = marks_[slot];
    CellMarks m{};
    if (c.comb >= kInlineMark) {
        // A second mark: both go to the row's list.
        m[0] = char32_t(0x300 + (c.comb - kInlineMark));
        m[1] = mark;
    } else if (c.comb != 0 && c.comb <= list.size()) {
        for (char32_t& x : list[c.comb - 1u]) {
            if (x == 0) {
                x = mark;
                return true;
            }
        }
        return false;
    }
    // Entries of overwritten cells pile up until the list is twice the row's width; then the
    // row alone is compacted, so each mark costs the same on average.
    const std::size_t most = kInlineMark - 1u;
    const std::size_t limit = std::min<std::size_t>(most, std::max<std::size_t>(16, 2u * cols_));
    if (list.size() >= limit) compact_marks(slot);
    if (list.size() >= most) return false;  // the cell keeps what it had
    if (m[0] == 0) m[0] = mark;
    list.push_back(m);
    c.comb = std::uint16_t(list.size());
    return true;
}

void Screen::clear_scrollback() {
    head_ = ring_pos(sb_);
    dropped_ += sb_;
    sb_ = 0;
    offset_ = 0;
}

namespace {

bool cell_blank(const Cell& c) {
    return c.ch == 0 && c.bg.kind == CellColor::Default && !(c.attrs & AttrReverse);
}

// New row storage, filled row by row.
struct RowBuilder {
    std::uint16_t cols;
    std::vector<Cell> cells;
    std::vector<std::uint8_t> wrapped;
    std::vector<std::vector<CellMarks>> marks;
    int col = 0;

    std::size_t rows() const { return wrapped.size(); }
    void new_row() {
        cells.resize(cells.size() + cols);
        wrapped.push_back(0);
        marks.emplace_back();
        col = 0;
    }
    // Places a cell (with its second half when wide) at the end of the line, starting a
    // continuation row when it does not fit; returns where it went.
    Screen::Pos put(const Cell& c, const CellMarks* m) {
        int w = (c.flags & CellWide) && cols >= 2 ? 2 : 1;
        if (col + w > cols) {
            wrapped.back() = 1;
            new_row();
        }
        Cell* row = &cells[(rows() - 1) * cols];
        Cell d = c;
        if (d.comb < kInlineMark) d.comb = 0;
        if (w == 1) d.flags = std::uint8_t(d.flags & ~(CellWide | CellWideCont));
        if (m != nullptr) {
            marks.back().push_back(*m);
            d.comb = std::uint16_t(marks.back().size());
        }
        row[col] = d;
        if (w == 2) {
            Cell e = c;
            e.ch = 0;
            e.comb = 0;
            e.flags = std::uint8_t(CellWideCont | (c.flags & CellAttrFlags));
            row[col + 1] = e;
        }
        const Screen::Pos at{int(rows() - 1), col};
        col += w;
        return at;
    }
};

}  // namespace

Screen::Pos Screen::resize(std::uint16_t rows, std::uint16_t cols, Pos cursor, bool reflow) {
    rows = std::max<std::uint16_t>(rows, 1);
    cols = std::max<std::uint16_t>(cols, 1);
    cursor.row = std::clamp(cursor.row, 0, rows_ - 1);
    cursor.col = std::clamp(cursor.col, 0, cols_ - 1);
    if (rows == rows_ && cols == cols_) return cursor;
    return reflow ? resize_reflow(rows, cols, cursor) : resize_cut(rows, cols, cursor);
}

Screen::Pos Screen::resize_reflow(std::uint16_t rows, std::uint16_t cols, Pos cursor) {
    // Rows below both the cursor and the last row holding anything are left out.
    const std::uint64_t cur_abs = sb_ + std::uint64_t(cursor.row);
    std::uint64_t last = cur_abs;
    for (int r = rows_ - 1; r > cursor.row; --r)
        if (!slot_blank(screen_slot(r))) {
            last = sb_ + std::uint64_t(r);
            break;
        }

    RowBuilder b{cols, {}, {}, {}, 0};
    b.cells.reserve(std::size_t(last + 1 + rows) * cols);
    Pos out{-1, -1};
    for (std::uint64_t abs = 0; abs <= last; ++abs) {
        b.new_row();
        // One logical line: its rows up to the first that is not soft-wrapped.
        for (;; ++abs) {
            const std::uint32_t slot = slot_at(abs);
            const Cell* c = &cells_[std::size_t(slot) * cols_];
            const bool cont = wrapped_[slot] != 0 && abs < last;
            int n = cols_;
            if (cont) {
                // A wide character that did not fit at the end left an empty cell behind.
                const Cell* next = row(abs + 1);
                if (c[n - 1].ch == 0 && !(c[n - 1].flags & CellWideCont) &&
                    (next[0].flags & CellWide))
                    --n;
            } else {
                while (n > 0 && cell_blank(c[n - 1])) --n;
            }
            if (abs == cur_abs) n = std::max(n, cursor.col + 1);
            Pos placed{int(b.rows()) - 1, b.col};
            for (int i = 0; i < n; ++i) {
                if (c[i].flags & CellWideCont) {
                    if (abs == cur_abs && i == cursor.col) out = {placed.row, placed.col + 1};
                    continue;
                }
                const CellMarks* m = nullptr;
                if (c[i].comb != 0 && c[i].comb <= marks_[slot].size())
                    m = &marks_[slot][c[i].comb - 1u];
                placed = b.put(c[i], m);
                if (abs == cur_abs && i == cursor.col) out = placed;
            }
            if (!cont) break;
        }
    }
    if (out.row < 0) out = {int(b.rows()) - 1, 0};
    out.col = std::min(out.col, cols - 1);

    std::size_t top = b.rows() > rows ? b.rows() - rows : 0;
    // The cursor stays on the screen, even when the rows below it no longer all fit.
    top = std::min(top, std::size_t(out.row));
    while (b.rows() < top + rows) b.new_row();
    if (b.rows() > top + rows) {
        b.cells.resize((top + rows) * cols);
        b.wrapped.resize(top + rows);
        b.marks.resize(top + rows);
    }
    out.row -= int(top);
    std::uint64_t sb = top;
    if (sb > max_sb_) {
        const std::size_t first = std::size_t(sb - max_sb_);
        b.cells.erase(b.cells.begin(), b.cells.begin() + std::ptrdiff_t(first * cols));
        b.wrapped.erase(b.wrapped.begin(), b.wrapped.begin() + std::ptrdiff_t(first));
        b.marks.erase(b.marks.begin(), b.marks.begin() + std::ptrdiff_t(first));
        dropped_ += first;
        sb = max_sb_;
    }

    cap_ = std::uint64_t(max_sb_) + rows;
    cells_ = std::move(b.cells);
    wrapped_ = std::move(b.wrapped);
    wrapped_.resize(std::size_t(cap_), 0);
    marks_ = std::move(b.marks);
    marks_.resize(std::size_t(cap_));
    ring_.resize(std::size_t(cap_));
    for (std::size_t i = 0; i < ring_.size(); ++i) ring_[i] = std::uint32_t(i);
    head_ = 0;
    sb_ = sb;
    rows_ = rows;
    cols_ = cols;
    offset_ = std::min(offset_, sb_);
    return out;
}

Screen::Pos Screen::resize_cut(std::uint16_t rows, std::uint16_t cols, Pos cursor) {
    // The rows in order; UINT32_MAX stands for a new blank row.
    constexpr std::uint32_t kBlank = UINT32_MAX;
    std::vector<std::uint32_t> order;
    order.reserve(std::size_t(sb_) + std::max(rows, rows_));
    for (std::uint64_t i = 0; i < total_rows(); ++i) order.push_back(slot_at(i));
    std::uint64_t sb = sb_;
    int delta = 0;
    if (rows < rows_) {
        const int excess = rows_ - rows;
        int drop = 0;
        while (drop < excess && rows_ - 1 - drop > cursor.row &&
               slot_blank(order[std::size_t(sb) + rows_ - 1 - drop]))
            ++drop;
        // The cursor's row stays on the screen: what no longer fits below it goes.
        const int up = std::min(excess - drop, cursor.row);
        order.resize(order.size() - std::size_t(excess - up));
        sb += std::uint64_t(up);
        delta = -up;
    } else if (rows > rows_) {
        const std::uint64_t pull = std::min<std::uint64_t>(sb, rows - rows_);
        sb -= pull;
        delta = int(pull);
        order.insert(order.end(), std::size_t(rows - rows_ - pull), kBlank);
    }
    std::size_t first = 0;
    if (sb > max_sb_) {
        first = std::size_t(sb - max_sb_);
        dropped_ += (max_sb_ > 0 ? sb - max_sb_ : 0);
        sb = max_sb_;
    }

    const std::uint64_t cap = std::uint64_t(max_sb_) + rows;
    const std::size_t used = order.size() - first;
    std::vector<Cell> cells(used * cols);
    std::vector<std::uint8_t> wrapped(std::size_t(cap), 0);
    std::vector<std::vector<CellMarks>> marks(static_cast<std::size_t>(cap));
    const int keep = std::min(cols, cols_);
    for (std::size_t i = first; i < order.size(); ++i) {
        const std::uint32_t src = order[i];
        if (src == kBlank) continue;
        const std::size_t dst = i - first;
        const Cell* s = &cells_[std::size_t(src) * cols_];
        Cell* d = &cells[dst * cols];
        std::copy(s, s + keep, d);
        // A wide character cut in half by the new edge goes.
        if (keep < cols_ && keep > 0 && (d[keep - 1].flags & CellWide)) d[keep - 1] = Cell{};
        // Cells keep their row, so the row's mark list goes with them unchanged.
        marks[dst] = std::move(marks_[src]);
        wrapped[dst] = cols == cols_ ? wrapped_[src] : 0;
    }
    cells_ = std::move(cells);
    wrapped_ = std::move(wrapped);
    marks_ = std::move(marks);
    ring_.resize(std::size_t(cap));
    for (std::size_t i = 0; i < ring_.size(); ++i) ring_[i] = std::uint32_t(i);
    cap_ = cap;
    head_ = 0;
    sb_ = sb;
    rows_ = rows;
    cols_ = cols;
    offset_ = std::min(offset_, sb_);
    return {std::clamp(cursor.row + delta, 0, rows - 1), std::min(cursor.col, cols - 1)};
}

}  // namespace tav
