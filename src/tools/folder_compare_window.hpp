#pragma once
// The folder comparison window's content: the two folder rows, the controls and the rows. UI
// thread only; the folder pickers are modal.

#include "base/repaint.hpp"
#include "tools/tools_state.hpp"

namespace tav {

void show_diff_window(DiffState& state, const GuiHandle& gui);
void show_diff_paths(DiffState& state);
void show_diff_controls(DiffState& state, const GuiHandle& gui);
void show_diff_rows(const DiffState& state);

}  // namespace tav
