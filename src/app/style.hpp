#pragma once

namespace tav {

// Installs the program's light palette and spacing on the current ImGui context, whatever the
// system's theme.
void apply_visual_style();

}  // namespace tav
