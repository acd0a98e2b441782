#include <algorithm>
#include <cmath>

#include "terminal/terminal.hpp"

namespace tav {

float terminal_font_size(std::optional<float> session_size) {
    if (!session_size || !std::isfinite(*session_size)) return kDefaultFontSize;
    return std::clamp(std::round(*session_size), kMinFontSize, kMaxFontSize);
}

TerminalState::TerminalState(std::uint16_t rows, std::uint16_t cols, std::uint32_t scrollback,
                             float size)
    : parser(rows, cols, scrollback),
      font_size(terminal_font_size(size)),
      grid_cols(parser.cols()),
      grid_rows(parser.rows()) {}

TerminalState::~TerminalState() = default;
TerminalState::TerminalState(TerminalState&&) noexcept = default;
TerminalState& TerminalState::operator=(TerminalState&&) noexcept = default;

void apply_scroll_offset(TerminalState& term) {
    term.parser.set_scrollback_offset(std::min(term.scroll_offset, term.parser.scrollback_rows()));
}

std::string feed_output(TerminalState& term, std::span<const std::uint8_t> bytes) {
    const bool alt_before = term.parser.alternate_screen();
    const std::uint64_t dropped_before = term.parser.dropped_rows();
    std::string replies = term.parser.process(bytes);
    term.scroll_offset = term.parser.scrollback_offset();
    if (!term.dragging) {
        term.selection.reset();
    } else if (term.selection && term.parser.alternate_screen() == alt_before) {
        // Rows that left the oldest end renumber the rest: keep the selection on its text.
        const std::uint64_t gone = term.parser.dropped_rows() - dropped_before;
        auto shift = [gone](std::uint64_t& row) { row = row > gone ? row - gone : 0; };
        shift(term.selection->start_row);
        shift(term.selection->end_row);
    }
    if (term.find) term.find->dirty = true;
    if (!term.dragging && term.scroll_offset != 0) {
        term.scroll_offset = 0;
        term.parser.set_scrollback_offset(0);
    }
    return replies;
}

}  // namespace tav
