#include "terminal/screen.hpp"

#include <algorithm>
#include <cstring>

namespace tav {

Screen::Screen(std::uint16_t rows, std::uint16_t cols, std::uint32_t max_scrollback)
    : rows_(std::max<std::uint16_t>(rows, 1)),
      cols_(std::max<std::uint16_t>(cols, 1)),
      max_sb_(max_scrollback),
      cap_(std::uint64_t(max_scrollback) + rows_),
      cells_(std::size_t(rows_) * cols_),
      wrapped_(std::size_t(cap_), 0),
      ring_(std::size_t(cap_)) {
    for (std::size_t i = 0; i < ring_.size(); ++i) ring_[i] = std::uint32_t(i);
}

void Screen::ensure_slot(std::uint32_t slot) {
    const std::size_t need = (std::size_t(slot) + 1) * cols_;
    if (need <= cells_.size()) return;
    const std::size_t most = std::size_t(cap_) * cols_;
    cells_.resize(std::min(most, std::max(need, cells_.size() + cells_.size() / 2)));
}

void Screen::clear_slot(std::uint32_t slot, const Cell& blank) {
    ensure_slot(slot);
    Cell* c = slot_cells(slot);
    std::fill(c, c + cols_, blank);
    wrapped_[slot] = 0;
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

void Screen::scroll_rows(int top, int bottom, int n, const Cell& blank) {
    top = std::clamp(top, 0, int(rows_));
    bottom = std::clamp(bottom, top, int(rows_));
    const int h = bottom - top;
    if (h == 0 || n == 0) return;
    if (n > 0 && top == 0) {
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

void Screen::scroll_cols(int top, int bottom, int left, int right, int n, const Cell& blank) {
    top = std::clamp(top, 0, int(rows_));
    bottom = std::clamp(bottom, top, int(rows_));
    left = std::clamp(left, 0, int(cols_));
    right = std::clamp(right, left, int(cols_));
    const int w = right - left;
    if (w == 0 || n == 0) return;
    for (int r = top; r < bottom; ++r) {
        Cell* c = screen_row(r);
        if (n >= w || -n >= w) {
            std::fill(c + left, c + right, blank);
        } else if (n > 0) {
            std::memmove(static_cast<void*>(c + left), c + left + n, sizeof(Cell) * (w - n));
            std::fill(c + right - n, c + right, blank);
        } else {
            const int m = -n;
            std::memmove(static_cast<void*>(c + left + m), c + left, sizeof(Cell) * (w - m));
            std::fill(c + left, c + left + m, blank);
        }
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
        }
    }
}

void Screen::move_rect(int dst_top, int dst_left, int src_top, int src_left, int height,
                       int width) {
    if (height <= 0 || width <= 0) return;
    auto in = [&](int top, int left) {
        return top >= 0 && left >= 0 && top + height <= rows_ && left + width <= cols_;
    };
    if (!in(dst_top, dst_left) || !in(src_top, src_left)) return;
    std::vector<Cell> tmp(std::size_t(height) * width);
    std::vector<std::uint8_t> wraps(static_cast<std::size_t>(height));
    for (int r = 0; r < height; ++r) {
        const Cell* s = screen_row(src_top + r) + src_left;
        std::copy(s, s + width, tmp.begin() + std::ptrdiff_t(r) * width);
        wraps[std::size_t(r)] = wrapped_[screen_slot(src_top + r)];
    }
    for (int r = 0; r < height; ++r) {
        Cell* d = screen_row(dst_top + r) + dst_left;
        std::copy(tmp.begin() + std::ptrdiff_t(r) * width,
                  tmp.begin() + std::ptrdiff_t(r + 1) * width, d);
        if (width == cols_) wrapped_[screen_slot(dst_top + r)] = wraps[std::size_t(r)];
    }
}

int Screen::resize(std::uint16_t rows, std::uint16_t cols, int cursor_row) {
    rows = std::max<std::uint16_t>(rows, 1);
    cols = std::max<std::uint16_t>(cols, 1);
    if (rows == rows_ && cols == cols_) return 0;

    // The rows in order; UINT32_MAX stands for a new blank row.
    constexpr std::uint32_t kBlank = UINT32_MAX;
    std::vector<std::uint32_t> order;
    order.reserve(std::size_t(sb_) + std::max(rows, rows_));
    for (std::uint64_t i = 0; i < total_rows(); ++i) order.push_back(slot_at(i));
    std::uint64_t sb = sb_;
    int delta = 0;

    if (cursor_row < 0) {
        cursor_row = 0;
        for (int r = rows_ - 1; r >= 0; --r)
            if (!slot_blank(screen_slot(r))) {
                cursor_row = r;
                break;
            }
    }
    if (rows < rows_) {
        const int excess = rows_ - rows;
        int drop = 0;
        while (drop < excess && rows_ - 1 - drop > cursor_row &&
               slot_blank(order[std::size_t(sb) + rows_ - 1 - drop]))
            ++drop;
        order.resize(order.size() - std::size_t(drop));
        const int up = excess - drop;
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
        wrapped[dst] = wrapped_[src];
    }
    cells_ = std::move(cells);
    wrapped_ = std::move(wrapped);
    ring_.resize(std::size_t(cap));
    for (std::size_t i = 0; i < ring_.size(); ++i) ring_[i] = std::uint32_t(i);
    cap_ = cap;
    head_ = 0;
    sb_ = sb;
    rows_ = rows;
    cols_ = cols;
    offset_ = std::min(offset_, sb_);
    return delta;
}

}  // namespace tav
