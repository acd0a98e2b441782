#pragma once

#include <vector>

#include "base/repaint.hpp"
#include "tools/tools_state.hpp"

namespace tav {

class App;

// The open tool windows, their results, and what they asked of the shell.
void show_tool_windows(App& app, const GuiHandle& gui);
// Carries out the tool windows' requests of one frame, in order. An id that names no saved
// session is ignored.
void apply_tool_actions(App& app, std::vector<ToolAction> actions);

}  // namespace tav
