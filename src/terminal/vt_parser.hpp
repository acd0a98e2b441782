#pragma once
// The VT parser of a terminal: libvterm's parser and state layer drive our own primary and
// alternate screens (screen.hpp). Replies the parser would send back (answers to terminal
// queries) are discarded: the terminal only sends what the user types and pastes.

#include <cstdint>
#include <memory>
#include <span>

#include "terminal/screen.hpp"

namespace tav {

class VtParser {
  public:
    VtParser(std::uint16_t rows, std::uint16_t cols, std::uint32_t scrollback);
    ~VtParser();
    VtParser(VtParser&&) noexcept;
    VtParser& operator=(VtParser&&) noexcept;

    // Consumes any bytes; sequences and UTF-8 split across calls carry over.
    void process(std::span<const std::uint8_t> bytes);
    // Resizes the primary and the alternate screen.
    void set_size(std::uint16_t rows, std::uint16_t cols);
    std::uint16_t rows() const;
    std::uint16_t cols() const;

    // The active screen (the alternate one while a full-screen program uses it).
    const Screen& screen() const;
    std::uint64_t scrollback_rows() const { return screen().scrollback_rows(); }
    std::uint64_t total_rows() const { return screen().total_rows(); }
    // Rows the active screen has dropped from its oldest end since it was created.
    std::uint64_t dropped_rows() const { return screen().dropped_rows(); }
    // How many lines the visible page is scrolled back; clamped to the scrollback rows held.
    std::uint64_t scrollback_offset() const { return screen().offset(); }
    void set_scrollback_offset(std::uint64_t n);
    // Absolute row of the top row of the visible page.
    std::uint64_t view_top() const { return scrollback_rows() - scrollback_offset(); }
    // The cells of an absolute row (cols() of them) and its soft-wrap flag.
    const Cell* row(std::uint64_t abs) const { return screen().row(abs); }
    bool row_wrapped(std::uint64_t abs) const { return screen().wrapped(abs); }
    // A row of the visible page; r < rows().
    const Cell* view_row(std::uint16_t r) const { return row(view_top() + r); }

    struct Pos {
        std::uint16_t row = 0;
        std::uint16_t col = 0;
    };
    Pos cursor() const;
    bool alternate_screen() const;
    bool cursor_hidden() const;
    bool bracketed_paste() const;

    // The characters of a cell (base first, then combining ones); returns how many.
    int cell_chars(const Cell& cell, char32_t out[kMaxCellChars]) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tav
