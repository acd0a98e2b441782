#pragma once

namespace tav {

class App;

// Saves the active tab's changed terminal font size into its session (and the store, when the
// session is saved there); reports a failure in the status line. Runs every frame.
void persist_tab_font_size(App& app);

}  // namespace tav
