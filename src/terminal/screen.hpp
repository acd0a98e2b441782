#pragma once
// The terminal's own screens under libvterm's state layer. Each screen keeps its rows as a
// ring of row slots: a line feed at the bottom advances the ring (the top row becomes the
// newest scrollback row, the oldest scrollback row is reused as the new bottom row) instead
// of moving cells. The primary screen holds its scrollback in the same ring; the alternate
// screen has none. Rows are numbered absolutely from the oldest scrollback row.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace tav {

// A cell colour: the terminal default, a palette index or 24-bit RGB.
struct CellColor {
    enum Kind : std::uint8_t { Default = 0, Indexed = 1, Rgb = 2 };
    std::uint8_t kind = Default;
    std::uint8_t r = 0;  // the palette index for Indexed
    std::uint8_t g = 0;
    std::uint8_t b = 0;

    bool operator==(const CellColor&) const = default;
};

enum : std::uint8_t {
    AttrUnderlineMask = 0x03,  // 0 none, 1 single, 2 double, 3 curly
    AttrReverse = 0x04,
    AttrBold = 0x08,
    AttrItalic = 0x10,
    AttrProtected = 0x20,
    AttrStrike = 0x40,
    AttrBlink = 0x80,
};

enum : std::uint8_t {
    CellWide = 0x01,      // first half of a character two columns wide
    CellWideCont = 0x02,  // second half of a wide character (holds no characters)
};

struct Cell {
    char32_t ch = 0;  // base character; 0 when the cell holds no characters
    CellColor fg;
    CellColor bg;
    std::uint16_t comb = 0;  // combining characters: 1 + index into the parser's pool; 0 none
    std::uint8_t attrs = 0;
    std::uint8_t flags = 0;

    bool has_chars() const { return ch != 0; }
};
static_assert(sizeof(Cell) == 16);

// A base character and at most this many characters in all per cell.
inline constexpr int kMaxCellChars = 6;

class Screen {
  public:
    Screen(std::uint16_t rows, std::uint16_t cols, std::uint32_t max_scrollback);

    std::uint16_t rows() const { return rows_; }
    std::uint16_t cols() const { return cols_; }
    std::uint64_t scrollback_rows() const { return sb_; }
    std::uint64_t total_rows() const { return sb_ + rows_; }
    std::uint64_t dropped_rows() const { return dropped_; }

    std::uint64_t offset() const { return offset_; }
    void set_offset(std::uint64_t n) { offset_ = n < sb_ ? n : sb_; }

    // Absolute row (0 = oldest scrollback row); abs < total_rows().
    Cell* row(std::uint64_t abs) { return &cells_[std::size_t(slot_at(abs)) * cols_]; }
    const Cell* row(std::uint64_t abs) const { return &cells_[std::size_t(slot_at(abs)) * cols_]; }
    bool wrapped(std::uint64_t abs) const { return wrapped_[slot_at(abs)] != 0; }

    // Screen row (0 = top of the live screen).
    std::uint32_t screen_slot(int r) const { return slot_at(sb_ + std::uint64_t(r)); }
    Cell* screen_row(int r) { return &cells_[std::size_t(screen_slot(r)) * cols_]; }
    Cell* slot_cells(std::uint32_t slot) { return &cells_[std::size_t(slot) * cols_]; }
    void set_wrapped_slot(std::uint32_t slot, bool on) { wrapped_[slot] = on ? 1 : 0; }

    // Scrolls the screen rows [top, bottom) by n: n > 0 moves the content up (rows leave at
    // the top: into the scrollback when top is 0 on a screen with one), n < 0 down. The rows
    // that come in are cleared to blank with the given colours.
    void scroll_rows(int top, int bottom, int n, const Cell& blank);
    // Moves cells inside the rows [top, bottom) sideways between the columns [left, right):
    // n > 0 to the left, n < 0 to the right; the columns that come in are cleared.
    void scroll_cols(int top, int bottom, int left, int right, int n, const Cell& blank);
    // Clears a rectangle; selective keeps protected cells.
    void erase(int top, int bottom, int left, int right, bool selective, const Cell& blank);
    // Copies a rectangle of cells (source and destination may overlap).
    void move_rect(int dst_top, int dst_left, int src_top, int src_left, int height, int width);

    // New size. The rows below the cursor that are blank go first; then the top rows move into
    // the scrollback (or are dropped without one). Growing brings scrollback rows back first.
    // cursor_row < 0: the screen is not active; its last non-blank row stands in for the
    // cursor. Returns how far the content moved down (negative: up).
    int resize(std::uint16_t rows, std::uint16_t cols, int cursor_row);

    // Every cell of every slot, for the combining pool's compaction.
    std::span<Cell> all_cells() { return cells_; }

  private:
    std::uint32_t slot_at(std::uint64_t abs) const {
        std::uint64_t pos = head_ + abs;
        if (pos >= cap_) pos -= cap_;
        return ring_[std::size_t(pos)];
    }
    std::uint64_t ring_pos(std::uint64_t abs) const {
        std::uint64_t pos = head_ + abs;
        return pos >= cap_ ? pos - cap_ : pos;
    }
    void clear_slot(std::uint32_t slot, const Cell& blank);
    // Slots get their cells when a row first needs them, so an empty scrollback costs nothing.
    void ensure_slot(std::uint32_t slot);
    bool slot_blank(std::uint32_t slot) const;
    void rotate_screen_ids(int top, int bottom, int n);

    std::uint16_t rows_;
    std::uint16_t cols_;
    std::uint32_t max_sb_;
    std::uint64_t cap_;
    std::vector<Cell> cells_;            // up to cap_ slots of cols_ cells, grown on demand
    std::vector<std::uint8_t> wrapped_;  // per slot: soft-wrapped into the next row
    std::vector<std::uint32_t> ring_;    // ring position -> slot
    std::uint64_t head_ = 0;             // ring position of absolute row 0
    std::uint64_t sb_ = 0;
    std::uint64_t offset_ = 0;
    std::uint64_t dropped_ = 0;
    std::vector<std::uint32_t> tmp_ids_;
};

}  // namespace tav
