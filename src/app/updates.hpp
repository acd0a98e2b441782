#pragma once

#include <vector>

#include "base/repaint.hpp"
#include "updater/updater.hpp"

namespace tav {

class App;

// Takes every waiting message of the update thread and applies it.
void apply_update_messages(App& app);
// Replaces the update state and change log; the check is no longer running.
void set_update_state(App& app, UpdateState state, std::vector<Notes> notes);
// Starts the ready installer and closes the window; does nothing unless an installer is ready.
void start_installer(App& app, const GuiHandle& gui);

}  // namespace tav
