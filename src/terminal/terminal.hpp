#pragma once
// The terminal of an SSH tab: screens and scrollback fed by the VT parser, and its view.
// (Placeholder interface: the state, view, input and find bar fill it in.)

#include <cstdint>
#include <span>
#include <vector>

namespace tav {

struct TerminalInput {
    std::vector<std::uint8_t> bytes;  // to send to the server
    bool grid_valid = false;
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;
};

class TerminalState {
  public:
    TerminalState(std::uint16_t rows, std::uint16_t cols, std::uint32_t scrollback,
                  float font_size);
    ~TerminalState();
    TerminalState(TerminalState&&) noexcept;
    TerminalState& operator=(TerminalState&&) noexcept;

    float font_size = 13.0f;
    std::uint16_t grid_cols = 100;
    std::uint16_t grid_rows = 30;
};

// Runs the server's bytes through the VT parser, in order; partial sequences carry over.
void feed_output(TerminalState& term, std::span<const std::uint8_t> bytes);

// Draws the terminal into the space the UI offers; with focus, keys and pastes become bytes.
TerminalInput terminal_view(TerminalState& term, bool focus);

}  // namespace tav
