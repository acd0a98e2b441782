#pragma once
// The terminal's screens. Each screen keeps its rows as a ring of row slots: a line feed at the
// bottom advances the ring (the top row becomes the newest scrollback row, the oldest
// scrollback row is reused as the new bottom row) instead of moving cells. The primary screen
// holds its scrollback in the same ring; the alternate screen has none. Rows are numbered
// absolutely from the oldest scrollback row.
//
// Combining marks live with their row: a cell names an entry of its row's own mark list, so
// writing a mark costs the same whatever the other rows hold, and clearing a row frees its
// marks.

#include <array>
#include <cstdint>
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

// A cell's layout and its rarer attributes.
enum : std::uint8_t {
    CellWide = 0x01,      // first half of a character two columns wide
    CellWideCont = 0x02,  // second half of a wide character (holds no characters)
    CellFaint = 0x04,
    CellConceal = 0x08,
    CellOverline = 0x10,
    CellAttrFlags = CellFaint | CellConceal | CellOverline,
};

struct Cell {
    char32_t ch = 0;  // base character; 0 when the cell holds no characters
    CellColor fg;
    CellColor bg;
    std::uint16_t comb = 0;  // combining characters: see kInlineMark
    std::uint8_t attrs = 0;
    std::uint8_t flags = 0;

    bool has_chars() const { return ch != 0; }
};
static_assert(sizeof(Cell) == 16);

// A base character and at most this many characters in all per cell.
inline constexpr int kMaxCellChars = 6;
// Cell::comb: 0 when the cell has no combining characters; from kInlineMark on, a single mark
// of U+0300..U+037F held in the cell itself (the common accent costs no storage); below it,
// 1 + the index of the cell's entry in its row's mark list.
inline constexpr std::uint16_t kInlineMark = 0xFF80;
// The combining characters of one cell, 0-terminated when fewer than the room.
using CellMarks = std::array<char32_t, kMaxCellChars - 1>;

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
    bool wrapped_slot(std::uint32_t slot) const { return wrapped_[slot] != 0; }
    void set_wrapped_slot(std::uint32_t slot, bool on) { wrapped_[slot] = on ? 1 : 0; }

    // The combining characters of a cell of this screen, 0-terminated when fewer than the room;
    // false when it has none (or names a list entry and is not one of this screen's cells).
    bool marks(const Cell* cell, CellMarks& out) const;
    // Adds a combining character to a cell of a screen row; false when the cell has no room.
    bool add_mark(int screen_row, int col, char32_t mark);
    // True when the cell lies in this screen's storage.
    bool owns(const Cell* cell) const;

    // Scrolls the screen rows [top, bottom) by n: n > 0 moves the content up (rows leave at
    // the top: into the scrollback when top is 0, keep is set and the screen has one), n < 0
    // down. The rows that come in are cleared to blank with the given colours.
    void scroll_rows(int top, int bottom, int n, const Cell& blank, bool keep);
    // Moves the cells of screen row r between the columns [left, right) sideways: n > 0 to the
    // left, n < 0 to the right; the columns that come in are cleared.
    void scroll_cols(int r, int left, int right, int n, const Cell& blank);
    // Clears a rectangle; selective keeps protected cells.
    void erase(int top, int bottom, int left, int right, bool selective, const Cell& blank);
    // Clears the whole scrollback (the screen rows stay).
    void clear_scrollback();

    struct Pos {
        int row = 0;
        int col = 0;
    };
    // New size; returns where the cursor's character went. With reflow, soft-wrapped lines
    // (scrollback included) are rewrapped to the new width; the rows below the cursor that are
    // blank go first, then the top rows move into the scrollback (or are dropped without one);
    // growing brings scrollback rows back. Without reflow, rows are cut or padded on the right
    // and, when the cursor would fall off the bottom, top rows leave.
    Pos resize(std::uint16_t rows, std::uint16_t cols, Pos cursor, bool reflow);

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
    // Drops the entries of a slot's mark list that no cell names any more.
    void compact_marks(std::uint32_t slot);
    Pos resize_reflow(std::uint16_t rows, std::uint16_t cols, Pos cursor);
    Pos resize_cut(std::uint16_t rows, std::uint16_t cols, Pos cursor);

    std::uint16_t rows_;
    std::uint16_t cols_;
    std::uint32_t max_sb_;
    std::uint64_t cap_;
    std::vector<Cell> cells_;                    // up to cap_ slots of cols_ cells, grown on demand
    std::vector<std::uint8_t> wrapped_;          // per slot: soft-wrapped into the next row
    std::vector<std::vector<CellMarks>> marks_;  // per slot: its cells' combining characters
    std::vector<std::uint32_t> ring_;            // ring position -> slot
    std::uint64_t head_ = 0;                     // ring position of absolute row 0
    std::uint64_t sb_ = 0;
    std::uint64_t offset_ = 0;
    std::uint64_t dropped_ = 0;
    std::vector<std::uint32_t> tmp_ids_;
};

}  // namespace tav
