#pragma once
// Pieces of one frame of the terminal view shared by its files.

#ifndef IMGUI_DEFINE_MATH_OPERATORS
#define IMGUI_DEFINE_MATH_OPERATORS
#endif
#include <imgui.h>
#include <imgui_internal.h>

#include "terminal/terminal.hpp"

namespace tav {

// Writes the selection's text to the clipboard when it has one.
void copy_selection(const TerminalState& term);

// Frame step of the open find bar (only when interactive): draws it over the top right corner
// of area, takes its keys, refreshes and navigates. True when its query box held the keyboard
// focus before or after it was drawn.
bool find_bar_frame(TerminalState& term, const ImRect& area);

// Scrolls the view so that the match's row sits in the middle of the grid, as far as the
// scrollback allows.
void scroll_match_into_view(TerminalState& term, const FindMatch& match);

}  // namespace tav
