#pragma once
// The ASCII table: codes 0 to 127 in four groups of 32 side by side, with their decimal and
// hexadecimal values and their character or control name. UI thread only.

#include <cstdint>
#include <string>

namespace tav {

// What the "Char" column shows for a code 0…127: the control name for 0…31 and 127, "SP" for
// 32, else the character itself.
std::string ascii_char_label(std::uint8_t code);
// True for the codes shown as a control name (0…31 and 127).
bool ascii_is_control(std::uint8_t code);

// The window's content: the grid, then the note on typing control codes.
void show_ascii_window();
// The grid's header row and its 32 rows, into the current table.
void show_ascii_table();

namespace ascii_metrics {
inline constexpr float cell_size = 12.0f;
inline constexpr float note_size = 11.5f;
inline constexpr float spacing_x = 10.0f;
inline constexpr float spacing_y = 2.0f;
}  // namespace ascii_metrics

}  // namespace tav
