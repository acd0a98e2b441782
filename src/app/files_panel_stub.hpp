#pragma once
// The Files tab of the side panel until the SFTP browser's panel stands in its place.

#include "base/repaint.hpp"

namespace tav {

class App;

// Draws the Files panel of the active SSH tab into the rest of the side panel.
void files_panel(App& app, const GuiHandle& gui);

}  // namespace tav
