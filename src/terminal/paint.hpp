#pragma once
// The colours of the terminal view and how a cell's look is worked out from the parser's cell,
// the selection, the find hits and the cursor.

#include <cstdint>
#include <vector>

#include "terminal/screen.hpp"

namespace tav {

class TerminalState;

// Colours as 0xRRGGBB.
inline constexpr std::uint32_t kViewBackground = 0x121417;
inline constexpr std::uint32_t kDefaultText = 0xCCCCCC;
inline constexpr std::uint32_t kSelectionBackground = 0x264F78;
inline constexpr std::uint32_t kFindHitBackground = 0x8A6D1C;
inline constexpr std::uint32_t kCurrentHitBackground = 0xF08C1E;
inline constexpr std::uint32_t kFindHitText = 0x101010;
inline constexpr std::uint32_t kScrollNoticeText = 0x8C8C8C;

// Palette index 0..255: the 16 terminal colours, the 6x6x6 cube, the grey ramp.
std::uint32_t palette_rgb(std::uint8_t index);
// A cell colour; the default is the default text colour or the view background.
std::uint32_t cell_rgb(const CellColor& c, bool foreground);

struct CellLook {
    std::uint32_t fg = kDefaultText;
    std::uint32_t bg = kViewBackground;
    bool underline = false;

    bool operator==(const CellLook&) const = default;
};

// The looks of the grid_cols cells of view row r: the cell's colours (inverse video swaps
// them), then the selection background, then the find hits (while they are fresh), then the
// cursor (its colours swapped) when cursor_shown.
void row_looks(const TerminalState& term, std::uint16_t r, bool cursor_shown,
               std::vector<CellLook>& out);

}  // namespace tav
