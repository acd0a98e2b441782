#pragma once
// Where named widgets were drawn in the current frame. Nothing listens in the program; tests
// install a recorder to find a widget's rectangle in a headless frame and point at it.

#include <functional>
#include <string_view>

#include <imgui.h>

namespace tav::ui_probe {

using Recorder = std::function<void(std::string_view key, ImVec2 min, ImVec2 max)>;

// Installs the recorder (an empty one removes it).
void set_recorder(Recorder recorder);
// True while a recorder is installed.
bool listening();
// Reports the last item's rectangle under the key, `a` followed by `b`.
void item(std::string_view a, std::string_view b = {});

}  // namespace tav::ui_probe
