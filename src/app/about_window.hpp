#pragma once
// The About window: the program's logo, name, version and installation kind, maker, web site,
// update state and rights notice. Open while App.about_open is set; its title bar's close
// button clears it.

#include <string>

#include "updater/updater.hpp"

namespace tav {

class App;

// Drawn by the frame among its windows, every frame; does nothing while the window is closed.
void about_window(App& app);

// The "Updates" row for an update state, in the current language.
std::string update_state_text(const UpdateState& state);
// The "Version" row: "1.1.20 (installed)" or "1.1.20 (portable)", in the current language.
std::string version_text(bool installed);

}  // namespace tav
