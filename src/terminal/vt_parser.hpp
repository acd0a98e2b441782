#pragma once
// The terminal's VT engine: the DEC/ECMA-48 parser state machine driving our own primary and
// alternate screens (screen.hpp), the way xterm interprets what programs send under
// TERM=xterm-256color. Everything is bounded: at most 32 parameters and sub-parameters per
// sequence (more are ignored, values clamped to 65535), strings cut at 64 KiB, repeats limited
// to the screen, so each byte costs bounded work and nothing moves the cursor or a scroll
// region off the screen. Answers to queries (device attributes, status and cursor position
// reports, mode reports) come back from process() for the caller to send to the server.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "terminal/screen.hpp"

namespace tav {

class VtParser {
  public:
    VtParser(std::uint16_t rows, std::uint16_t cols, std::uint32_t scrollback);
    ~VtParser();
    VtParser(VtParser&&) noexcept;
    VtParser& operator=(VtParser&&) noexcept;

    // Consumes any bytes; sequences and UTF-8 split across calls carry over. Returns the
    // replies the bytes asked for, in order (empty when none).
    std::string process(std::span<const std::uint8_t> bytes);
    // Resizes the primary and the alternate screen; soft-wrapped lines of the primary screen
    // are rewrapped and the cursor stays on its character.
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
    // Application cursor keys (DECCKM) and application keypad (DECKPAM) are on.
    bool app_cursor_keys() const;
    bool app_keypad() const;

    // The characters of a cell of one of its rows (base first, then combining ones); returns
    // how many.
    int cell_chars(const Cell& cell, char32_t out[kMaxCellChars]) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Columns a character takes: 2 for East Asian wide and full-width ones, 0 for combining marks
// and format characters (they join the character before them), else 1.
int char_width(char32_t cp);

}  // namespace tav
