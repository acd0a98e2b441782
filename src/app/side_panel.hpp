#pragma once

#include "base/repaint.hpp"

namespace tav {

class App;

// The side panel: its tab strip and the shown tab (sessions, files or tools).
void side_panel(App& app, const GuiHandle& gui);

}  // namespace tav
