#include "terminal/terminal.hpp"

namespace tav {

TerminalState::TerminalState(std::uint16_t rows, std::uint16_t cols, std::uint32_t, float size)
    : font_size(size), grid_cols(cols), grid_rows(rows) {}
TerminalState::~TerminalState() = default;
TerminalState::TerminalState(TerminalState&&) noexcept = default;
TerminalState& TerminalState::operator=(TerminalState&&) noexcept = default;

void feed_output(TerminalState&, std::span<const std::uint8_t>) {}

TerminalInput terminal_view(TerminalState&, bool) {
    return {};
}

}  // namespace tav
